#include <gtest/gtest.h>

#include <algorithm>

#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/TestSupport.h"

using namespace sippeers;
using testsupport::waitUntil;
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

    ASSERT_TRUE(waitUntil([&] { return !bobPhoneEvents->received().empty(); }, 10s));
    auto incoming = bobPhoneEvents->received().front();
    EXPECT_EQ(incoming->state(), SIPSessionStateIncoming);
    EXPECT_EQ(incoming->target().name(), "alice");
    EXPECT_EQ(bob.phone->currentSession(), incoming);
    ASSERT_TRUE(waitUntil([&] { return outgoing->state() == SIPSessionStateCalling; }, 5s));
    // The caller's guid became the call's Call-ID, the one the callee sees.
    EXPECT_NE(outgoing->guid(), firstGuid);
    EXPECT_EQ(outgoing->guid(), incoming->guid());

    auto calleeEvents = std::make_shared<Recorder>();
    incoming->addDelegate(calleeEvents, nullptr);
    incoming->enter();
    ASSERT_TRUE(waitUntil(
        [&] {
            return outgoing->state() == SIPSessionStateConfirmed &&
                   incoming->state() == SIPSessionStateConfirmed;
        },
        10s));

    // A third caller while bob is busy: rejected, reported as missed.
    auto third = carol.phone->makeCallToTarget(SIPTarget("bob", registrar.server()));
    ASSERT_TRUE(third);
    third->enter();
    EXPECT_TRUE(waitUntil([&] { return third->state() == SIPSessionStateDeclined; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return bobPhoneEvents->missed().size() == 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return !carol.phone->currentSession(); }));
    EXPECT_EQ(bob.phone->currentSession(), incoming);
    EXPECT_EQ(incoming->state(), SIPSessionStateConfirmed);

    outgoing->sendDTMF("123");
    EXPECT_TRUE(waitUntil([&] { return bob.engine->digits() == "123"; }, 5s))
        << bob.engine->digits();
    std::this_thread::sleep_for(1500ms);  // let audio flow both ways

    (GetParam() == HangUpBy::Caller ? outgoing : incoming)->exit();
    ASSERT_TRUE(waitUntil(
        [&] {
            return outgoing->state() == SIPSessionStateEnded &&
                   incoming->state() == SIPSessionStateEnded;
        },
        10s))
        << outgoing->state() << " " << incoming->state();
    EXPECT_TRUE(waitUntil(
        [&] { return !alice.phone->currentSession() && !bob.phone->currentSession(); }, 5s));

    using S = SIPSessionState;
    EXPECT_TRUE(waitUntil([&] { return callerEvents->states().size() >= 3; }));
    EXPECT_EQ(
        callerEvents->states(),
        (std::vector<S>{SIPSessionStateCalling, SIPSessionStateConfirmed, SIPSessionStateEnded}));
    EXPECT_EQ(callerEvents->willChanges().front(),
              std::make_pair(SIPSessionStateNone, SIPSessionStateCalling));
    EXPECT_TRUE(waitUntil([&] { return calleeEvents->states().size() >= 2; }));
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

// Alice and bob, registered at the local registrar; alice dials bob.
struct AliceCallsBob {
    Kamailio registrar{Users{{"alice", "alicepw"}, {"bob", "bobpw"}}};
    std::unique_ptr<TestPhone> alice, bob;
    std::shared_ptr<Recorder> bobPhoneEvents = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> callerEvents = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> calleeEvents = std::make_shared<Recorder>();
    std::shared_ptr<SIPSession> outgoing, incoming;

    bool registerBoth() {
        if (!registrar.start()) {
            return false;
        }
        alice = std::make_unique<TestPhone>("alice");
        bob = std::make_unique<TestPhone>("bob");
        return alice->registerAt(registrar.server(), "alice", "alicepw") &&
               bob->registerAt(registrar.server(), "bob", "bobpw");
    }
    // Dials and waits until bob's phone has the call and rings.
    bool dial() { return registerBoth() && call(); }
    bool call() {
        bob->phone->addDelegate(bobPhoneEvents, nullptr);
        outgoing = alice->phone->makeCallToTarget(SIPTarget("bob", registrar.server()));
        if (!outgoing) {
            return false;
        }
        outgoing->addDelegate(callerEvents, nullptr);
        outgoing->enter();
        if (!waitUntil([&] { return !bobPhoneEvents->received().empty(); }, 10s)) {
            return false;
        }
        incoming = bobPhoneEvents->received().front();
        incoming->addDelegate(calleeEvents, nullptr);
        return true;
    }
    bool answer() {
        incoming->enter();
        return waitUntil(
            [&] {
                return outgoing->state() == SIPSessionStateConfirmed &&
                       incoming->state() == SIPSessionStateConfirmed;
            },
            10s);
    }
};

// The strength of one tone in what `recording` gets over the next `span`
// (a Goertzel filter over the new samples): how well bob hears alice's own
// tone, apart from his and from the line's noise.
double toneHeard(const fs::path& recording, double hz, std::chrono::milliseconds span) {
    std::error_code ec;
    uintmax_t from = fs::file_size(recording, ec);
    std::this_thread::sleep_for(span);
    auto samples = wavSamplesBetween(recording, from, fs::file_size(recording, ec));
    size_t n = samples.size();
    double coeff = 2.0 * std::cos(2.0 * M_PI * hz / 16000.0), s1 = 0.0, s2 = 0.0;
    for (int16_t v : samples) {
        double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return n ? std::sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2) * std::sqrt(2.0) / n : 0.0;
}

constexpr double kAliceTone = 550.0;  // see TestPhone

// Muting during a real call sets the microphone level to 0 and unmuting back
// to 1, and the call goes on meanwhile.
TEST(SIPMuteTest, MuteAndUnmuteDuringACall) {
    AliceCallsBob call;
    ASSERT_TRUE(call.dial());
    ASSERT_TRUE(call.answer());
    const fs::path& heard = call.bob->recordFile;
    EXPECT_TRUE(waitUntil([&] { return toneHeard(heard, kAliceTone, 300ms) > 500.0; }, 5s));

    call.alice->phone->setMute(true);
    EXPECT_EQ(call.alice->engine->microphoneLevel(), 0.0f);
    call.alice->phone->setMute(false);
    EXPECT_EQ(call.alice->engine->microphoneLevel(), 1.0f);
    EXPECT_EQ(call.outgoing->state(), SIPSessionStateConfirmed);
    EXPECT_TRUE(waitUntil([&] { return toneHeard(heard, kAliceTone, 300ms) > 500.0; }, 5s));
    call.outgoing->exit();
    EXPECT_TRUE(waitUntil([&] { return SIPSessionStateIsTerminal(call.incoming->state()); }, 5s));
}

// What the other side hears while muted. Fails today: with file audio the
// library's microphone switch does not silence a call already running, and
// muting the call itself silences it but unmuting does not bring the audio
// back. Run it by hand with --gtest_also_run_disabled_tests.
TEST(SIPMuteTest, DISABLED_MutedMicrophoneIsNotHeard) {
    AliceCallsBob call;
    ASSERT_TRUE(call.dial());
    ASSERT_TRUE(call.answer());
    const fs::path& heard = call.bob->recordFile;
    double unmuted = 0.0;
    ASSERT_TRUE(waitUntil(
        [&] {
            unmuted = toneHeard(heard, kAliceTone, 300ms);
            return unmuted > 500.0;
        },
        5s));
    call.alice->phone->setMute(true);
    std::this_thread::sleep_for(300ms);  // what was on its way when muted
    EXPECT_LT(toneHeard(heard, kAliceTone, 600ms), unmuted / 10);
    call.alice->phone->setMute(false);
    EXPECT_TRUE(waitUntil([&] { return toneHeard(heard, kAliceTone, 300ms) > unmuted / 2; }, 5s));
    call.outgoing->exit();
    EXPECT_TRUE(waitUntil([&] { return SIPSessionStateIsTerminal(call.incoming->state()); }, 5s));
}

// Run by the test below, in a process of its own.
TEST(SIPExitWhileRingingTest, DISABLED_CallerHangsUpWhileTheCalleeRings) {
    AliceCallsBob call;
    std::mutex m;
    std::vector<uint64_t> libraryStates;
    CVXValue exitInfo;
    // Listen before dialling: on a busy machine the 180 can arrive before the dial returns.
    ASSERT_TRUE(call.registerBoth());
    auto calls = call.alice->center->addObserver(
        SIPCallStatusChangedNotification, [&](const platform::foundation::Notification& n) {
            std::lock_guard lock(m);
            libraryStates.push_back(n.userInfo["state"].toUInt64());
        });
    auto exits = call.alice->center->addObserver(SIPSessionExitedNotification,
                                                 [&](const platform::foundation::Notification& n) {
                                                     std::lock_guard lock(m);
                                                     exitInfo = n.userInfo;
                                                 });
    ASSERT_TRUE(call.call());
    // The callee's 180 has reached the caller: the call rings, still state 1.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(m);
            return std::find(libraryStates.begin(), libraryStates.end(),
                             static_cast<uint64_t>(sip::SIPInviteState::Early)) !=
                   libraryStates.end();
        },
        5s));
    ASSERT_EQ(call.outgoing->state(), SIPSessionStateCalling);
    EXPECT_EQ(call.incoming->state(), SIPSessionStateIncoming);

    call.outgoing->exit();
    ASSERT_TRUE(waitUntil([&] { return SIPSessionStateIsTerminal(call.outgoing->state()); }, 5s));
    EXPECT_EQ(call.outgoing->state(), SIPSessionStateEnded);
    EXPECT_TRUE(waitUntil([&] { return call.incoming->state() == SIPSessionStateEnded; }, 5s));
    EXPECT_TRUE(waitUntil(
        [&] { return !call.alice->phone->currentSession() && !call.bob->phone->currentSession(); },
        5s));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(exitInfo["state"].toUInt64(), static_cast<uint64_t>(SIPSessionStateEnded));
        EXPECT_EQ(exitInfo["laststate"].toUInt64(), 487u);
    }
    EXPECT_TRUE(waitUntil([&] { return call.callerEvents->states().size() == 2; }));
    EXPECT_EQ(call.callerEvents->states(),
              (std::vector<SIPSessionState>{SIPSessionStateCalling, SIPSessionStateEnded}));
    EXPECT_TRUE(waitUntil([&] { return call.calleeEvents->states().size() == 1; }));
    EXPECT_EQ(call.calleeEvents->states(), (std::vector<SIPSessionState>{SIPSessionStateEnded}));
    call.alice->center->removeObserver(calls);
    call.alice->center->removeObserver(exits);
}

// The cancel that `exit` sends is leaked by liblinphone: hence the child.
TEST(SIPExitWhileRingingTest, CallerHangsUpWhileTheCalleeRings) {
    auto [passed, log] = runCancellingTestInChild(
        "SIPExitWhileRingingTest.DISABLED_CallerHangsUpWhileTheCalleeRings");
    EXPECT_TRUE(passed) << log;
}

INSTANTIATE_TEST_SUITE_P(EitherSide, SIPCallTest,
                         testing::Values(HangUpBy::Caller, HangUpBy::Callee), [](const auto& info) {
                             return info.param == HangUpBy::Caller ? "CallerHangsUp"
                                                                   : "CalleeHangsUp";
                         });

}  // namespace
