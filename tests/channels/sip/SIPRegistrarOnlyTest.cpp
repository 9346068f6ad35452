// What reaches the phone from outside: only requests through the registrar
// and of a sound size, a crossing call meets the phone's own busy rule, and
// call sound goes through the sound server when there is one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>

#include <cmath>
#include <set>
#include <stop_token>
#include <thread>

#include "platform/log/Log.h"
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

// Registers the phone and gives the UDP ports its registration opened: the
// ports a stranger writes to.
bool registerFindingItsPorts(TestPhone& phone, Kamailio& registrar, const std::string& user,
                             const std::string& password, std::set<int>& ports) {
    const std::set<int> before = ownUdpPorts();
    if (!phone.registerAt(registrar.server(), user, password)) {
        return false;
    }
    for (int port : ownUdpPorts()) {
        if (!before.count(port)) {
            ports.insert(port);
        }
    }
    return true;
}

// An INVITE to alice from an invented caller whose Via names `fromPort` on
// 127.0.0.1, its SDP grown with attribute lines to about `size` bytes.
std::string strangersInvite(int fromPort, const std::string& tag, size_t size = 0) {
    const std::string via = "127.0.0.1:" + std::to_string(fromPort);
    std::string sdp =
        "v=0\r\no=captain 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 0\r\n";
    while (sdp.size() < size) {
        sdp += "a=x-pad:" + std::string(64, 'y') + "\r\n";
    }
    return "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP " +
           via + ";branch=z9hG4bK-stranger-" + tag +
           ";rport\r\n"
           "Max-Forwards: 70\r\n"
           "From: \"Captain\" <sip:captain@ship.local>;tag=stranger\r\n"
           "To: <sip:alice@127.0.0.1>\r\n"
           "Call-ID: stranger-" +
           tag +
           "@127.0.0.1\r\n"
           "CSeq: 1 INVITE\r\n"
           "Contact: <sip:captain@" +
           via +
           ">\r\n"
           "Content-Type: application/sdp\r\n"
           "Content-Length: " +
           std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

sockaddr_in loopback(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

// A UDP socket of the test's own on 127.0.0.1, and its port.
std::pair<int, int> strangersSocket() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self = loopback(0);
    socklen_t length = sizeof self;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) != 0) {
        return {-1, 0};
    }
    return {fd, ntohs(self.sin_port)};
}

// Writes `payload` to `toPort` as if sent from `fromPort` on 127.0.0.1,
// through a raw socket: how a program on this host, or anyone on a network
// without source checks, puts the registrar's address on a datagram.
void sendForged(int raw, int fromPort, int toPort, const std::string& payload) {
    std::string datagram(8, '\0');
    const uint16_t header[4] = {htons(static_cast<uint16_t>(fromPort)),
                                htons(static_cast<uint16_t>(toPort)),
                                htons(static_cast<uint16_t>(8 + payload.size())), 0};
    std::memcpy(datagram.data(), header, sizeof header);
    datagram += payload;
    sockaddr_in to = loopback(toPort);
    ::sendto(raw, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// The first answer's status line to an INVITE written straight to `port`
// from the test's socket `fd`, if any came. Unanswered, the INVITE is sent
// again, as a SIP client does over UDP: while the library reads, the phone's
// socket drops what does not come from the registrar, unanswered.
std::string inviteStraightTo(int fd, int port) {
    sockaddr_in self{};
    socklen_t length = sizeof self;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
    const std::string invite = strangersInvite(ntohs(self.sin_port), std::to_string(port));
    sockaddr_in to = loopback(port);
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    for (int attempt = 0; attempt < 20; ++attempt) {
        ::sendto(fd, invite.data(), invite.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        while (::poll(&p, 1, 100) == 1) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            std::string answer(buffer, n > 0 ? size_t(n) : 0);
            std::string status = answer.substr(0, answer.find("\r\n"));
            if (!status.starts_with("SIP/2.0 100")) {
                return status;
            }
        }
    }
    return "";
}

// An INVITE written straight to the phone's port, with an invented caller,
// gets 403 and rings nothing; calls through the registrar still ring.
TEST(SIPRegistrarOnlyTest, RequestsThatDidNotComeThroughTheRegistrarAreRefused) {
    Kamailio registrar(Users{{"alice", "alicepw"}, {"bob", "bobpw"}});
    ASSERT_TRUE(registrar.start());
    TestPhone alice("alice");
    std::set<int> phonePorts;
    ASSERT_TRUE(registerFindingItsPorts(alice, registrar, "alice", "alicepw", phonePorts));
    auto events = std::make_shared<Recorder>();
    alice.phone->addDelegate(events, nullptr);
    const int fd = strangersSocket().first;
    ASSERT_GE(fd, 0);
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

// A flood written straight to the phone's port, of requests of a sound size
// and of 60 KB, from a stranger's socket or with the registrar's own address
// forged onto 60 KB requests, rings nothing and does not keep a call through
// the registrar from ringing; an oversized request is refused and logged.
// (The library took the 60 KB requests in when one came between the
// filter's last look and its own read, for seconds each.)
TEST(SIPRegistrarOnlyTest, FloodsAndOversizedRequestsNeverReachTheLibrary) {
    TempDir logs("corvex-sip-log");
    const fs::path logFile = logs.path() / "sip.log";
    std::error_code error;
    ASSERT_TRUE(platform::log::logToFile(logFile, error)) << error.message();
    Kamailio registrar(Users{{"alice", "alicepw"}, {"bob", "bobpw"}});
    ASSERT_TRUE(registrar.start());
    TestPhone alice("alice");
    std::set<int> phonePorts;
    ASSERT_TRUE(registerFindingItsPorts(alice, registrar, "alice", "alicepw", phonePorts));
    auto events = std::make_shared<Recorder>();
    alice.phone->addDelegate(events, nullptr);
    TestPhone bob("bob");
    ASSERT_TRUE(bob.registerAt(registrar.server(), "bob", "bobpw"));
    auto [fd, strangerPort] = strangersSocket();
    ASSERT_GE(fd, 0);
    const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);

    struct Case {
        const char* name;
        int fromPort;
    };
    for (Case c : {Case{"a stranger's socket", strangerPort},
                   Case{"the registrar's address", registrar.port()}}) {
        SCOPED_TRACE(c.name);
        const bool forged = c.fromPort == registrar.port();
        if (forged && raw < 0) {
            std::fprintf(stderr, "no raw sockets for this user: the forged case is left out\n");
            continue;
        }
        auto send = [&](int port, size_t size, const std::string& tag) {
            const std::string invite = strangersInvite(c.fromPort, tag, size);
            if (forged) {
                sendForged(raw, c.fromPort, port, invite);
            } else {
                sockaddr_in to = loopback(port);
                ::sendto(fd, invite.data(), invite.size(), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
        };
        // Stopped and joined when the case ends, whichever step ends it.
        std::jthread flood([&](std::stop_token stop) {
            for (int n = 0; !stop.stop_requested(); ++n) {
                for (int port : phonePorts) {
                    // Forged requests of a sound size would be the registrar's
                    // as far as UDP can tell: only oversized ones are forged.
                    send(port, forged || n % 2 ? 60000 : 0,
                         (forged ? "f" : "s") + std::to_string(n));
                }
            }
        });
        const size_t rung = events->received().size();
        auto call = bob.phone->makeCallToTarget(SIPTarget("alice", registrar.server()));
        ASSERT_TRUE(call) << "bob's phone still held a call";
        call->enter();
        const bool rang = waitUntil([&] { return events->received().size() > rung; }, 20s);
        flood.request_stop();
        flood.join();
        ASSERT_TRUE(rang) << "the call through the registrar did not ring";
        // One more oversized request until the phone says it refused one.
        const std::string said =
            "bytes from 127.0.0.1:" + std::to_string(c.fromPort) + ", larger than";
        EXPECT_TRUE(waitUntil(
            [&] {
                for (int port : phonePorts) {
                    send(port, 60000, "last");
                }
                std::this_thread::sleep_for(20ms);
                platform::log::flush();
                return fixtureTextAt(logFile).find(said) != std::string::npos;
            },
            10s))
            << "no oversized request was logged";
        // Answered, not cancelled: the library leaks what it cancels.
        auto incoming = events->received().back();
        incoming->enter();
        EXPECT_TRUE(waitUntil([&] { return call->state() == SIPSessionStateConfirmed; }, 10s));
        call->exit();
        // Both ends let the call go before the next case calls again: a
        // phone holding a call makes no second one.
        EXPECT_TRUE(waitUntil(
            [&] { return !alice.phone->currentSession() && !bob.phone->currentSession(); }, 10s));
    }
    std::vector<std::string> callers;
    for (const auto& sessions : {events->received(), events->missed()}) {
        for (const auto& session : sessions) {
            callers.push_back(session->target().name());
        }
    }
    EXPECT_EQ(callers, std::vector<std::string>(raw < 0 ? 1 : 2, "bob"));
    platform::log::logToStandardError();
    ::close(fd);
    if (raw >= 0) {
        ::close(raw);
    }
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
        // The ringing call is hung up and let go on both ends before the
        // phones close: a core closed with a call still in flight leaves the
        // library's own transaction records behind.
        first->exit();
        EXPECT_TRUE(waitUntil(
            [&] {
                return !alice.phone->currentSession() && !bob.phone->currentSession() &&
                       !bob2.phone->currentSession();
            },
            10s));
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
