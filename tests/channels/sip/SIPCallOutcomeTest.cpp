#include <gtest/gtest.h>

#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/TestSupport.h"

using namespace sippeers;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

struct OutcomeCase {
    const char* name;
    const char* scenario;  // sipp callee; none: a user the registrar does not know
    SIPSessionState expected;
    unsigned status;
    // Who gives up a call that rings on: the registrar after 2 s, or, when
    // set, the phone itself after 1 s while the registrar would wait on.
    bool phoneGivesUp = false;
    friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

// A call that is not answered ends in the state its final status names, and
// the phone is free again.
void expectUnansweredCallEndsInItsState(const OutcomeCase& c) {
    Kamailio registrar(Users{{"alice", "alicepw"}}, 0, c.phoneGivesUp ? 2min : 2s);
    ASSERT_TRUE(registrar.start());
    std::unique_ptr<Sipp> callee;
    SIPTarget target("nobody", registrar.server());
    if (c.scenario) {
        callee = std::make_unique<Sipp>(fixtureText(c.scenario));
        ASSERT_TRUE(callee->start());
        target = SIPTarget("callee", callee->domain());
    }
    SIPPhoneSettings settings;
    if (c.phoneGivesUp) {
        settings.engine.ringingTimeout = 1s;
    }
    TestPhone alice("alice", settings);
    ASSERT_TRUE(alice.registerAt(registrar.server(), "alice", "alicepw"));

    std::mutex m;
    CVXValue exitInfo;
    auto token = alice.center->addObserver(SIPSessionExitedNotification,
                                           [&](const platform::foundation::Notification& n) {
                                               std::lock_guard lock(m);
                                               exitInfo = n.userInfo;
                                           });
    auto events = std::make_shared<Recorder>();
    auto session = alice.phone->makeCallToTarget(target);
    ASSERT_TRUE(session);
    session->addDelegate(events, nullptr);
    session->enter();
    ASSERT_TRUE(waitUntil([&] { return SIPSessionStateIsTerminal(session->state()); }, 20s));
    EXPECT_EQ(session->state(), c.expected);
    ASSERT_TRUE(waitUntil([&] { return !alice.phone->currentSession(); }));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return !exitInfo.isNull();
    }));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(exitInfo["state"].toUInt64(), static_cast<unsigned>(c.expected));
        EXPECT_EQ(exitInfo["laststate"].toUInt64(), c.status);
    }
    EXPECT_TRUE(waitUntil([&] { return events->states().size() == 2; }));
    EXPECT_EQ(events->states(), (std::vector<SIPSessionState>{SIPSessionStateCalling, c.expected}));
    alice.center->removeObserver(token);
    if (callee) {
        EXPECT_TRUE(waitUntil([&] { return callee->finished(); }, 5s));
        EXPECT_TRUE(callee->succeeded());
    }
}

class SIPCallOutcomeTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(SIPCallOutcomeTest, UnansweredCallEndsInItsState) {
    expectUnansweredCallEndsInItsState(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Callees, SIPCallOutcomeTest,
    testing::Values(OutcomeCase{"Busy", "callee-busy.xml", SIPSessionStateEnded, 486},
                    OutcomeCase{"Declined", "callee-decline.xml", SIPSessionStateDeclined, 603},
                    OutcomeCase{"NotFound", nullptr, SIPSessionStateNotFound, 404},
                    OutcomeCase{"NoAnswer", "callee-ring-forever.xml", SIPSessionStateTimeout,
                                408}),
    [](const auto& info) { return std::string(info.param.name); });

// Run by the test below, in a process of its own.
TEST(SIPRingingTimeoutTest, DISABLED_PhoneGivesUpOnARingingCall) {
    expectUnansweredCallEndsInItsState(
        {"PhoneGivesUp", "callee-ring-forever.xml", SIPSessionStateTimeout, 408, true});
}

// The phone's own ringing time-out cancels the call, which liblinphone leaks.
TEST(SIPRingingTimeoutTest, PhoneGivesUpOnARingingCall) {
    auto [passed, log] =
        runCancellingTestInChild("SIPRingingTimeoutTest.DISABLED_PhoneGivesUpOnARingingCall");
    EXPECT_TRUE(passed) << log;
}

}  // namespace
