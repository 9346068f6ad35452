// The application's start: the first screen from what is stored, root
// switching on login and logout, the update alert, keep-alive by state, the
// conversation alert's matrix, the login-conflict dialog, local
// notifications and the background tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CVXSynchronizableObject.h"
#include "core/CorvexManager.h"
#include "messaging/conversations/CVXConversation.h"
#include "platform/device/SystemSound.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/log/Log.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/ProgressOverlay.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "ui/account/CVXForgetPwdViewController.h"
#include "ui/account/CVXLoginViewController.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXAppError.h"
#include "ui/shell/CVXBackgroudHeartBeat.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXPlaceholderViewController.h"

namespace {

using namespace platform::uikit;

std::string L(const char* key) {
    return platform::foundation::localizedString(key);
}
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;

// The authorization module as the start-up sees it, answering as told.
class LoginStandIn : public CVXAppLogin {
public:
    // Answers wasAuthorized(): with false the start-up goes to the pre-login screen without
    // calling authorize().
    bool stored = false;
    std::atomic<bool> loggedIn{false};
    // Decides both the status handed to the finish handler and, through isError(), whether
    // isLoggedIn() turns true.
    CVXStatusInfo answer = CVXStatusInfo::succeed();
    // Kept in call order, since the tests compare the whole list and so also notice a call too
    // many.
    std::vector<std::string> calls;
    bool wasAuthorized() override { return stored; }
    bool isLoggedIn() override { return loggedIn; }
    void authorize(std::function<void(const CVXStatusInfo&)> finish) override {
        calls.push_back("authorize");
        // Set before the answer goes out, so a finish handler that asks isLoggedIn() already sees
        // the outcome.
        loggedIn = !answer.isError();
        // The thread takes its own copy and never touches this object, which a test may replace
        // before the thread has run.
        auto a = answer;
        // Answers from another thread, so the caller has to bring the result back to the main
        // queue. Nobody joins the thread; tests wait for its effect with settleUntil().
        std::thread([finish, a] { finish(a); }).detach();
    }
    void unauthorize() override {
        calls.push_back("unauthorize");
        loggedIn = false;
    }
    // Only records the call: loggedIn stays as it was and no answer follows.
    void reauthorize() override { calls.push_back("reauthorize"); }
};

// Members are destroyed in reverse order, after the destructor's body has run: the harness goes
// first, then the delegate, and the temporary home and the virtual clock outlast them both.
struct Shell : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    testsupport::ScopedTempHome home;
    std::shared_ptr<LoginStandIn> login = std::make_shared<LoginStandIn>();
    std::vector<CVXAppSetting> settings;  // what each activation reads; none: nothing arrives
    std::shared_ptr<platform::net::FixedNetworkInfo> wifi =
        std::make_shared<platform::net::FixedNetworkInfo>("Corvex_wifi", true);
    std::shared_ptr<CVXAppDelegate> delegate;
    std::unique_ptr<Harness> harness;

    Shell() {
        // The shared objects are cleared before the delegate is built, so it does not start from
        // what an earlier test left behind.
        Application::sharedApplication().reset();
        CVXCheckNetwork::resetSharedNoWifiView();
        // The fixture keeps the same object that is installed here, so a test can rename the
        // network with setWifiName() while the application runs.
        platform::net::NetworkInfo::setCurrent(wifi);
        delegate = std::make_shared<CVXAppDelegate>(
            CorvexManager::create([] { return nullptr; }), login,
            [this](std::function<void(const CVXAppSetting&)> done) {
                // Each read uses up one entry: a list of three serves three activations. The entry
                // is copied and erased before done() runs, so the callback never works on a list
                // element that is going away. With an empty list done() is not called at all.
                if (!settings.empty()) {
                    auto s = settings.front();
                    settings.erase(settings.begin());
                    done(s);
                }
            });
        Application::sharedApplication().setDelegate(delegate);
    }
    ~Shell() override {
        // Transitions are finished while the delegate and its window still exist; then the
        // application terminates, and only after that is the shared state reset.
        ViewController::finishTransitions();
        Application::sharedApplication().terminate();
        Application::sharedApplication().reset();
        CVXCheckNetwork::resetSharedNoWifiView();
        platform::net::NetworkInfo::setCurrent(nullptr);
    }
    void launch() {
        ASSERT_TRUE(Application::sharedApplication().launch());
        // The window is taken from the delegate after the launch. A second launch() in the same
        // test replaces the harness with one for the new delegate's window.
        harness = std::make_unique<Harness>(delegate->window());
        settle();
    }
    // Lets work that hops through other threads come back.
    bool settleUntil(const std::function<bool()>& done) {
        // Every poll moves the clock by 0.05 before asking, so work that another thread has handed
        // back gets a chance to run first. The result is false if the condition was not met before
        // waitUntil gave up.
        return testsupport::waitUntil([&] {
            harness->advance(0.05);
            return done();
        });
    }
    // One second of virtual time in five steps of 0.2, so work that one step starts can go on in
    // the next. It does not wait for other threads.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            harness->advance(0.2);
        }
    }
    // A plain pointer without ownership, null while the window has no root; it is good only until
    // the root is replaced.
    ViewController* root() const { return delegate->window()->rootViewController().get(); }
    // The screen at the root: a placeholder's title names the screen it
    // stands for; the account screens are known by their class.
    std::string rootTitle() const {
        auto* screen = root();
        // Looks at the bottom of the navigation stack and not at its top, so a pushed screen does
        // not change the answer. A navigation controller with an empty stack falls through to the
        // empty title.
        if (auto* nav = dynamic_cast<NavigationController*>(screen);
            nav && !nav->viewControllers().empty()) {
            screen = nav->viewControllers().front().get();
        }
        if (dynamic_cast<CVXWelcomeViewController*>(screen)) {
            return "CVXWelcomeViewController";
        }
        if (dynamic_cast<CVXPreLoginViewController*>(screen)) {
            return "CVXPreLoginViewController";
        }
        if (dynamic_cast<CVXLoginViewController*>(screen)) {
            return "CVXLoginViewController";
        }
        // Empty for every other screen, for a plain tab controller and for no root at all, because
        // dynamic_cast of null gives null.
        return dynamic_cast<CVXPlaceholderViewController*>(screen) ? screen->title() : "";
    }
};

TEST_F(Shell, TheFirstScreenFollowsWhatIsStored) {
    // First launch: the guide, and the guide is remembered before it is seen.
    launch();
    EXPECT_EQ(rootTitle(), "CVXWelcomeViewController");
    // The flag is already set although nobody has gone through the guide, so a second launch would
    // skip it.
    EXPECT_TRUE(UserDefaults::standard().boolForKey(kCVXKeyGuide));
    EXPECT_EQ(Application::sharedApplication().statusBarStyle(), 2);
    EXPECT_EQ(Application::sharedApplication().notificationTypes(), 7);
    platform::host::HeadlessHost::snapshot(*delegate->window(), "shell-start-welcome");
}

TEST_F(Shell, LaterLaunchesGoToPreLoginOrLogInAutomatically) {
    // Marks the guide as seen; without this each case would stop at the welcome screen and never
    // reach the login decision.
    UserDefaults::standard().setObject(kCVXKeyGuide, true);
    struct Case {
        const char* what;
        bool stored;
        CVXStatusInfo answer;
        std::string screen;
        std::vector<std::string> calls;
    };
    auto incomplete = CVXStatusInfo::succeed();
    // A success that carries error code 1 stands for the incomplete profile. It differs from a
    // plain failure in the calls expected: after a refusal no "unauthorize" follows.
    incomplete.setErrorCode(1);
    const std::vector<Case> cases{
        {"nothing stored", false, CVXStatusInfo::succeed(), "CVXPreLoginViewController", {}},
        {"a good login", true, CVXStatusInfo::succeed(), "main", {"authorize"}},
        {"a failed login",
         true,
         CVXStatusInfo::failedWithInfo("refused"),
         "CVXPreLoginViewController",
         {"authorize"}},
        // A profile to complete logs out again and waits at the pre-login screen.
        {"an incomplete profile",
         true,
         incomplete,
         "CVXPreLoginViewController",
         {"authorize", "unauthorize"}},
    };
    for (const auto& c : cases) {
        Application::sharedApplication().reset();
        login = std::make_shared<LoginStandIn>();
        login->stored = c.stored;
        login->answer = c.answer;
        delegate =
            std::make_shared<CVXAppDelegate>(CorvexManager::create([] { return nullptr; }), login);
        Application::sharedApplication().setDelegate(delegate);
        launch();
        // The placeholder stays the root while the login runs.
        ASSERT_TRUE(settleUntil([&] { return delegate->tabController() || !rootTitle().empty(); }))
            << c.what;
        // Lets what follows the answer, such as a logout or the overlay's removal, play out before
        // the checks.
        settle();
        // "main" is a marker of this table and not a title: rootTitle() gives an empty string for
        // the tabs, so they are recognized by comparing pointers.
        if (c.screen == "main") {
            EXPECT_NE(delegate->tabController(), nullptr) << c.what;
            EXPECT_EQ(root(), delegate->tabController().get()) << c.what;
        } else {
            EXPECT_EQ(rootTitle(), c.screen) << c.what;
            EXPECT_EQ(delegate->tabController(), nullptr) << c.what;
        }
        EXPECT_EQ(login->calls, c.calls) << c.what;
        EXPECT_EQ(ProgressOverlay::HUDForView(*delegate->window()), nullptr)
            << c.what << ": the overlay goes when the login answers";
    }
}

TEST_F(Shell, RootsSwitchByNameAndTheLoginFlowIsMadeOnce) {
    launch();
    EXPECT_TRUE(delegate->setRootViewController("LOGIN"));
    auto* first = delegate->loginViewController().get();
    ASSERT_NE(first, nullptr);
    // Puts a second screen on the login stack, so that returning to "LOGIN" has something to pop:
    // two controllers become one.
    delegate->loginViewController()->pushViewController(std::make_shared<ViewController>(), false);
    EXPECT_TRUE(delegate->setRootViewController("MAIN"));
    // Holding the old tabs keeps their address in use, so the later comparison with new tabs
    // cannot be fooled by a new object at the same address.
    auto tabs = delegate->tabController();
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(delegate->setRootViewController("LOGIN"));
    EXPECT_EQ(delegate->loginViewController().get(), first) << "reused";
    EXPECT_EQ(delegate->loginViewController()->viewControllers().size(), 1u) << "popped to root";
    EXPECT_EQ(delegate->tabController(), nullptr);
    EXPECT_TRUE(delegate->setRootViewController("anything"));
    EXPECT_NE(delegate->tabController(), tabs) << "new main tabs for any other text";
    // The typed empty pointer selects the overload that takes a controller instead of a name; a
    // null controller is refused with false.
    EXPECT_FALSE(delegate->setRootViewController(std::shared_ptr<ViewController>()));
    // "LOGOUT" ends at the pre-login screen, while "LOGIN" shows the login flow kept by the
    // delegate.
    EXPECT_TRUE(delegate->setRootViewController("LOGOUT"));
    EXPECT_EQ(rootTitle(), "CVXPreLoginViewController");
}

TEST_F(Shell, ALogoutReplacesTheTabsButAReloginKeepsThem) {
    launch();
    delegate->setRootViewController("MAIN");
    auto tabs = delegate->tabController();
    settle();
    // The isReauthorize flag marks this logout as one step of a relogin, so the tabs stay. The
    // empty map further down has no flag and counts as a real logout.
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::UserUnauthorized,
                                                CVXValue::map({{"isReauthorize", true}}));
    settle();
    EXPECT_EQ(root(), tabs.get());
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::UserUnauthorized, CVXValue::map({}));
    EXPECT_TRUE(settleUntil([&] { return rootTitle() == "CVXPreLoginViewController"; }));

    // The replaced controller no longer reacts: a later logout changes nothing twice.
    std::weak_ptr<CVXMainTabBarController> gone = tabs;
    // The test's own reference must go first; if the weak pointer is still alive after this,
    // somebody else holds the controller.
    tabs.reset();
    settle();
    EXPECT_TRUE(gone.expired()) << "the bus does not keep a replaced tab controller alive";
}

TEST_F(Shell, TheUpdateAlertOnlyWhenTheBannerIsHiddenAndOnlyOnce) {
    launch();
    CVXAppSetting update;
    // Differs from the network's "Corvex_wifi" only in case, so an exact comparison would show the
    // banner in the second half too.
    update.preferredSSID = "corvex_WIFI";
    update.hasUpdate = true;
    update.updateVersion = "2.0";
    update.updateForce = true;
    update.updateUrl = "https://ship.example/app";
    update.canImageSent = true;

    // On another network the banner shows and no update is offered.
    wifi->setWifiName("Home");
    settings = {update};
    // The setting is read on becoming active, so each round steps through Inactive to make the
    // change to Active a real one.
    Application::sharedApplication().setApplicationState(ApplicationState::Inactive);
    Application::sharedApplication().setApplicationState(ApplicationState::Active);
    settle();
    EXPECT_FALSE(delegate->checkNetWorkObj()->isNoWifiViewHidden());
    EXPECT_EQ(harness->shownAlert(), nullptr);
    EXPECT_TRUE(delegate->bAllowImage());
    EXPECT_TRUE(delegate->isDetecting());

    // On the ship's network (names compared without case) the banner slides
    // away; the update check of that activation still sees it.
    wifi->setWifiName("Corvex_wifi");
    // One entry for each of the three activations that follow: the one that hides the banner, the
    // one that offers the update and the one made while the alert is up.
    settings = {update, update, update};
    Application::sharedApplication().setApplicationState(ApplicationState::Inactive);
    // Leaving the active state drops what the last setting brought: detection stops and the
    // network name is empty until the next setting arrives.
    EXPECT_FALSE(delegate->isDetecting());
    EXPECT_EQ(delegate->preferredSSID(), "");
    Application::sharedApplication().setApplicationState(ApplicationState::Active);
    settle();
    EXPECT_TRUE(delegate->checkNetWorkObj()->isNoWifiViewHidden());
    EXPECT_EQ(harness->shownAlert(), nullptr);
    // The next activation offers the forced update.
    Application::sharedApplication().setApplicationState(ApplicationState::Inactive);
    Application::sharedApplication().setApplicationState(ApplicationState::Active);
    settle();
    ASSERT_NE(harness->shownAlert(), nullptr);
    EXPECT_EQ(harness->shownAlert()->alertTitle(), "发现新版本 2.0");
    EXPECT_EQ(harness->shownAlert()->alertMessage(), L("STR_USER_APPLY_UPDATE"))
        << "an empty summary";
    // A forced update has a single button, so the alert offers no way to decline.
    EXPECT_EQ(harness->shownAlert()->buttonTitles(),
              std::vector<std::string>{L("STR_USER_ONCE_UPDATE")});
    platform::host::HeadlessHost::snapshot(*delegate->window(), "shell-update-alert");
    Application::sharedApplication().setApplicationState(ApplicationState::Inactive);
    Application::sharedApplication().setApplicationState(ApplicationState::Active);
    settle();
    EXPECT_EQ(harness->screensOnTop().size(), 2u) << "no second alert while one shows";

    EXPECT_TRUE(harness->pressAlertButton(L("STR_USER_ONCE_UPDATE")));
    EXPECT_EQ(Application::sharedApplication().openedURLs(),
              std::vector<std::string>{"https://ship.example/app"})
        << "handed to the desktop, nothing fetched";
    // The flag is static and belongs to no single delegate. The button must clear it, or it would
    // still claim an alert after this one has closed.
    EXPECT_FALSE(CVXAppDelegate::isUpdateAlertShowing());
}

TEST_F(Shell, TheSettingThatNeverArrivesChangesNothing) {
    launch();
    // The settings list is empty, so the reader gets the callback and never calls it. Each value
    // must then keep its default, and the banner stays hidden although no network name was
    // compared.
    Application::sharedApplication().setApplicationState(ApplicationState::Inactive);
    Application::sharedApplication().setApplicationState(ApplicationState::Active);
    settle();
    EXPECT_EQ(delegate->preferredSSID(), "");
    EXPECT_FALSE(delegate->bAllowImage());
    EXPECT_FALSE(delegate->isDetecting());
    EXPECT_TRUE(delegate->checkNetWorkObj()->isNoWifiViewHidden());
}

// Counts the synchronisations of one profile and how each was asked.
class Profile : public CVXSynchronizableObject {
public:
    explicit Profile(std::vector<std::string>* log, std::string name)
        : log_(log), name_(std::move(name)) {}
    CVXSyncRecord storedObject() override { return {}; }
    void synchronized(SynchronizedBlock) override {}
    void errored(ErroredBlock) override {}
    // "queued" and "waited" in the log tell which of the two calls the keep-alive handler chose.
    void synchronize() override { log_->push_back(name_ + " queued"); }
    void immediateSynchronize() override { log_->push_back(name_ + " waited"); }

private:
    // Not owned. Both profiles write to the one list in the test, so it shows their order as well
    // as their number.
    std::vector<std::string>* log_;
    std::string name_;
};

TEST_F(Shell, KeepAliveRefreshesByStateAndBackgroundTasksEnd) {
    launch();
    auto& app = Application::sharedApplication();
    std::vector<std::string> log;
    auto friendA = std::make_shared<Profile>(&log, "friend");
    auto publicB = std::make_shared<Profile>(&log, "public");
    // Puts two profiles in place of what the container's modules would give; they are refreshed in
    // the order returned.
    delegate->setKeepAliveObjects([&] {
        return std::vector<std::shared_ptr<CVXSynchronizableObject>>{friendA, publicB};
    });
    EXPECT_TRUE(app.runKeepAliveHandler());
    EXPECT_EQ(log, (std::vector<std::string>{"friend queued", "public queued"}));
    log.clear();
    app.setApplicationState(ApplicationState::Inactive);
    app.runKeepAliveHandler();
    EXPECT_TRUE(log.empty()) << "inactive refreshes nothing";
    // The background needs the call that waits: on iOS the application may be suspended once the
    // handler returns, and work that was merely queued could be left undone.
    app.setApplicationState(ApplicationState::Background);
    app.runKeepAliveHandler();
    EXPECT_EQ(log, (std::vector<std::string>{"friend waited", "public waited"}));

    // tik: nothing in the foreground; a fresh player each time time runs low.
    EXPECT_EQ(delegate->heartBeat(), nullptr) << "nothing at launch, in the foreground";
    app.setBackgroundTimeRemaining(30);
    delegate->tik();
    ASSERT_NE(delegate->heartBeat(), nullptr);
    // Held weakly, so that the test itself does not keep the first player alive and the expiry
    // check really shows its release.
    std::weak_ptr<platform::media::AudioPlayer> firstPlayer = delegate->heartBeat()->player();
    delegate->tik();
    EXPECT_NE(delegate->heartBeat()->player(), nullptr);
    EXPECT_TRUE(firstPlayer.expired()) << "replaced, one at a time";

    // Entering the background and each tick began a task; back in the
    // foreground every one of them has ended, each time.
    EXPECT_EQ(app.backgroundTaskCount(), 3u);
    app.setApplicationState(ApplicationState::Active);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    app.setApplicationState(ApplicationState::Background);
    // One and not four: the three tasks from the first stay in the background are over and are not
    // counted again.
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    app.setApplicationState(ApplicationState::Active);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

// The application delegate that also keeps every local notification that
// reached it.
class RecordingDelegate : public CVXAppDelegate {
public:
    using CVXAppDelegate::CVXAppDelegate;
    void didReceiveLocalNotification(Application& app, const LocalNotification& n) override {
        // Recorded before the base class handles it, so the list holds the notification as it
        // arrived; the base call keeps the application's own behaviour.
        received.push_back(n);
        CVXAppDelegate::didReceiveLocalNotification(app, n);
    }
    std::vector<LocalNotification> received;  // main queue
};

TEST_F(Shell, ConversationAlertsByStateAndSettings) {
    // The recording delegate takes the place of the fixture's before launch(), because launch()
    // starts whichever delegate is set and takes the window from it. Both pointers refer to the
    // same object; `recording` gives access to the received list.
    auto recording =
        std::make_shared<RecordingDelegate>(CorvexManager::create([] { return nullptr; }), login);
    delegate = recording;
    Application::sharedApplication().setDelegate(delegate);
    launch();
    auto& app = Application::sharedApplication();
    using platform::device::SystemSounds;
    struct Case {
        const char* what;
        ApplicationState state;
        bool notify, sound, vibrate, activated, bell;
        // Whether a local notification is expected. It also decides the badge, 1 with a notice and
        // 0 without.
        bool notice;
        std::string noticeSound;
        // The sound ids in the order they are played: the message sound comes before the
        // vibration.
        std::vector<uint32_t> played;
    };
    uint32_t message = CVXAppDelegate::notifySystemSoundID();
    uint32_t vibrate = platform::device::kSystemSoundID_Vibrate;
    const std::vector<Case> cases{
        {"background",
         ApplicationState::Background,
         true,
         true,
         false,
         false,
         false,
         true,
         LocalNotificationDefaultSoundName,
         {}},
        {"background, switched off: still shown, silently",
         ApplicationState::Background,
         false,
         false,
         false,
         false,
         false,
         true,
         "",
         {}},
        {"background while a call rings",
         ApplicationState::Background,
         true,
         true,
         false,
         false,
         true,
         true,
         "",
         {}},
        {"foreground: sound and vibration",
         ApplicationState::Active,
         true,
         true,
         true,
         false,
         false,
         false,
         "",
         {message, vibrate}},
        {"foreground, chat open",
         ApplicationState::Active,
         true,
         true,
         true,
         true,
         false,
         false,
         "",
         {}},
        {"foreground, switched off",
         ApplicationState::Active,
         false,
         true,
         true,
         false,
         false,
         false,
         "",
         {}},
        {"inactive counts as foreground",
         ApplicationState::Inactive,
         true,
         false,
         true,
         false,
         false,
         false,
         "",
         {vibrate}},
    };
    for (const auto& c : cases) {
        app.setApplicationState(c.state);
        // Cleared after the state change and not before, since changing state has effects of its
        // own: becoming active sets the badge to 0. What is found afterwards then comes from this
        // alert.
        app.cancelAllLocalNotifications();
        app.setApplicationIconBadgeNumber(0);
        SystemSounds::clearRecordedCalls();
        delegate->setIsBellAtCalling(c.bell);
        std::vector<LocalNotification> delivered;
        // A name as its owner typed it: the notice shows it on one line, set
        // apart from the message, without the mark that would turn it around.
        CVXConversationAlert alert{"\u202EAnn\nLee", "hello", "user:ann", "0x1234",
                                   c.notify,         c.sound, c.vibrate,  c.activated};
        delegate->alertForConversation(alert);
        harness->advance(0.1);
        std::vector<uint32_t> played;
        for (const auto& call : SystemSounds::recordedCalls()) {
            // Other kinds of recorded calls are passed over; only sounds actually played count.
            if (call.what == "play") {
                played.push_back(call.id);
            }
        }
        EXPECT_EQ(played, c.played) << c.what;
        EXPECT_EQ(app.applicationIconBadgeNumber(), c.notice ? 1 : 0) << c.what;
        if (c.notice) {
            ASSERT_TRUE(settleUntil([&] { return !recording->received.empty(); })) << c.what;
            EXPECT_EQ(recording->received.back().soundName, c.noticeSound) << c.what;
            EXPECT_EQ(recording->received.back().alertBody, "\u2068Ann Lee\u2069:hello");
            // Emptied for the next case, whose wait would otherwise end at once on this old
            // notification.
            recording->received.clear();
        }
    }
    // Concurrent deliveries in the background each count.
    app.setApplicationState(ApplicationState::Background);
    app.setApplicationIconBadgeNumber(0);
    std::vector<std::thread> deliveries;
    // Eight threads with 25 alerts each must give a badge of exactly 200; an increment that is
    // read and written back without protection would lose some. The sound and notify flags are
    // left at their defaults.
    for (int i = 0; i < 8; ++i) {
        deliveries.emplace_back([&] {
            for (int j = 0; j < 25; ++j) {
                delegate->alertForConversation({"Ann", "hi", "user:ann", "0x1"});
            }
        });
    }
    for (auto& t : deliveries) {
        t.join();
    }
    // Comes after the joins, so all alerts have been handed in before the main queue gets time to
    // work them off.
    harness->advance(0.1);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 200);
    app.setApplicationState(ApplicationState::Active);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0) << "cleared on the way back";
}

TEST_F(Shell, AChangedConversationOnTheBusIsAnnounced) {
    auto recording =
        std::make_shared<RecordingDelegate>(CorvexManager::create([] { return nullptr; }), login);
    delegate = recording;
    Application::sharedApplication().setDelegate(delegate);
    launch();
    auto& app = Application::sharedApplication();
    // In the background an announced conversation becomes a notification with a badge, which the
    // test can count; in the foreground there would be at most a sound.
    app.setApplicationState(ApplicationState::Background);
    auto info = CVXConversationInfo::infoWithTarget(
        CVXInteractionTarget(kCVXTargetTypeUser, "10000002@ship.local"));
    info->setLastMessage("see you at dinner");
    // Only the info matters to the announcement here, so the other arguments are left empty.
    auto conversation = std::make_shared<CVXConversation>(
        info, nullptr, std::weak_ptr<CVXManagerProvider>(), std::weak_ptr<CVXConversationOwner>());
    std::vector<LocalNotification> shown;
    auto publish = [&](const char* type) {
        // Starting from 0 for every event means a badge of 1 belongs to this event and not to an
        // earlier one.
        app.setApplicationIconBadgeNumber(0);
        CVXEventBus::sharedInstance()->publishEvent(
            CVXEvent::ConversationChanged,
            CVXValue::map({{"type", type},
                           {"conversation", std::static_pointer_cast<CVXObject>(conversation)}}));
    };
    // Only new and changed conversations are announced.
    for (const char* type : {"removed", "activate", "deactivate"}) {
        publish(type);
    }
    // That nothing happens cannot be waited for, so time is allowed to pass once for all three
    // events before the badge and the list are checked.
    settle();
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(recording->received.empty());
    for (const char* type : {"inserted", "updated"}) {
        // Emptied before publishing, so the wait below ends on the new notification and not on the
        // one for the previous type.
        recording->received.clear();
        publish(type);
        ASSERT_TRUE(settleUntil([&] { return !recording->received.empty(); })) << type;
        EXPECT_EQ(app.applicationIconBadgeNumber(), 1) << type;
        const auto note = recording->received.back();
        // Compares from the first colon on and so leaves out the name in front: "name:see you at
        // dinner" gives ":see you at dinner".
        EXPECT_EQ(note.alertBody.substr(note.alertBody.find(':')), ":see you at dinner") << type;
        EXPECT_EQ(note.userInfo["type"].toString(), "conversation");
        EXPECT_EQ(note.userInfo["identifier"].toString(), info->target()->description());
        // The notification identifies the conversation by its address as text, so the expected
        // value is printed from the same pointer. A 64-bit address takes "0x", up to 16 digits and
        // the closing zero, well within 32.
        char pointer[32];
        std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(conversation.get()));
        EXPECT_EQ(note.userInfo["conversation"].toString(), pointer);
        // No notify settings without a settings module: no sound.
        EXPECT_EQ(note.soundName, "");
    }
    app.setApplicationState(ApplicationState::Active);
}

TEST_F(Shell, AScreenClassThatIsNotThereIsALoggedError) {
    namespace log = platform::log;
    auto file = platform::foundation::FilePaths::library() / "screens.log";
    std::error_code error;
    ASSERT_TRUE(log::logToFile(file, error)) << error.message();
    // An unknown class name gives a null pointer and a line in the log, not an abort; the known
    // name next to it shows that the lookup itself works.
    EXPECT_EQ(CVXAppDelegate::screenOfClass("CVXNoSuchViewController"), nullptr);
    EXPECT_TRUE(dynamic_cast<CVXWelcomeViewController*>(
        CVXAppDelegate::screenOfClass("CVXWelcomeViewController").get()));
    // What is still buffered must reach the file before it is read. The log then goes back to
    // standard error, so nothing later writes into this test's temporary home.
    log::flush();
    log::logToStandardError();
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("no screen class named \"CVXNoSuchViewController\""), std::string::npos)
        << text;
}

TEST_F(Shell, KeepAliveWithoutFriendsOrPublicAccountsRefreshesNothing) {
    // The container has no friend and no public-account module here: the
    // handler asks them, finds nothing, and returns at once in any state.
    launch();
    auto& app = Application::sharedApplication();
    // Both states are tried because they refresh in different ways, queued when active and waiting
    // in the background; with nothing to refresh the waiting one must not block.
    for (auto state : {ApplicationState::Active, ApplicationState::Background}) {
        app.setApplicationState(state);
        EXPECT_TRUE(app.runKeepAliveHandler());
    }
    app.setApplicationState(ApplicationState::Active);
}

TEST_F(Shell, TheLoginConflictClosesOverlaysAndItsButtonsLogOutOrIn) {
    launch();
    delegate->setRootViewController("MAIN");
    settle();
    int closed = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(kCVXHideMaskViewsNotification,
                                                                 [&](const auto&) { ++closed; });
    // Puts an ordinary error alert up first, so the conflict has something to clear away.
    NotificationCenter::defaultCenter().post(kCVXAppErrorInfoNotification, {},
                                             CVXValue::map({{kCVXAppErrorKeyMessage, "network"}}));
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::LoginConflict);
    // Checks the text as well as the presence, since the alert found at first may still be the
    // network error.
    EXPECT_TRUE(settleUntil([&] {
        return harness->shownAlert() &&
               harness->shownAlert()->alertMessage() == L("STR_USER_KICK_LOGINOUT");
    }));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(harness->shownAlert()->buttonTitles(),
              (std::vector<std::string>{L("STR_USER_EXIT"), L("STR_USER_RELOGIN")}));
    EXPECT_EQ(delegate->appError()->alerts().size(), 1u) << "the error alert was dismissed";
    platform::host::HeadlessHost::snapshot(*delegate->window(), "shell-login-conflict");
    // Signing in again is a single reauthorize(); an "unauthorize" in the list would mean the
    // logout button's path was taken.
    EXPECT_TRUE(harness->pressAlertButton(L("STR_USER_RELOGIN")));
    EXPECT_EQ(login->calls, std::vector<std::string>{"reauthorize"});
    // The observer writes to the local `closed`, so it has to be removed before the test returns.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(Shell, OpeningANotificationCancelsItAndOpensTheConversationOnlyWhenLoggedIn) {
    launch();
    auto& app = Application::sharedApplication();
    LocalNotification n;
    n.userInfo = CVXValue::map({{"type", "conversation"}, {"conversation", "0x5678"}});
    auto id = app.scheduleLocalNotification(n);
    // The identifier is given out by the scheduling and is not in the test's copy; without it the
    // notification could not be matched with the scheduled one to cancel it.
    n.identifier = id;
    app.receiveLocalNotification(n);
    EXPECT_TRUE(app.scheduledLocalNotifications().empty()) << "cancelled even when logged out";

    // The first delivery came while logged out and could only cancel; from here on the same
    // notification may also open the conversation.
    login->loggedIn = true;
    delegate->setRootViewController("MAIN");
    settle();
    auto tabs = delegate->tabController();
    // Moves away from the first tab, so that finding index 0 afterwards shows a real switch and
    // not the starting position.
    tabs->tabbarItemsSelectedIndex(2);
    app.receiveLocalNotification(n);
    EXPECT_EQ(tabs->selectedIndex(), 0u) << "the Messages tab opens";
}

}  // namespace
