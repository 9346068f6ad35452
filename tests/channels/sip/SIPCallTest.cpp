#include <gtest/gtest.h>

#include "tests/channels/sip/fixtures/SIPPeers.h"

using namespace sippeers;
using namespace std::chrono_literals;

namespace {

enum class HangUpBy { Caller, Callee };

class SIPCallTest : public testing::TestWithParam<HangUpBy> {};

// Two phones call each other through the registrar with file audio; a third
// caller meets the busy rule; either side hangs up.
TEST_P(SIPCallTest, CallThroughTheRegistrarWithDtmfAudioAndHangUp) {
    Kamailio registrar(Users{{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}});
    ASSERT_TRUE(registrar.start());
    TestPhone alice("alice"), bob("bob"), carol("carol");
    ASSERT_TRUE(alice.registerAt(registrar.server(), "alice", "alicepw"));
    ASSERT_TRUE(bob.registerAt(registrar.server(), "bob", "bobpw"));
    ASSERT_TRUE(carol.registerAt(registrar.server(), "carol", "carolpw"));

    auto bobPhoneEvents = std::make_shared<Recorder>();
    bob.phone->addDelegate(bobPhoneEvents, nullptr);
    auto outgoing = alice.phone->makeCallToTarget(SIPTarget("bob", registrar.server()));
    ASSERT_TRUE(outgoing);
    EXPECT_FALSE(alice.phone->makeCallToTarget(SIPTarget("carol", registrar.server())));
    auto callerEvents = std::make_shared<Recorder>();
    outgoing->addDelegate(callerEvents, nullptr);
    std::string firstGuid = outgoing->guid();
    outgoing->enter();

    ASSERT_TRUE(waitFor([&] { return !bobPhoneEvents->received().empty(); }, 10s));
    auto incoming = bobPhoneEvents->received().front();
    EXPECT_EQ(incoming->state(), SIPSessionStateIncoming);
    EXPECT_EQ(incoming->target().name(), "alice");
    EXPECT_EQ(bob.phone->currentSession(), incoming);
    ASSERT_TRUE(waitFor([&] { return outgoing->state() == SIPSessionStateCalling; }, 5s));
    // The caller's guid became the call's Call-ID, the one the callee sees.
    EXPECT_NE(outgoing->guid(), firstGuid);
    EXPECT_EQ(outgoing->guid(), incoming->guid());

    auto calleeEvents = std::make_shared<Recorder>();
    incoming->addDelegate(calleeEvents, nullptr);
    incoming->enter();
    ASSERT_TRUE(waitFor(
        [&] {
            return outgoing->state() == SIPSessionStateConfirmed &&
                   incoming->state() == SIPSessionStateConfirmed;
        },
        10s));

    // A third caller while bob is busy: rejected, reported as missed.
    auto third = carol.phone->makeCallToTarget(SIPTarget("bob", registrar.server()));
    ASSERT_TRUE(third);
    third->enter();
    EXPECT_TRUE(waitFor([&] { return third->state() == SIPSessionStateDeclined; }, 10s));
    EXPECT_TRUE(waitFor([&] { return bobPhoneEvents->missed().size() == 1; }, 5s));
    EXPECT_TRUE(waitFor([&] { return !carol.phone->currentSession(); }, 2s));
    EXPECT_EQ(bob.phone->currentSession(), incoming);
    EXPECT_EQ(incoming->state(), SIPSessionStateConfirmed);

    outgoing->sendDTMF("123");
    EXPECT_TRUE(waitFor([&] { return bob.engine->digits() == "123"; }, 5s)) << bob.engine->digits();
    std::this_thread::sleep_for(1500ms);  // let audio flow both ways

    (GetParam() == HangUpBy::Caller ? outgoing : incoming)->exit();
    ASSERT_TRUE(waitFor(
        [&] {
            return outgoing->state() == SIPSessionStateEnded &&
                   incoming->state() == SIPSessionStateEnded;
        },
        10s))
        << outgoing->state() << " " << incoming->state();
    EXPECT_TRUE(waitFor(
        [&] { return !alice.phone->currentSession() && !bob.phone->currentSession(); }, 5s));

    using S = SIPSessionState;
    EXPECT_TRUE(waitFor([&] { return callerEvents->states().size() >= 3; }, 2s));
    EXPECT_EQ(
        callerEvents->states(),
        (std::vector<S>{SIPSessionStateCalling, SIPSessionStateConfirmed, SIPSessionStateEnded}));
    EXPECT_EQ(callerEvents->willChanges().front(),
              std::make_pair(SIPSessionStateNone, SIPSessionStateCalling));
    EXPECT_TRUE(waitFor([&] { return calleeEvents->states().size() >= 2; }, 2s));
    EXPECT_EQ(calleeEvents->states(),
              (std::vector<S>{SIPSessionStateConfirmed, SIPSessionStateEnded}));

    // The length of an ended call no longer grows.
    uint64_t talked = outgoing->durationForState(SIPSessionStateConfirmed);
    EXPECT_GE(talked, 1u);
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(outgoing->durationForState(SIPSessionStateConfirmed), talked);
    EXPECT_EQ(outgoing->durationForCurrentState(), SIPSession::kNoDuration);

    alice.phone->shutdown();
    bob.phone->shutdown();
    // Each side recorded the other's tone: the recordings are not silent.
    EXPECT_GT(wavRms(alice.recordFile), 300.0);
    EXPECT_GT(wavRms(bob.recordFile), 300.0);
}

INSTANTIATE_TEST_SUITE_P(EitherSide, SIPCallTest,
                         testing::Values(HangUpBy::Caller, HangUpBy::Callee), [](const auto& info) {
                             return info.param == HangUpBy::Caller ? "CallerHangsUp"
                                                                   : "CalleeHangsUp";
                         });

}  // namespace
