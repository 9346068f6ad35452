// What reaches the phone from outside: only requests through the registrar,
// a crossing call meets the phone's own busy rule, and call sound goes
// through the sound server when there is one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>

#include <cmath>
#include <set>

#include "platform/media/PulseAudioBackend.h"
#include "platform/media/SharedAudioBackend.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestSupport.h"

using namespace sippeers;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

// The local UDP ports of this process's own sockets.
std::set<int> ownUdpPorts() {
    std::set<std::string> inodes;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir)) {
            char target[64];
            std::string path = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            if (n > 0) {
                inodes.insert(std::string(target, size_t(n)));
            }
        }
        ::closedir(dir);
    }
    std::set<int> ports;
    std::ifstream in("/proc/self/net/udp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        unsigned address = 0, port = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*s %x:%x %*s %*s %*s %*s %*s %*s %*s %lu", &address, &port,
                        &inode) == 3 &&
            inodes.count("socket:[" + std::to_string(inode) + "]")) {
            ports.insert(int(port));
        }
    }
    return ports;
}

// An INVITE naming any caller, written straight to `port` on 127.0.0.1 from
// the test's own socket; the first answer's status line, if any came.
std::string inviteStraightTo(int fd, int port) {
    sockaddr_in self{};
    socklen_t length = sizeof self;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
    const std::string via = "127.0.0.1:" + std::to_string(ntohs(self.sin_port));
    const std::string invite =
        "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP " +
        via + ";branch=z9hG4bK-stranger-" + std::to_string(port) +
        ";rport\r\n"
        "Max-Forwards: 70\r\n"
        "From: \"Captain\" <sip:captain@ship.local>;tag=stranger\r\n"
        "To: <sip:alice@127.0.0.1>\r\n"
        "Call-ID: stranger-" +
        std::to_string(port) +
        "@127.0.0.1\r\n"
        "CSeq: 1 INVITE\r\n"
        "Contact: <sip:captain@" +
        via +
        ">\r\n"
        "Content-Type: application/sdp\r\n"
        "Content-Length: 0\r\n\r\n";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, invite.data(), invite.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, 300) == 1) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        std::string answer(buffer, n > 0 ? size_t(n) : 0);
        std::string status = answer.substr(0, answer.find("\r\n"));
        if (!status.starts_with("SIP/2.0 100")) {
            return status;
        }
    }
    return "";
}

// An INVITE written straight to the phone's port, with an invented caller,
// gets 403 and rings nothing; calls through the registrar still ring.
TEST(SIPRegistrarOnlyTest, RequestsThatDidNotComeThroughTheRegistrarAreRefused) {
    Kamailio registrar(Users{{"alice", "alicepw"}, {"bob", "bobpw"}});
    ASSERT_TRUE(registrar.start());
    const std::set<int> before = ownUdpPorts();
    TestPhone alice("alice");
    ASSERT_TRUE(alice.registerAt(registrar.server(), "alice", "alicepw"));
    auto events = std::make_shared<Recorder>();
    alice.phone->addDelegate(events, nullptr);

    std::set<int> phonePorts;
    for (int port : ownUdpPorts()) {
        if (!before.count(port)) {
            phonePorts.insert(port);
        }
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    std::vector<std::string> answers;
    for (int port : phonePorts) {
        std::string status = inviteStraightTo(fd, port);
        if (!status.empty()) {
            answers.push_back(status);
        }
    }
    ::close(fd);
    EXPECT_EQ(answers, std::vector<std::string>{"SIP/2.0 403 Forbidden"});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(events->received().empty()) << "the invented caller rang";
    EXPECT_TRUE(events->missed().empty());
    EXPECT_FALSE(alice.phone->currentSession());

    TestPhone bob("bob");
    ASSERT_TRUE(bob.registerAt(registrar.server(), "bob", "bobpw"));
    auto call = bob.phone->makeCallToTarget(SIPTarget("alice", registrar.server()));
    ASSERT_TRUE(call);
    call->enter();
    EXPECT_TRUE(waitUntil([&] { return events->received().size() == 1; }, 10s));
}

// A second call between the same two passengers while the first still
// rings (bob calling back the one calling him, or calling again from a second
// phone) meets the phone's own busy rule, which reports it missed: the
// library no longer refuses it on its own as a duplicate.
TEST(SIPRegistrarOnlyTest, ASecondCallBetweenTheSamePairMeetsThePhonesBusyRule) {
    for (bool aliceCallsFirst : {true, false}) {
        SCOPED_TRACE(aliceCallsFirst ? "crossing" : "again");
        Kamailio registrar(Users{{"alice", "alicepw"}, {"bob", "bobpw"}});
        ASSERT_TRUE(registrar.start());
        TestPhone alice("alice"), bob("bob");
        ASSERT_TRUE(alice.registerAt(registrar.server(), "alice", "alicepw"));
        ASSERT_TRUE(bob.registerAt(registrar.server(), "bob", "bobpw"));
        auto aliceEvents = std::make_shared<Recorder>(), bobEvents = std::make_shared<Recorder>();
        alice.phone->addDelegate(aliceEvents, nullptr);
        bob.phone->addDelegate(bobEvents, nullptr);

        auto first = aliceCallsFirst
                         ? alice.phone->makeCallToTarget(SIPTarget("bob", registrar.server()))
                         : bob.phone->makeCallToTarget(SIPTarget("alice", registrar.server()));
        ASSERT_TRUE(first);
        first->enter();
        auto& ringing = aliceCallsFirst ? bobEvents : aliceEvents;
        ASSERT_TRUE(waitUntil([&] { return ringing->received().size() == 1; }, 10s));

        // Bob's second phone, registered after the first call went out.
        TestPhone bob2("bob");
        ASSERT_TRUE(bob2.registerAt(registrar.server(), "bob", "bobpw"));
        auto second = bob2.phone->makeCallToTarget(SIPTarget("alice", registrar.server()));
        ASSERT_TRUE(second);
        second->enter();
        EXPECT_TRUE(waitUntil([&] { return aliceEvents->missed().size() == 1; }, 10s))
            << "the second call did not reach alice's busy rule";
        EXPECT_TRUE(waitUntil([&] { return second->state() == SIPSessionStateDeclined; }, 10s));
        EXPECT_TRUE(alice.phone->currentSession());
    }
}

// Without files named, a call takes the microphone from the sound server:
// the samples of its source reach the other side.
TEST(SIPRegistrarOnlyTest, CallSoundGoesThroughTheSoundServer) {
    testsupport::SoundServer server;
    ASSERT_TRUE(server.start());
    ::setenv("PULSE_SERVER", server.address().c_str(), 1);
    platform::media::setSharedAudioBackend(nullptr);
    Kamailio registrar(Users{{"alice", "alicepw"}, {"bob", "bobpw"}});
    ASSERT_TRUE(registrar.start());
    TestPhone alice("alice", {}, /*fileAudio=*/false), bob("bob");
    ASSERT_TRUE(alice.registerAt(registrar.server(), "alice", "alicepw"));
    ASSERT_TRUE(bob.registerAt(registrar.server(), "bob", "bobpw"));
    auto bobEvents = std::make_shared<Recorder>();
    bob.phone->addDelegate(bobEvents, nullptr);

    auto outgoing = alice.phone->makeCallToTarget(SIPTarget("bob", registrar.server()));
    ASSERT_TRUE(outgoing);
    outgoing->enter();
    ASSERT_TRUE(waitUntil([&] { return bobEvents->received().size() == 1; }, 10s));
    auto incoming = bobEvents->received().front();
    incoming->enter();
    ASSERT_TRUE(waitUntil([&] { return incoming->state() == SIPSessionStateConfirmed; }, 10s));

    // A tone played into the server's sink is what alice's microphone (the
    // sink's monitor) hears.
    std::string error;
    auto output = platform::media::sharedAudioBackend()->openOutput(error);
    ASSERT_TRUE(output) << error;
    std::vector<int16_t> tone(8000 * 2);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * double(i) / 8000));
    }
    EXPECT_EQ(output->write(tone.data(), tone.size()), platform::media::StreamStatus::Ok);
    output->drain();
    outgoing->exit();
    ASSERT_TRUE(waitUntil([&] { return incoming->state() == SIPSessionStateEnded; }, 10s));
    alice.phone->shutdown();
    bob.phone->shutdown();
    EXPECT_GT(wavRms(bob.recordFile), 300.0) << "bob heard nothing of alice's microphone";
    platform::media::setSharedAudioBackend(nullptr);
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
