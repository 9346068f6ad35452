// The application object: the delegate's steps in the phone's order, and the
// state a desktop lacks kept for the host and the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Bitmap.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Window.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;

// Drives the shared application object through launch, state changes, background work, address
// opening, the status bar and local notices. Steps turns the delegate's calls into strings in one
// list, so a test can compare a whole sequence or look at the last entry. The fixture resets the
// shared object before setting the delegate and again at the end, because one instance serves all
// the tests here.
struct Steps : ApplicationDelegate {
    std::vector<std::string> seen;
    bool acceptLaunch = true;
    // The launch entry carries the "reason" option, so a map with "tap" gives "launch tap". The
    // return value decides whether the application goes on to Active or stays Inactive.
    bool didFinishLaunchingWithOptions(Application&, const CVXValue& options) override {
        seen.push_back("launch " + options["reason"].toString());
        return acceptLaunch;
    }
    void applicationDidBecomeActive(Application&) override { seen.push_back("active"); }
    void applicationWillResignActive(Application&) override { seen.push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { seen.push_back("background"); }
    void applicationWillEnterForeground(Application&) override { seen.push_back("foreground"); }
    void applicationWillTerminate(Application&) override { seen.push_back("terminate"); }
    void didReceiveLocalNotification(Application&, const LocalNotification& n) override {
        seen.push_back("notice " + n.userInfo["type"].toString());
    }
};

struct ApplicationObject : ::testing::Test {
    // Declared first, so the temporary home is in place before the application object is reached
    // and reset.
    testsupport::ScopedTempHome home;
    Application& app = Application::sharedApplication();
    std::shared_ptr<Steps> steps = std::make_shared<Steps>();
    ApplicationObject() {
        app.reset();
        app.setDelegate(steps);
    }
    // A destructor's body runs before the members are destroyed, so this reset still has the
    // temporary home and the delegate around it.
    ~ApplicationObject() override { app.reset(); }
};

TEST_F(ApplicationObject, StatesMoveThroughInactiveWithTheirCallsAndNotices) {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    std::vector<std::string> notices;
    auto token = center.addObserver("", [&](const platform::foundation::Notification& n) {
        // rfind with position 0 can match at the start only, which makes this a prefix test.
        if (n.name.rfind("UIApplication", 0) == 0) {
            notices.push_back(n.name);
        }
    });
    ASSERT_TRUE(app.launch(CVXValue::map({{"reason", "tap"}})));
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    app.setApplicationState(ApplicationState::Background);
    app.setApplicationState(ApplicationState::Active);
    // Setting the state already held adds no step, and neither does the second terminate below.
    // The first terminate passes through "resign", since the application is active then.
    app.setApplicationState(ApplicationState::Active);
    app.terminate();
    app.terminate();
    center.removeObserver(token);
    EXPECT_EQ(steps->seen,
              (std::vector<std::string>{"launch tap", "active", "resign", "background",
                                        "foreground", "active", "resign", "terminate"}));
    EXPECT_EQ(notices.front(), ApplicationDidBecomeActiveNotification);
    EXPECT_EQ(notices.back(), ApplicationWillTerminateNotification);
    // Seven notices against eight delegate steps: the first notice is the one for becoming active,
    // so the launch step has none in this list.
    EXPECT_EQ(notices.size(), 7u);
}

TEST_F(ApplicationObject, ADeclinedLaunchStaysInactive) {
    steps->acceptLaunch = false;
    EXPECT_FALSE(app.launch());
    EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
}

TEST_F(ApplicationObject, BackgroundTimeTasksAndKeepAliveAreHostState) {
    app.launch();
    EXPECT_GT(app.backgroundTimeRemaining(), 1e9) << "unlimited while active";
    app.setApplicationState(ApplicationState::Background);
    // The host's figure is set after entering the background and comes back unchanged.
    app.setBackgroundTimeRemaining(42);
    EXPECT_EQ(app.backgroundTimeRemaining(), 42);

    int expired = 0;
    auto a = app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    // A task may be begun without a handler. It is ended before the expiry below, which leaves
    // only the first task to expire.
    auto b = app.beginBackgroundTaskWithExpirationHandler(nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, Application::BackgroundTaskInvalid);
    app.endBackgroundTask(b);
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    // Expiry runs the handler once and also drops the task, so the count goes from 1 to 0 without
    // a call to endBackgroundTask.
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);

    int beats = 0;
    // With no handler set yet there is nothing to run, and the call says so by returning false.
    EXPECT_FALSE(app.runKeepAliveHandler());
    EXPECT_FALSE(app.setKeepAliveTimeout(60, [&] { ++beats; }))
        << "shorter than the platform allows";
    EXPECT_TRUE(app.setKeepAliveTimeout(600, [&] { ++beats; }));
    EXPECT_TRUE(app.runKeepAliveHandler());
    EXPECT_EQ(beats, 1);
}

TEST_F(ApplicationObject, AddressesAreRecordedNeverOpened) {
    EXPECT_TRUE(app.openURL("https://ship.example/update"));
    // Neither text has a scheme: the first has no colon, the second has nothing before it. Both
    // are refused and stay out of the recorded list.
    EXPECT_FALSE(app.openURL("no scheme here"));
    EXPECT_FALSE(app.openURL(":x"));
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"https://ship.example/update"});

    app.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
    app.setStatusBarHidden(true);
    EXPECT_TRUE(app.statusBarFrame().isEmpty());
}

// The time over a dark bar is light, over a light bar dark; with no bar
// under it, the application's own setting holds.
TEST_F(ApplicationObject, TheStatusBarFollowsTheBarOfTheScreenUnderIt) {
    app.setStatusBarStyle(0);
    auto window = Window::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto top = std::make_shared<ViewController>();
    auto nav = NavigationController::withRoot(top);
    auto tabs = std::make_shared<TabBarController>();
    // The screen sits two containers deep, in a navigation controller inside a tab controller, so
    // the style has to be found through both.
    tabs->setViewControllers({nav});
    window->setRootViewController(tabs);
    EXPECT_EQ(app.shownStatusBarStyle(), 0) << "a light bar";
    nav->navigationBar().look().barStyle = BarStyle::BlackTranslucent;
    EXPECT_EQ(app.shownStatusBarStyle(), 1) << "a dark bar";
    // 320 by 20 points at scale 2 gives the 640 by 40 pixels scanned below. The grey ground is
    // about 0x80 in a channel, well under the 0xE0 limit, so it does not pass for light text.
    auto bitmap = platform::graphics::Bitmap::create({320, 20}, 2);
    bitmap->clear(platform::graphics::Color::rgba(0.5, 0.5, 0.5));
    app.drawStatusBar(bitmap->context());
    bool light = false;
    for (int y = 0; y < 40 && !light; ++y) {
        for (int x = 0; x < 640 && !light; ++x) {
            light = (bitmap->pixel(x, y) >> 24) > 0xE0;
        }
    }
    EXPECT_TRUE(light) << "the time is drawn light over the dark bar";

    nav->setNavigationBarHidden(true, false);
    EXPECT_EQ(app.shownStatusBarStyle(), 0) << "no bar: the application's setting";
    app.setStatusBarStyle(1);
    EXPECT_EQ(app.shownStatusBarStyle(), 1);
    // The application's own style is 1 by now, so the 0 expected next can only come from the
    // presented screen's bar.
    auto sheet = NavigationController::withRoot(std::make_shared<ViewController>());
    tabs->presentViewController(sheet, false);
    ViewController::finishTransitions();
    EXPECT_EQ(app.shownStatusBarStyle(), 0) << "the presented screen's light bar";
    tabs->dismissViewControllerAnimated(false);
    ViewController::finishTransitions();
    window->setRootViewController(nullptr);
    app.setStatusBarStyle(0);
}

TEST_F(ApplicationObject, DueNoticesReachTheDelegateAlsoAfterARestart) {
    using namespace std::chrono_literals;
    testsupport::ScopedVirtualClock clock;
    // Builds a notice due the given number of seconds after the virtual clock's present time, as
    // seconds since the epoch.
    auto at = [&](double inSeconds, std::string type) {
        LocalNotification n;
        n.fireDate = std::chrono::duration<double>(clock->systemNow().time_since_epoch()).count() +
                     inSeconds;
        n.userInfo = CVXValue::map({{"type", std::move(type)}});
        return n;
    };
    ASSERT_TRUE(app.launch());
    auto gone = app.scheduleLocalNotification(at(30, "cancelled"));
    app.scheduleLocalNotification(at(60, "schedule"));
    app.scheduleLocalNotification(at(600, "after restart"));
    app.cancelLocalNotification(gone);
    EXPECT_EQ(app.scheduledLocalNotifications().size(), 2u);

    clock->advance(60s);
    // Pumps the main queue until the delegate has heard this many notices in total. The list in
    // steps lives on through app.reset, so the count runs on across the restart.
    auto noticed = [&](size_t count) {
        return platform::dispatch::runMainQueueUntil(
            [&] {
                return std::count_if(steps->seen.begin(), steps->seen.end(), [](auto& s) {
                           return s.rfind("notice", 0) == 0;
                       }) == static_cast<long>(count);
            },
            5s);
    };
    ASSERT_TRUE(noticed(1));
    EXPECT_EQ(steps->seen.back(), "notice schedule");

    app.reset();  // a new process over the same home
    app.setDelegate(steps);
    ASSERT_TRUE(app.launch());
    // Of three notices one was cancelled and one delivered; the one left was read back after the
    // reset.
    ASSERT_EQ(app.scheduledLocalNotifications().size(), 1u);
    // 60 and 540 seconds make the 600 at which the last notice falls due.
    clock->advance(540s);
    ASSERT_TRUE(noticed(2));
    EXPECT_EQ(steps->seen.back(), "notice after restart");
    EXPECT_TRUE(app.scheduledLocalNotifications().empty());

    app.presentLocalNotificationNow(at(0, "now"));
    ASSERT_TRUE(noticed(3));
    EXPECT_EQ(steps->seen.back(), "notice now");
}

}  // namespace
