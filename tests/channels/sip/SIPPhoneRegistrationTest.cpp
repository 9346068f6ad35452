#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

using namespace sippeers;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> calls;
    SIPPhone::RegisterCallback callback() {
        return [this](bool failed, const std::string& text) {
            std::lock_guard lock(mutex);
            calls.emplace_back(failed, text);
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    std::pair<bool, std::string> first() {
        std::lock_guard lock(mutex);
        return calls.at(0);
    }
};

TEST(SIPPhoneRegistrationTest, RegistersOnceAndForgetsTheAccountWhenUnregistered) {
    Kamailio registrar(Users{{"alice", "alicepw"}});
    ASSERT_TRUE(registrar.start());
    TestPhone alice("alice");
    Outcome outcome;
    alice.phone->registerAtServer(registrar.server(), SIPTarget("alice", registrar.server()),
                                  "alicepw", outcome.callback());
    ASSERT_TRUE(waitUntil([&] { return outcome.count() > 0; }, 10s));
    EXPECT_FALSE(outcome.first().first) << outcome.first().second;
    EXPECT_TRUE(alice.phone->identifier().has_value());

    alice.phone->unregisterFromServer();
    EXPECT_FALSE(alice.phone->identifier().has_value());
    // Dialling without an account ends the session at once, with the reason.
    auto session = alice.phone->makeCallToTarget(SIPTarget("bob", registrar.server()));
    ASSERT_TRUE(session);
    std::string reason;
    uint64_t exitState = 99;
    std::atomic<bool> exited{false};
    auto token = alice.center->addObserver(SIPSessionExitedNotification,
                                           [&](const platform::foundation::Notification& n) {
                                               reason = n.userInfo["laststatetext"].toString();
                                               exitState = n.userInfo["state"].toUInt64();
                                               exited = true;
                                           });
    session->enter();
    EXPECT_TRUE(waitUntil([&] { return exited.load(); }, 5s));
    alice.center->removeObserver(token);
    EXPECT_EQ(session->state(), SIPSessionStateEnded);
    EXPECT_EQ(reason, "No registered SIP account");
    EXPECT_EQ(exitState, static_cast<uint64_t>(SIPSessionStateEnded));
    EXPECT_FALSE(alice.phone->currentSession());
    EXPECT_EQ(outcome.count(), 1u);
}

// Registrars on this machine bind their port shareable, as the phone's SIP
// stack does: a phone that let the system pick its port could land on one a
// registrar holds, and each would then take the other's datagrams. Here
// shareable sockets hold most of the ports the system hands out; none of
// the phones' sockets may join one of them.
TEST(SIPPhoneRegistrationTest, APhoneNeverSharesAPortAnotherSocketHolds) {
    Kamailio registrar(Users{{"alice", "alicepw"}});
    ASSERT_TRUE(registrar.start());
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    unsigned low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    ASSERT_LT(low, high);
    // Spare descriptors for the phones, and half the ports left to the
    // tests running beside this one.
    size_t room =
        std::min<size_t>(files.rlim_cur > 1024 ? files.rlim_cur - 1024 : 0, (high - low) / 2);
    std::vector<int> held;
    for (unsigned port = low; port <= high && held.size() < room; ++port) {
        // Bound unshareable first, so that no port another socket holds is
        // joined, then opened to sharing.
        int fd = testsupport::boundUdpSocket(static_cast<uint16_t>(port));
        if (fd < 0) {
            continue;
        }
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        held.push_back(fd);
    }
    ASSERT_GT(held.size(), (high - low) / 3);
    for (int round = 0; round < 5; ++round) {
        TestPhone alice("alice");
        ASSERT_TRUE(alice.registerAt(registrar.server(), "alice", "alicepw"));
        // The library's probes for the local address live for a moment
        // each on a port of the system's choice: a port counts as shared
        // when it is in two looks apart.
        auto shared = [] {
            std::map<uint16_t, int> sockets;
            std::set<uint16_t> ports;
            for (uint16_t port : testsupport::udpPortsHeldBy(::getpid())) {
                if (++sockets[port] == 2) {
                    ports.insert(port);
                }
            }
            return ports;
        };
        std::set<uint16_t> first = shared();
        std::this_thread::sleep_for(200ms);
        std::set<uint16_t> both;
        std::ranges::set_intersection(first, shared(), std::inserter(both, both.end()));
        EXPECT_TRUE(both.empty()) << "a port is shared: " << *both.begin();
    }
    for (int fd : held) {
        ::close(fd);
    }
}

TEST(SIPPhoneRegistrationTest, WrongPasswordFailsOnceWithTheRegistrarsReason) {
    Kamailio registrar(Users{{"alice", "alicepw"}});
    ASSERT_TRUE(registrar.start());
    TestPhone alice("alice");
    Outcome outcome;
    alice.phone->registerAtServer(registrar.server(), SIPTarget("alice", registrar.server()),
                                  "wrong", outcome.callback());
    ASSERT_TRUE(waitUntil([&] { return outcome.count() > 0; }, 10s));
    EXPECT_TRUE(outcome.first().first);
    EXPECT_EQ(outcome.first().second, "Unauthorized");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(outcome.count(), 1u);
    EXPECT_FALSE(alice.phone->identifier().has_value());
}

// Nothing answers at first: the callback fails once, when the registration
// time-out has passed; the phone keeps trying and registers when the
// registrar comes up, without calling the callback again.
TEST(SIPPhoneRegistrationTest, DeadRegistrarFailsOnceThenTheRetryRegisters) {
    // The registrar's port is held, answering nothing, until the registrar
    // takes it: a port only picked free could go to another test's peer
    // meanwhile, which would answer.
    int holder = testsupport::boundUdpSocket(0);
    ASSERT_GE(holder, 0);
    int port = testsupport::boundPort(holder);
    SIPPhoneSettings settings;
    settings.registrationRetry = 1s;
    settings.registrationTimeout = 1s;
    TestPhone alice("alice", settings);
    std::atomic<int> okNotices{0};
    auto token = alice.center->addObserver(SIPRegisterStatusNotification,
                                           [&](const platform::foundation::Notification& n) {
                                               if (n.userInfo["status"].toUInt64() == 200) {
                                                   ++okNotices;
                                               }
                                           });
    Outcome outcome;
    std::string server = "127.0.0.1:" + std::to_string(port);
    alice.phone->registerAtServer(server, SIPTarget("alice", server), "alicepw",
                                  outcome.callback());
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return outcome.count() > 0; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 900ms);
    EXPECT_TRUE(outcome.first().first);
    EXPECT_EQ(outcome.first().second, "Request Timeout");
    EXPECT_FALSE(alice.phone->identifier().has_value());

    ::close(holder);
    Kamailio registrar(Users{{"alice", "alicepw"}}, port);
    ASSERT_TRUE(registrar.start());
    EXPECT_TRUE(waitUntil([&] { return okNotices > 0; }, 10s));
    EXPECT_TRUE(alice.phone->identifier().has_value());
    EXPECT_EQ(outcome.count(), 1u);
    alice.center->removeObserver(token);
}

// An idle phone (no call) sleeps between the library's iterations: the
// registration's refresh, due before the registrar's short grant lapses,
// still goes out in time.
TEST(SIPPhoneRegistrationTest, AnIdlePhoneRefreshesItsRegistrationBeforeItLapses) {
    Sipp registrar(fixtureText("registrar-short-expiry.xml"));
    ASSERT_TRUE(registrar.start());
    TestPhone alice("alice");
    Outcome outcome;
    alice.phone->registerAtServer(registrar.domain(), SIPTarget("alice", registrar.domain()),
                                  "alicepw", outcome.callback());
    ASSERT_TRUE(waitUntil([&] { return outcome.count() > 0; }, 10s));
    EXPECT_FALSE(outcome.first().first) << outcome.first().second;
    ASSERT_TRUE(waitUntil([&] { return registrar.finished(); }, 15s));
    EXPECT_TRUE(registrar.succeeded()) << "the refresh came after the grant had lapsed";
    EXPECT_TRUE(alice.phone->identifier().has_value());
    EXPECT_EQ(outcome.count(), 1u);
}

struct RefusalCase {
    const char* name;
    const char* scenario;  // sipp registrar: refuses the first REGISTER, answers the retry
    unsigned status;
    const char* text;
    bool retryRegisters;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class SIPRegistrarRefusalTest : public testing::TestWithParam<RefusalCase> {};

// A refusal fails the callback once with the registrar's reason; the phone
// still retries on its interval, and a retry that succeeds registers the
// account without calling the callback again.
TEST_P(SIPRegistrarRefusalTest, RefusalFailsOnceAndTheRetryFollows) {
    const RefusalCase& c = GetParam();
    Sipp registrar(fixtureText(c.scenario));
    ASSERT_TRUE(registrar.start());
    SIPPhoneSettings settings;
    settings.registrationRetry = 1s;
    TestPhone alice("alice", settings);
    std::mutex m;
    std::vector<uint64_t> notices;
    auto token = alice.center->addObserver(SIPRegisterStatusNotification,
                                           [&](const platform::foundation::Notification& n) {
                                               std::lock_guard lock(m);
                                               notices.push_back(n.userInfo["status"].toUInt64());
                                           });
    Outcome outcome;
    alice.phone->registerAtServer(registrar.domain(), SIPTarget("alice", registrar.domain()),
                                  "alicepw", outcome.callback());
    ASSERT_TRUE(waitUntil([&] { return outcome.count() > 0; }, 10s));
    EXPECT_TRUE(outcome.first().first);
    EXPECT_EQ(outcome.first().second, c.text);
    EXPECT_FALSE(alice.phone->identifier().has_value());

    // The registrar saw the retry and answered it.
    ASSERT_TRUE(waitUntil([&] { return registrar.finished(); }, 10s));
    EXPECT_TRUE(registrar.succeeded());
    unsigned retryStatus = c.retryRegisters ? 200 : c.status;
    EXPECT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(m);
            return notices.size() >= 2;
        },
        5s));
    {
        std::lock_guard lock(m);
        ASSERT_GE(notices.size(), 2u);
        EXPECT_EQ(notices[0], c.status);
        EXPECT_EQ(notices[1], retryStatus);
    }
    EXPECT_EQ(alice.phone->identifier().has_value(), c.retryRegisters);
    EXPECT_EQ(outcome.count(), 1u);
    alice.center->removeObserver(token);
}

INSTANTIATE_TEST_SUITE_P(Registrars, SIPRegistrarRefusalTest,
                         testing::Values(RefusalCase{"Forbidden", "registrar-forbidden.xml", 403,
                                                     "Forbidden", false},
                                         RefusalCase{"Unavailable", "registrar-unavailable.xml",
                                                     503, "Service Unavailable", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
