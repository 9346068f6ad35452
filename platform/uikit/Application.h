// The application object: the delegate's life steps (launch, active,
// inactive, background, foreground, terminate, local notifications), the
// state the host or a test sets, the key window and windows by level, and the
// phone's notions a desktop lacks kept as plain state: icon badge, status bar,
// opened addresses (recorded, never opened), background tasks and time, the
// keep-alive handler (run by the host or the harness), the device's model and
// system version. Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/LocalNotifications.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "value/CVXValue.h"

namespace platform::uikit {

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// A notice for the user at a time, kept by the platform's scheduler.
using LocalNotification = foundation::LocalNotification;
using foundation::LocalNotificationDefaultSoundName;

class Application;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(Application&, const CVXValue&) { return true; }
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void didReceiveLocalNotification(Application&, const LocalNotification&) {}
};

// The notices posted on the default notification centre as the state moves.
inline constexpr const char* ApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* ApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";

class Application : public Responder {
public:
    using BackgroundTaskIdentifier = uint64_t;
    static constexpr BackgroundTaskIdentifier BackgroundTaskInvalid = 0;

    static Application& sharedApplication();

    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }

    // Launch: the delegate's launch step, then active. False when the
    // delegate declined.
    bool launch(const CVXValue& options = {});
    ApplicationState applicationState() const { return state_; }
    // Moves to `state`, passing through inactive between active and
    // background, with each step's delegate call and notice.
    void setApplicationState(ApplicationState state);
    void terminate();
    bool isTerminated() const { return terminated_; }

    Window* keyWindow() const { return Window::keyWindow(); }
    std::vector<Window*> windows() const { return Window::windows(); }

    int64_t applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int64_t n) { badge_ = n; }
    int statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(int style, bool animated = false);
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool h, bool animated = false);
    graphics::Rect statusBarFrame() const;
    // Portrait until changed; a change first tells every shown screen of
    // every window (roots, their shown children, presented screens)
    // willRotateToInterfaceOrientation.
    InterfaceOrientation statusBarOrientation() const { return orientation_; }
    void setStatusBarOrientation(InterfaceOrientation o, bool animated = false);
    // Draws the status bar over a screen drawn from the top of the display:
    // the time in the middle, dark for the default style and white for the
    // light ones, over whatever the screen drew there (a navigation bar
    // reaches up behind it). Nothing while it is hidden.
    void drawStatusBar(graphics::Context& context) const;
    // The style the bar is drawn in: the one the screen under it prefers,
    // else statusBarStyle().
    int shownStatusBarStyle() const;
    // The whole screen as a phone shows it: every shown window laid out and
    // drawn, lowest level first, with the status bar over the windows below
    // its level and under those at or above it.
    void drawScreen(graphics::Context& context) const;

    // Recorded for the host or a test to look at; never opened here.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return opened_; }

    // Notification settings asked for (a bit set of badge, sound, alert).
    void registerUserNotificationSettings(int types) { notificationTypes_ = types; }
    int notificationTypes() const { return notificationTypes_; }

    // Local notifications, kept by the process's shared scheduler in Library/
    // of the application home so they outlive the process; each one reaches
    // receiveLocalNotification on the main queue when it falls due, from
    // launch (or first use) on. These may be called from any queue.
    uint64_t scheduleLocalNotification(LocalNotification n);
    void presentLocalNotificationNow(LocalNotification n);
    void cancelLocalNotification(uint64_t identifier);
    void cancelLocalNotification(const LocalNotification& n) {
        cancelLocalNotification(n.identifier);
    }
    void cancelAllLocalNotifications();
    // The notices still to come, earliest first.
    std::vector<LocalNotification> scheduledLocalNotifications();
    // The delegate's hook; main queue.
    void receiveLocalNotification(const LocalNotification& n);

    // Background tasks and time.
    BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> h);
    void endBackgroundTask(BackgroundTaskIdentifier id);
    size_t backgroundTaskCount() const { return tasks_.size(); }
    // Runs and ends every open task's expiration handler.
    void expireBackgroundTasks();
    // Unlimited (a very large number) while active; otherwise what the host set.
    double backgroundTimeRemaining() const;
    void setBackgroundTimeRemaining(double seconds) { backgroundTime_ = seconds; }

    // The keep-alive handler: at least 600 s apart; false for a shorter
    // timeout. runKeepAliveHandler is the host's or harness's trigger.
    bool setKeepAliveTimeout(double seconds, std::function<void()> handler);
    void clearKeepAliveTimeout() { keepAlive_ = nullptr; }
    bool runKeepAliveHandler();

    // The device, as screens read it.
    const std::string& model() const { return model_; }
    void setModel(std::string m) { model_ = std::move(m); }
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(std::string v) { systemVersion_ = std::move(v); }

    // Back to a fresh process's state (for tests): what was scheduled stays
    // in its file and is read again at the next use, as after a restart.
    void reset();

private:
    void step(ApplicationState to);
    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    bool terminated_ = false;
    int64_t badge_ = 0;
    int statusBarStyle_ = 0;
    bool statusBarHidden_ = false;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    std::vector<std::string> opened_;
    int notificationTypes_ = 0;
    std::shared_ptr<foundation::LocalNotificationScheduler> p_notifications();
    std::shared_ptr<foundation::LocalNotificationScheduler> notifications_;
    std::map<BackgroundTaskIdentifier, std::function<void()>> tasks_;
    BackgroundTaskIdentifier nextTask_ = 1;
    double backgroundTime_ = 600;
    std::function<void()> keepAlive_;
    std::string model_ = "iPhone";
    std::string systemVersion_ = "8.0";
};

}  // namespace platform::uikit
