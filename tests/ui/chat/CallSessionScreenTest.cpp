// The in-call screen over a SIP phone whose engine the test drives: what it
// shows in each state of the call, how it rings, and that it closes once,
// 0.3 s after the end, and only itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "channels/sip/SIPPhone.h"
#include "channels/sip/SIPSession.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXModuleServices.h"
#include "core/CorvexManager.h"
#include "messaging/calls/CVXCallManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "platform/device/SystemSound.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/AudioSession.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/Storyboard.h"
#include "tests/channels/sip/fixtures/FakeSIPEngine.h"
#include "tests/messaging/FakeNotifySettings.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/TestSupport.h"
#include "ui/chat/calls/CVXCallSessionViewController.h"
#include "ui/shell/CVXAppDelegate.h"

namespace {

using namespace platform::uikit;
using platform::device::SystemSounds;
using platform::foundation::NotificationCenter;

// Expected texts are looked up by key like this, so the checks don't depend on the wording or
// language of the bundle.
std::string L(const char* key) {
    return platform::foundation::localizedString(key);
}

// The two targets stand for the two kinds of peer the screen treats differently: a passenger with
// a messaging address and a plain telephone number.
const CVXInteractionTarget kBob(CVXMakeFourCC("user"), "bob@ship.local");
const CVXInteractionTarget kDesk(CVXMakeFourCC("tpho"), "0812345");

// The order of the members matters: the phone is built on the engine, the settings are added to
// the provider, and the harness takes the window. Each has to be declared after what it uses.
struct CallScreen : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<sipfake::FakeEngine> engine = std::make_shared<sipfake::FakeEngine>();
    // The phone gets a notification center of its own, apart from the default one on which the
    // tests post the hide notices.
    std::shared_ptr<SIPPhone> phone =
        SIPPhone::create(engine, {}, std::make_shared<NotificationCenter>());
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    // Every record with messages announced, with sound while `sound` holds.
    bool sound = true;
    std::shared_ptr<messagingtest::FakeNotifySettings> settings =
        provider->add<messagingtest::FakeNotifySettings>("CVXSettingManager");
    std::shared_ptr<CVXAppDelegate> app =
        std::make_shared<CVXAppDelegate>(CorvexManager::create([] { return nullptr; }), nullptr,
                                         [](std::function<void(const CVXAppSetting&)>) {});

    CallScreen() {
        window->makeKeyAndVisible();
        window->setRootViewController(root);
        Application::sharedApplication().setDelegate(app);
        // The record is made afresh at each request and reads the fixture's flag then, so a test
        // can switch the sound off after setup and the next lookup sees it.
        settings->setRecords([this](const CVXInteractionTarget*) {
            auto r = CVXExpandoObject::expando();
            r->setProperty("enableMessageNotify", true);
            r->setProperty("enableNotifyWithSound", sound);
            return r;
        });
        provider->add<CVXCallManager>("CVXCallManager")->setPhone(phone);
        phone->registerAtServer("127.0.0.1:5060", SIPTarget("alice", "127.0.0.1:5060"), "pw",
                                nullptr);
        // The engine's answer to the registration, given by hand as the fake has no server behind
        // it: status 200 for account 1, the account that notice() reports calls on.
        engine->callbacks.onRegState({1, 200, "OK"});
        // The recorded sounds are shared by the process, so plays left by an earlier test would
        // otherwise be counted here.
        SystemSounds::clearRecordedCalls();
    }
    // The shared application outlives the fixture, so its delegate is taken back. Transitions
    // still running are finished first, while the window and the controllers they work on exist.
    ~CallScreen() override {
        ViewController::finishTransitions();
        window->setRootViewController(nullptr);
        Application::sharedApplication().setDelegate(nullptr);
    }
    // Puts the screen up the way the app does: provider and call are handed over before it is
    // presented, so both are there when its view loads. A null session stands for a phone that was
    // busy. The half second lets the animated presentation run, and timing tests have to count it
    // in.
    std::shared_ptr<CVXCallSessionViewController> present(const CVXInteractionTarget& target,
                                                          std::shared_ptr<SIPSession> session,
                                                          bool onLine = true) {
        auto screen = std::dynamic_pointer_cast<CVXCallSessionViewController>(
            Storyboard::instantiateOrFallback("Call", "CallSessionViewController"));
        screen->setManagerProvider(provider);
        screen->takeCall(target, std::move(session), onLine);
        root->presentViewController(screen, true);
        harness.advance(0.5);
        return screen;
    }
    // Makes the session directly, with the call id 7 that notice() reports on. Passing the ended
    // state gives a call that was over before any screen saw it.
    std::shared_ptr<SIPSession> incoming(SIPSessionState state = SIPSessionStateIncoming) {
        return SIPSession::create(phone, SIPTarget("bob", "127.0.0.1:5060"), state, 7);
    }
    // Goes through the phone, which then holds the session as its current one; another call needs
    // idle() first. notice() addresses this call as number 7 too.
    std::shared_ptr<SIPSession> outgoing() {
        return phone->makeCallToTarget(SIPTarget("bob", "127.0.0.1:5060"));
    }
    // Hears a session's changes on the main queue after the screen did (a
    // session tells its delegates in the order they came).
    struct Witness : SIPSessionDelegate {
        std::atomic<unsigned> heard{SIPSessionStateNone};
        void sipSessionDidChangeState(const std::shared_ptr<SIPSession>&,
                                      SIPSessionState state) override {
            heard = state;
        }
    };
    // The engine reports a change of call 7; the session takes it on its
    // own queue and tells the screen on the main queue. The virtual clock
    // stands still until the screen has heard it: a notice that reached the
    // main queue only while time was being advanced would start the
    // screen's timers late.
    void notice(const std::shared_ptr<SIPSession>& session, sip::SIPInviteState state,
                unsigned code = 0) {
        // Read before the engine reports: the session changes on its own queue, and a state read
        // afterwards might already be the new one, leaving no difference to wait for.
        auto before = session ? session->state() : SIPSessionStateNone;
        auto witness = std::make_shared<Witness>();
        if (session) {
            session->addDelegate(witness, platform::dispatch::mainQueue());
        }
        sip::SIPCallInfo info;
        info.callId = 7;
        info.accountId = 1;
        info.state = state;
        info.lastStatus = code;
        info.callIdText = "cid-7";
        engine->callbacks.onCallState(info);
        if (session) {
            // Waits for a different state, so a notice has to be one that changes the session;
            // repeating the present state would merely run into the wait's limit.
            testsupport::waitUntil([&] { return session->state() != before; });
            auto after = session->state();
            testsupport::waitUntil([&] {
                // The main queue is emptied by hand here, which runs the screen's handler and then
                // the witness without moving the virtual clock.
                platform::dispatch::drainMainQueue();
                return witness->heard == after;
            });
            session->removeDelegate(witness);
        }
        // The condition never holds, so this pumps for its full 0.05 s. The timing tests leave
        // room for that: 19.9 + 0.05 is still short of 20, and 0.2 + 0.05 short of 0.3.
        harness.pumpUntil([] { return false; }, 0.05);
    }
    // Until the phone has let go of its last call, so that a new one can start.
    void idle() {
        testsupport::waitUntil([&] { return phone->currentSession() == nullptr; });
    }
    // The screen shows and hides a key through the view around it, hence the superview's alpha.
    // The button's own alpha tells on from off: 1 and 0.5 for hands-free.
    static double alphaOf(UIButton& b) { return b.superview()->alpha(); }
    static bool centred(UIButton& b) {
        auto f = b.superview()->frame();
        // 160 is the middle of the 320 point window; half a point is allowed for rounding.
        return std::abs(f.midX() - 160) < 0.5;
    }
    size_t plays(uint32_t id) {
        size_t n = 0;
        for (const auto& c : SystemSounds::recordedCalls()) {
            n += c.what == "play" && c.id == id;
        }
        return n;
    }
    // Counts whatever sound was played apart from the vibration, so the tests don't depend on
    // which ring tone is chosen.
    size_t ringPlays() {
        size_t n = 0;
        for (const auto& c : SystemSounds::recordedCalls()) {
            n += c.what == "play" && c.id != platform::device::kSystemSoundID_Vibrate;
        }
        return n;
    }
};

TEST_F(CallScreen, EachStateShowsItsTextsAndButtons) {
    using S = sip::SIPInviteState;
    struct Case {
        const char* name;
        bool incomingCall;
        bool onLine;
        std::vector<std::pair<S, unsigned>> notices;
        std::string status;
        double accept, options;
        bool handupCentred;
    };
    // The numbers are the alphas of the accept key and of the hands-free and mute keys. Hang-up
    // moves to the middle whenever accept is hidden. The incoming case has no notices, so it
    // checks the screen as it was loaded.
    const Case cases[] = {
        {"incoming", true, true, {}, L("STR_CALL_SEND_INVITATION"), 1, 0, false},
        {"outgoing-online",
         false,
         true,
         {{S::Calling, 0}},
         L("STR_CALL_WAITING_PEE_ACCEPT"),
         0,
         0,
         true},
        {"outgoing-offline",
         false,
         false,
         {{S::Calling, 0}},
         L("STR_CALL_FRIEND_OFFLINE"),
         0,
         0,
         true},
        {"connected", true, true, {{S::Confirmed, 200}}, "00 : 00", 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two outgoing cases get the same Calling notice; just the onLine flag handed to the
        // screen decides between the waiting and the offline text.
        auto session = c.incomingCall ? incoming() : outgoing();
        auto screen = present(kBob, session, c.onLine);
        for (auto [state, code] : c.notices) {
            notice(session, state, code);
        }
        EXPECT_EQ(screen->timeLabel().text(), c.status);
        EXPECT_EQ(alphaOf(screen->button(CVXCallSessionViewController::TagAccept)), c.accept);
        EXPECT_EQ(alphaOf(screen->button(CVXCallSessionViewController::TagHandfree)), c.options);
        EXPECT_EQ(alphaOf(screen->button(CVXCallSessionViewController::TagMute)), c.options);
        EXPECT_EQ(centred(screen->button(CVXCallSessionViewController::TagHandup)),
                  c.handupCentred);
        EXPECT_EQ(screen->isDurationTimerRunning(), std::string(c.name) == "connected");
        platform::host::HeadlessHost::snapshot(*window, std::string("call-") + c.name);
        // Each case ends its own call, lets the screen close and waits for the phone to be free,
        // since the next case may start an outgoing call in the same window.
        screen->acceptAndHandupButtonAction(
            screen->button(CVXCallSessionViewController::TagHandup));
        notice(session, S::Disconnected, 200);
        harness.advance(1);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        idle();
    }
}

// Every end closes the screen 0.3 s after "over" shows; a session that was
// over before the screen loaded closes the same way.
TEST_F(CallScreen, EveryEndShowsOverThenCloses) {
    struct Case {
        const char* name;
        unsigned code;  // final SIP code; 0: ended before the screen loads
    };
    for (Case c : {Case{"ended", 200}, Case{"declined", 603}, Case{"timeout", 408},
                   Case{"ended-at-load", 0}}) {
        SCOPED_TRACE(c.name);
        // Code 0 isn't sent to the engine: it selects a session created as ended, for which no
        // notice follows.
        auto session = c.code ? incoming() : incoming(SIPSessionStateEnded);
        auto screen = present(kBob, session);
        if (c.code) {
            notice(session, sip::SIPInviteState::Disconnected, c.code);
        }
        EXPECT_EQ(screen->timeLabel().text(), L("STR_CALL_OVER"));
        EXPECT_FALSE(screen->button(CVXCallSessionViewController::TagHandup).isEnabled());
        platform::host::HeadlessHost::snapshot(*window, std::string("call-") + c.name);
        // The two steps stand on either side of the delay: 0.2 s is too early and 0.35 s is past
        // it. For the call that was over at load, present() has already used 0.5 s, so the delay
        // can't be counted from the load; 0.5 + 0.2 would be beyond it.
        harness.advance(0.2);
        EXPECT_FALSE(screen->isBeingDismissed());
        harness.advance(0.15);
        EXPECT_TRUE(screen->isBeingDismissed());
        harness.advance(0.5);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        idle();
    }
}

TEST_F(CallScreen, NotFoundWaitsTwentySecondsThenTenBeforeClosing) {
    auto session = outgoing();
    auto screen = present(kBob, session);
    notice(session, sip::SIPInviteState::Calling);
    notice(session, sip::SIPInviteState::Disconnected, 404);
    // A 404 ends the session at once, yet the screen goes on as if it were still calling.
    EXPECT_EQ(screen->timeLabel().text(), L("STR_CALL_WAITING_PEE_ACCEPT"));
    harness.advance(19.9);
    EXPECT_EQ(screen->timeLabel().text(), L("STR_CALL_WAITING_PEE_ACCEPT"));
    // The steps add up around both limits: 19.9 and 20.1 s enclose the 20, then 29.9 and 30.2 s
    // enclose the further 10. After that the usual 0.3 s closing follows.
    harness.advance(0.2);
    EXPECT_EQ(screen->timeLabel().text(), L("STR_CALL_USER_NOTFOUND"));
    platform::host::HeadlessHost::snapshot(*window, "call-not-found");
    harness.advance(9.8);
    EXPECT_EQ(screen->timeLabel().text(), L("STR_CALL_USER_NOTFOUND"));
    harness.advance(0.3);
    EXPECT_EQ(screen->timeLabel().text(), L("STR_CALL_OVER"));
    harness.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// A passenger who could not be reached finds a call message in his
// conversation; a telephone number gets none.
TEST_F(CallScreen, OnlyAnUnreachablePassengerGetsACallMessage) {
    auto infrastructure = std::make_shared<testsupport::FakeInfrastructure>(
        CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"}}));
    auto channel = std::make_shared<messagingtest::FakeMessageChannel>();
    infrastructure->messages = channel;
    // The conversation manager and the signed-in user are added for this test alone; the other
    // tests run with a provider that has neither.
    provider->add<messagingtest::FakeAuthorization>("CVXAuthorizationManager", infrastructure)
        ->setPeer("alice@ship.local");
    provider->add<CVXConversationManager>("CVXConversationManager", infrastructure);
    // Both rounds share one channel and the expected numbers are totals. The telephone goes first,
    // while the channel is still empty, so its 0 can't be confused with the passenger's message.
    for (const auto& [target, messages] :
         {std::pair{kDesk, size_t(0)}, std::pair{kBob, size_t(1)}}) {
        SCOPED_TRACE(target.description());
        auto session = outgoing();
        auto screen = present(target, session);
        notice(session, sip::SIPInviteState::Calling);
        notice(session, sip::SIPInviteState::Disconnected, 404);
        EXPECT_TRUE(testsupport::waitUntil([&] { return channel->sent().size() == messages; }));
        // Covers the 20 and 10 s of waiting and the closing delay, so the screen is gone before
        // the next call is presented.
        harness.advance(31);
        idle();
        // With 0 expected, the wait above succeeds at once and proves nothing. This pause in real
        // time gives a wrongly sent message, or a second one, the chance to arrive; the virtual
        // clock doesn't drive other threads.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(channel->sent().size(), messages);
    }
    auto sent = std::dynamic_pointer_cast<const CVXChatMessage>(channel->sent().front());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->peer(), "bob@ship.local");
    EXPECT_EQ(sent->content()->type(), kCVXContentTypeCall);
}

TEST_F(CallScreen, DurationsInTwoThenThreeFields) {
    // Minutes and seconds are padded to two digits. From 3600 on an unpadded hour goes in front:
    // 3700 is one hour, one minute and 40 seconds.
    for (auto [n, text] : std::map<uint64_t, std::string>{{0, "00 : 00"},
                                                          {61, "01 : 01"},
                                                          {3599, "59 : 59"},
                                                          {3600, "1 : 00 : 00"},
                                                          {3700, "1 : 01 : 40"}}) {
        EXPECT_EQ(CVXCallSessionViewController::durationText(n), text) << n;
    }
}

TEST_F(CallScreen, AnIncomingCallRingsUntilAnsweredUnlessThePeersSoundIsOff) {
    auto session = incoming();
    auto screen = present(kBob, session);
    EXPECT_TRUE(screen->isRinging());
    EXPECT_TRUE(app->isBellAtCalling());
    harness.advance(2.5);  // the ring repeats as each play ends
    EXPECT_GE(ringPlays(), 3u);
    screen->acceptAndHandupButtonAction(screen->button(CVXCallSessionViewController::TagAccept));
    // Accepting is followed by the engine's Confirmed before the silence is checked, as the call
    // counts as answered when the other side has agreed.
    notice(session, sip::SIPInviteState::Confirmed, 200);
    EXPECT_FALSE(screen->isRinging());
    size_t rung = ringPlays();
    // At least three plays came in the first 3 s, counting present()'s half second, so an equally
    // long wait would show a ring that had gone on.
    harness.advance(3);
    EXPECT_EQ(ringPlays(), rung);
    // Hands-free and mute reach the audio route and the call's phone, and
    // show their picture, light on the dim key while off, dark on a white
    // key while on: a point of the picture against a point of the key.
    auto looks = [&](UIButton& key, CGPoint picture) {
        // Drawn at double scale over black, so a half transparent key comes out dim. The drawing
        // covers the view around the key, which is why the key's origin is added to each point
        // below.
        auto drawn = platform::host::HeadlessHost::render(*key.superview(), 2,
                                                          platform::graphics::Color::blackColor());
        const CGPoint at = key.frame().origin;
        auto red = [&](CGPoint p) {
            // Red is the top byte of the pixel, from 0 to 255.
            return int(drawn->pixelAtPoint({at.x + p.x, at.y + p.y}) >> 24);
        };
        // The second point, {30, 52}, lies on the key away from the picture and gives the fill to
        // compare with.
        return std::pair{red(picture), red({30, 52})};
    };
    auto& free = screen->button(CVXCallSessionViewController::TagHandfree);
    auto& mute = screen->button(CVXCallSessionViewController::TagMute);
    // The two pictures have different shapes, so each key brings a point that its own picture
    // covers.
    for (auto [key, picture] : {std::pair{&free, CGPoint{23, 30}}, {&mute, CGPoint{30, 26}}}) {
        auto [icon, fill] = looks(*key, picture);
        EXPECT_GT(icon, fill + 60) << "a light picture on the dim key";
    }
    harness.tap(free);
    EXPECT_TRUE(free.isSelected());
    EXPECT_EQ(free.alpha(), 1);
    auto [onIcon, onFill] = looks(free, {23, 30});
    // While on, the contrast turns round: the picture has to be darker than 96 and the key
    // brighter than 240 out of 255.
    EXPECT_LT(onIcon, 0x60);
    EXPECT_GT(onFill, 0xF0) << "a white key while on";
    harness.tap(free);
    EXPECT_FALSE(free.isSelected());
    EXPECT_EQ(free.alpha(), 0.5);
    harness.tap(mute);
    EXPECT_TRUE(mute.isSelected());
    EXPECT_LT(looks(mute, {30, 26}).first, 0x60);
    // Mute acts on the call's microphone level in the engine, not just on the look of the key.
    EXPECT_EQ(engine->micLevel.load(), 0.0f);
    harness.tap(screen->button(CVXCallSessionViewController::TagHandup));
    notice(session, sip::SIPInviteState::Disconnected, 200);
    harness.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    idle();
    // The bell flag does not outlive the call: later messages sound again.
    EXPECT_FALSE(app->isBellAtCalling());

    sound = false;
    SystemSounds::clearRecordedCalls();
    // With the peer's sound off the call is silent altogether: the vibration is checked as well as
    // the ring.
    auto quiet = present(kBob, incoming());
    EXPECT_FALSE(quiet->isRinging());
    EXPECT_EQ(ringPlays(), 0u);
    EXPECT_EQ(plays(platform::device::kSystemSoundID_Vibrate), 0u);
}

TEST_F(CallScreen, AScreenDestroyedWhileRingingHearsNoMoreOfItsRing) {
    std::weak_ptr<CVXCallSessionViewController> gone;
    {
        // The inner scope matters: this local pointer has to go, along with the window's root and
        // the fixture's own reference, before the screen can be destroyed.
        auto screen = present(kBob, incoming());
        ASSERT_TRUE(screen->isRinging());
        gone = screen;
        window->setRootViewController(nullptr);
        root = nullptr;
    }
    // Proves that a ring in progress doesn't keep the screen alive. The 3 s that follow would then
    // let a play's end start the next one if it were still listened to.
    ASSERT_TRUE(gone.expired());
    size_t rung = ringPlays();
    harness.advance(3);
    EXPECT_EQ(ringPlays(), rung);
}

// Hang-up and the session's end both end the call: the screen closes once,
// and a screen presented after it is left alone.
TEST_F(CallScreen, HangUpThenTheEndCloseOnceAndNeverALaterScreen) {
    auto session = incoming();
    auto screen = present(kBob, session);
    notice(session, sip::SIPInviteState::Confirmed, 200);
    // Three ends arrive in a row: the tap, the engine's report and the hide notice. They must lead
    // to a single close.
    harness.tap(screen->button(CVXCallSessionViewController::TagHandup));
    notice(session, sip::SIPInviteState::Disconnected, 200);
    NotificationCenter::defaultCenter().post("note.hide.maskview.call");
    harness.advance(1);
    ASSERT_EQ(root->presentedViewController(), nullptr);
    auto later = std::make_shared<ViewController>();
    root->presentViewController(later, false);
    // Far longer than the 0.3 s delay, so a leftover second close would have fired by now and
    // dismissed the new screen from the same root.
    harness.advance(2);
    EXPECT_EQ(root->presentedViewController(), later.get());
}

// While the screen presents another one it waits; it closes once that one
// has gone.
TEST_F(CallScreen, ACoveredScreenClosesOnceUncovered) {
    auto session = incoming();
    auto screen = present(kBob, session);
    auto cover = std::make_shared<ViewController>();
    screen->presentViewController(cover, false);
    notice(session, sip::SIPInviteState::Disconnected, 200);
    // The closing delay is long past, but the screen must still be there: in UIKit, dismissing a
    // controller that presents another takes away the one on top, not the controller itself.
    harness.advance(2);
    EXPECT_EQ(root->presentedViewController(), screen.get());
    // Uncovering is all that happens here; no further notice comes from the call, so the screen
    // has to remember that it is due to close.
    cover->dismissViewControllerAnimated(false);
    harness.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// A hide notice hangs up and closes; a screen without a session (the phone
// was busy) shows the peer and closes on hang-up, whatever is tapped first.
TEST_F(CallScreen, AHideNoticeHangsUpAndABusyPhoneStillCloses) {
    auto screen = present(kDesk, incoming());
    NotificationCenter::defaultCenter().post("note.hide.maskviews");
    harness.advance(0.1);
    // Exactly one hang-up reaches the engine. It reports nothing back in this test, so the screen
    // shows the end on its own account.
    EXPECT_EQ(engine->hungUp.size(), 1u);
    EXPECT_EQ(screen->timeLabel().text(), L("STR_CALL_OVER"));
    harness.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto busy = present(kDesk, nullptr);
    // The number 0812345 is shown without its leading 08.
    EXPECT_EQ(busy->displayNameLabel().text(), "12345");
    EXPECT_EQ(busy->timeLabel().text(), "");
    for (auto tag :
         {CVXCallSessionViewController::TagAccept, CVXCallSessionViewController::TagHandfree,
          CVXCallSessionViewController::TagMute}) {
        // Each key goes through both handlers, whichever it belongs to, so neither may count on a
        // session being there.
        busy->buttonAction(busy->button(tag));
        busy->acceptAndHandupButtonAction(busy->button(tag));
    }
    platform::host::HeadlessHost::snapshot(*window, "call-no-session");
    // With no session to report an end, the hang-up key itself has to start the closing.
    busy->acceptAndHandupButtonAction(busy->button(CVXCallSessionViewController::TagHandup));
    harness.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
