// The application delegate: starts the module container and the
// application-wide services, chooses the first screen, switches the window's
// root screen by name for every account screen, keeps the application alive
// in the background, and answers the application's events and local
// notifications. Main queue only, except what event deliveries read
// (isBellAtCalling, the application state) and the conversation alert's
// decision, which any thread may make.
// Each job has its own source: CVXAppDelegateRoot.cpp (the first screen and
// the root by name), CVXAppDelegateAutoLogin.cpp, CVXAppDelegateKeepAlive.cpp
// (the background) and CVXAppDelegateAlerts.cpp (alerts and local
// notifications); CVXAppDelegate.cpp keeps the launch, the activation, the
// termination and the event subscriptions.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXStatusInfo.h"
#include "platform/dispatch/Timer.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "ui/shell/CVXAppLogin.h"
#include "ui/shell/CVXAppRoot.h"
#include "ui/shell/CVXScreenEvents.h"

class CorvexManager;
class CVXConversation;
class CVXSynchronizableObject;
class CVXMainTabBarController;
class CVXCheckNetwork;
class CVXAppError;
class CVXAppToast;
class CVXBackgroudHeartBeat;

inline constexpr const char* kCVXHideMaskViewsNotification = "note.hide.maskviews";
inline constexpr const char* kCVXKeyGuide = "KEY_GUIDE";

// What the application setting says, as the start-up reads it.
struct CVXAppSetting {
    std::string preferredSSID;
    bool canImageSent = false;
    bool hasUpdate = false;
    std::string updateVersion;
    bool updateForce = false;
    std::string updateSummary;
    std::string updateUrl;
};

// What a conversation's change needs for its alert.
struct CVXConversationAlert {
    std::string name;                 // the target's display name
    std::string lastMessage;          // the last message's text
    std::string targetDescription;    // the target's text form
    std::string conversationPointer;  // the conversation's "%p" text
    bool notifyMessage = true;
    bool withSound = true;
    bool withVibrate = false;
    bool activated = false;  // its chat is open
};

class CVXScheduleItem;

class CVXAppDelegate : public platform::uikit::ApplicationDelegate,
                       public CVXAppRoot,
                       public std::enable_shared_from_this<CVXAppDelegate> {
public:
    using ControllerPtr = std::shared_ptr<platform::uikit::ViewController>;
    using SettingSource = std::function<void(std::function<void(const CVXAppSetting&)>)>;

    // The container defaults to the process's shared one; the login and the
    // setting to what that container offers.
    explicit CVXAppDelegate(std::shared_ptr<CorvexManager> container = nullptr,
                            std::shared_ptr<CVXAppLogin> login = nullptr,
                            SettingSource settings = nullptr);
    ~CVXAppDelegate() override;

    // The shared application's delegate when it is one of ours; null otherwise.
    static std::shared_ptr<CVXAppDelegate> shared();

    // Switches the window's root screen: "WELCOME" (guide), "LOGIN" (login
    // flow, popped to its first screen), "PRELOGIN" or "LOGOUT" (pre-login
    // screen), any other text new main tabs; or the given screen itself.
    // False, and nothing changes, for a null screen or a screen that is not
    // part of the build (logged).
    bool setRootViewController(const std::string& name) override;
    bool setRootViewController(const ControllerPtr& controller) override;

    // A new screen of the class registered under the name; null, with an
    // error in the log, when no such screen class is registered.
    static ControllerPtr screenOfClass(const std::string& className);

    // Read by the event deliveries: set by the in-call screen while its call rings or runs.
    bool isBellAtCalling() const { return bellAtCalling_.load(); }
    void setIsBellAtCalling(bool b) { bellAtCalling_.store(b); }
    bool bAllowImage() const { return allowImage_; }
    void setBAllowImage(bool b) { allowImage_ = b; }
    // The ship's Wi-Fi name from the application setting; empty while the
    // application is not active or the setting was not read.
    std::string preferredSSID() const override { return preferredSSID_; }
    void setPreferredSSID(std::string ssid) { preferredSSID_ = std::move(ssid); }

    const std::shared_ptr<platform::uikit::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<platform::uikit::Window> w) { window_ = std::move(w); }
    std::shared_ptr<CVXCheckNetwork> checkNetWorkObj() const override { return checkNetWorkObj_; }
    void setCheckNetWorkObj(std::shared_ptr<CVXCheckNetwork> c) { checkNetWorkObj_ = std::move(c); }
    bool isDetecting() const { return detecting_; }
    const std::shared_ptr<platform::uikit::NavigationController>& loginViewController() const {
        return loginViewController_;
    }
    const ControllerPtr& fillInfoController() const { return fillInfoController_; }
    const std::shared_ptr<CVXMainTabBarController>& tabController() const { return tabController_; }
    const ControllerPtr& preLoginController() const { return preLoginController_; }
    const std::shared_ptr<CVXAppError>& appError() const { return appError_; }
    const std::shared_ptr<CVXAppToast>& appToast() const { return appToast_; }
    const std::shared_ptr<CVXBackgroudHeartBeat>& heartBeat() const { return heartBeat_; }

    // The application's life.
    bool didFinishLaunchingWithOptions(platform::uikit::Application& app,
                                       const CVXValue& options) override;
    void applicationDidBecomeActive(platform::uikit::Application& app) override;
    void applicationWillResignActive(platform::uikit::Application& app) override;
    void applicationDidEnterBackground(platform::uikit::Application& app) override;
    void applicationWillEnterForeground(platform::uikit::Application& app) override;
    void applicationWillTerminate(platform::uikit::Application& app) override;
    void didReceiveLocalNotification(platform::uikit::Application& app,
                                     const platform::uikit::LocalNotification& note) override;

    // The profiles the keep-alive handler refreshes: the friends' and the
    // public accounts', in that order; by default the container's friend and
    // public-account modules give them.
    using KeepAliveObjects = std::function<std::vector<std::shared_ptr<CVXSynchronizableObject>>()>;
    void setKeepAliveObjects(KeepAliveObjects source) { keepAliveObjects_ = std::move(source); }
    // What the keep-alive handler does each time the platform runs it.
    void p_keepAlive(platform::uikit::ApplicationState state);

    // Reads the application setting and acts on it (Wi-Fi check, pictures, update).
    void checkApp();
    // The 60 s timer's action: restarts the silent sound when little
    // background time is left.
    void tik();

    // Application-wide notices, as class operations.
    static void registerUserNotificationPermission();
    static void cancelAllConversationNotifications();
    static uint32_t notifySystemSoundID();
    static void alertForUpdateInfo(const CVXAppSetting& setting);
    static bool isUpdateAlertShowing();
    static void alertForSpecialEvent(const CVXValue& broadcast);
    static void alertForLoginConflict();
    // A schedule reminder opened: in the foreground an alert, from the
    // background the schedule list. A missing item gives the bare alert.
    static void alertForSchedule(const std::shared_ptr<CVXScheduleItem>& item, bool foreground);
    static void alertForScheduleInForeground(const std::shared_ptr<CVXScheduleItem>& item);
    static void alertForScheduleInBackground(const std::shared_ptr<CVXScheduleItem>& item);
    // The alert of a changed conversation; runs on the delivering thread.
    void alertForConversation(const CVXConversationAlert& conversation);

private:
    void p_askForTheAddressBook();
    static std::vector<std::shared_ptr<CVXSynchronizableObject>> p_profilesToRefresh(
        const std::shared_ptr<CorvexManager>& container);
    void p_myInit();
    void p_performAutoLogin();
    void p_reAddNoWifiView();
    void p_subscribleEvents();
    void p_unsubscribleEvents();
    void p_installKeepAliveTasksForApplication(platform::uikit::Application& app);
    void p_beginBackgroundTask();
    void p_endBackgroundTasks();
    void p_applySetting(const CVXAppSetting& setting);
    // What the alert of a changed conversation needs, read from it and its
    // notify settings; on the delivering thread.
    CVXConversationAlert p_conversationAlert(const CVXConversation& conversation) const;

    std::shared_ptr<CorvexManager> container_;
    std::shared_ptr<CVXAppLogin> login_;
    SettingSource settings_;
    std::atomic<bool> bellAtCalling_{false};
    std::shared_ptr<platform::uikit::Window> window_;
    std::shared_ptr<CVXCheckNetwork> checkNetWorkObj_;
    bool detecting_ = false;
    std::shared_ptr<platform::uikit::NavigationController> loginViewController_;
    ControllerPtr fillInfoController_;
    std::shared_ptr<CVXMainTabBarController> tabController_;
    ControllerPtr preLoginController_;
    std::string preferredSSID_;
    bool allowImage_ = false;
    std::shared_ptr<CVXBackgroudHeartBeat> heartBeat_;
    std::shared_ptr<CVXAppError> appError_;
    std::shared_ptr<CVXAppToast> appToast_;
    CVXEventSubscriptions events_;
    std::shared_ptr<platform::dispatch::Timer> tikTimer_;
    std::vector<platform::uikit::Application::BackgroundTaskIdentifier> backgroundTasks_;
    KeepAliveObjects keepAliveObjects_;
};
