#include "ui/shell/CVXAppDelegate.h"

#include <chrono>
#include <cstdio>

#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXNotificationNames.h"
#include "core/CVXSynchronizableObject.h"
#include "core/CorvexManager.h"
#include "messaging/conversations/CVXConversation.h"
#include "messaging/settings/CVXNotifySetting.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/publics/CVXPublicManager.h"
#include "platform/device/SystemSound.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXAppError.h"
#include "ui/shell/CVXBackgroudHeartBeat.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXRememberedLogin.h"
#include "ui/shell/CVXScreenHelpers.h"

using namespace platform::uikit;
using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;

namespace {

// The container's authorization module as the start-up uses it.
class ContainerLogin : public CVXAppLogin {
public:
    explicit ContainerLogin(std::shared_ptr<CorvexManager> container)
        : container_(std::move(container)) {}
    bool wasAuthorized() override {
        auto auth = manager();
        return auth && auth->wasAuthorized();
    }
    bool isLoggedIn() override {
        auto auth = manager();
        return auth && auth->currentIdentifier() != nullptr;
    }
    void authorize(std::function<void(const CVXStatusInfo&)> finish) override {
        auto auth = manager();
        if (!auth) {
            finish(CVXStatusInfo::failedWithInfo("no authorization module"));
            return;
        }
        auth->authorizeWithCallback([finish = std::move(finish)](const CVXStatusInfo& status,
                                                                 const auto&) { finish(status); });
    }
    void unauthorize() override {
        if (auto auth = manager()) {
            auth->unauthorizeWithCallback(nullptr);
        }
    }
    void reauthorize() override {
        if (auto auth = manager()) {
            auth->reauthorizeWithCallback(nullptr);
        }
    }

private:
    std::shared_ptr<CVXAuthorizationManager> manager() const {
        return container_ ? container_->authorizationManager<CVXAuthorizationManager>() : nullptr;
    }
    std::shared_ptr<CorvexManager> container_;
};

// The update alert shows at most once at a time in the process.
std::atomic<bool> gUpdateAlertShowing{false};

std::string formatted(const std::string& pattern, const std::string& value) {
    auto at = pattern.find("%@");
    return at == std::string::npos ? pattern
                                   : pattern.substr(0, at) + value + pattern.substr(at + 2);
}

void presentOnTop(const std::shared_ptr<ViewController>& alert) {
    if (auto* top = c_topPresentedViewController()) {
        top->presentViewController(alert, true);
    }
}

}  // namespace

std::shared_ptr<CVXAppRoot> CVXAppRoot::shared() {
    return std::dynamic_pointer_cast<CVXAppRoot>(Application::sharedApplication().delegate());
}

CVXAppDelegate::CVXAppDelegate(std::shared_ptr<CorvexManager> container,
                               std::shared_ptr<CVXAppLogin> login, SettingSource settings)
    : container_(std::move(container)), login_(std::move(login)), settings_(std::move(settings)) {}

CVXAppDelegate::~CVXAppDelegate() {
    p_unsubscribleEvents();
    if (tikTimer_) {
        tikTimer_->cancel();
    }
}

std::shared_ptr<CVXAppDelegate> CVXAppDelegate::shared() {
    return std::dynamic_pointer_cast<CVXAppDelegate>(Application::sharedApplication().delegate());
}

// ---- Root screens ----

CVXAppDelegate::ControllerPtr CVXAppDelegate::screenOfClass(const std::string& className) {
    if (const auto* info = ClassRegistry::classFromString(className); info && info->make) {
        if (auto screen = std::dynamic_pointer_cast<ViewController>(info->make())) {
            return screen;
        }
    }
    // Every screen the root switches to is part of the application: a
    // missing one is a fault of the build, not a screen still to come.
    platform::log::error(platform::log::App, "no screen class named \"" + className + "\"");
    return nullptr;
}

bool CVXAppDelegate::setRootViewController(const std::string& name) {
    tabController_ = nullptr;
    ControllerPtr root;
    if (name == "WELCOME") {
        root = screenOfClass("CVXWelcomeViewController");
    } else if (name == "LOGIN") {
        if (!loginViewController_) {
            // The storyboard logs a missing scene; nothing switches then.
            auto board = Storyboard::storyboardWithName("Login");
            auto nav = board ? std::dynamic_pointer_cast<NavigationController>(
                                   board->instantiateViewControllerWithIdentifier(
                                       "loginNavigationController"))
                             : nullptr;
            if (!nav) {
                return false;
            }
            fillInfoController_ =
                board->instantiateViewControllerWithIdentifier("CVXFillInfoViewController");
            loginViewController_ = nav;
        }
        loginViewController_->popToRootViewControllerAnimated(false);
        root = loginViewController_;
    } else if (name == "PRELOGIN" || name == "LOGOUT") {
        if (!preLoginController_) {
            preLoginController_ = screenOfClass("CVXPreLoginViewController");
        }
        root = preLoginController_;
    } else {
        auto board = Storyboard::storyboardWithName("Main");
        auto tabs =
            board ? std::dynamic_pointer_cast<CVXMainTabBarController>(
                        board->instantiateViewControllerWithIdentifier("CVXMainTabBarController"))
                  : nullptr;
        if (!tabs) {
            tabs = std::make_shared<CVXMainTabBarController>();
        }
        tabController_ = tabs;
        root = tabs;
    }
    return setRootViewController(root);
}

bool CVXAppDelegate::setRootViewController(const ControllerPtr& controller) {
    if (!controller) {
        return false;
    }
    if (window_) {
        window_->setRootViewController(controller);
    } else {
        platform::log::warn(platform::log::App, "no window to show the root screen on");
    }
    p_reAddNoWifiView();
    return true;
}

void CVXAppDelegate::p_reAddNoWifiView() {
    if (checkNetWorkObj_) {
        checkNetWorkObj_->reAddNoWifiView();
    }
}

// ---- Launch and the first screen ----

bool CVXAppDelegate::didFinishLaunchingWithOptions(Application& app, const CVXValue&) {
    // A logout forgets the remembered password even when the login screen
    // was never shown (an automatic login).
    cvxaccount::observeLogout();
    if (!container_) {
        container_ = CorvexManager::sharedInstance();
    }
    if (!login_) {
        login_ = std::make_shared<ContainerLogin>(container_);
    }
    if (!settings_) {
        std::weak_ptr<CorvexManager> weak = container_;
        settings_ = [weak](std::function<void(const CVXAppSetting&)> done) {
            auto container = weak.lock();
            if (!container) {
                return;
            }
            container->getAppSettingWithCallback(
                [done = std::move(done)](const std::shared_ptr<CVXExpandoObject>& body) {
                    // An unreadable manifest gives an empty body: nothing arrived.
                    if (!body || (body->property("preferredSSID").isNull() &&
                                  body->property("hasUpdate").isNull())) {
                        return;
                    }
                    CVXAppSetting s;
                    s.preferredSSID = body->property("preferredSSID").toString();
                    s.canImageSent = body->property("canImageSent").toBool();
                    s.hasUpdate = body->property("hasUpdate").toBool();
                    s.updateVersion = body->property("updateVersion").toString();
                    s.updateForce = body->property("updateForce").toBool();
                    s.updateSummary = body->property("updateSummary").toString();
                    s.updateUrl = body->property("updateUrl").toString();
                    done(s);
                });
        };
    }
    UINavigationControllerAppearanceLoad();
    registerUserNotificationPermission();
    cancelAllConversationNotifications();
    app.setStatusBarStyle(2);
    if (!container_->isSetupped() && !container_->setUp()) {
        platform::log::error(platform::log::App, "the module container did not set up");
    }
    p_subscribleEvents();
    p_installKeepAliveTasksForApplication(app);
    p_myInit();
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    tikTimer_ = platform::dispatch::Timer::create(platform::dispatch::mainQueue(),
                                                  std::chrono::seconds(60), [weak] {
                                                      if (auto self = weak.lock()) {
                                                          self->tik();
                                                      }
                                                  });
    tikTimer_->start();
    tik();
    checkNetWorkObj_ = CVXCheckNetwork::create(std::string());
    preferredSSID_.clear();
    allowImage_ = false;
    appError_ = CVXAppError::create();
    appToast_ = CVXAppToast::create();
    return true;
}

void CVXAppDelegate::p_myInit() {
    window_ = Window::create(Screen::mainScreen().bounds());
    window_->makeKeyAndVisible();
    window_->setRootViewController(std::make_shared<ViewController>());
    auto& defaults = platform::foundation::UserDefaults::standard();
    if (defaults.boolForKey(kCVXKeyGuide)) {
        if (login_->wasAuthorized()) {
            p_performAutoLogin();
        } else {
            setRootViewController("PRELOGIN");
        }
    } else {
        // Stored before the guide is seen: a guide left unfinished is not shown again.
        defaults.setObject(kCVXKeyGuide, true);
        setRootViewController("WELCOME");
    }
}

void CVXAppDelegate::p_performAutoLogin() {
    if (!login_->wasAuthorized() || login_->isLoggedIn()) {
        return;
    }
    auto overlay = c_progressShowWindow();
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    login_->authorize([weak, overlay](const CVXStatusInfo& status) {
        platform::dispatch::mainQueue()->async([weak, overlay, status] {
            if (overlay) {
                overlay->removeFromSuperview();
            }
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // A success that asks for the profile to be completed counts as a
            // failure here: the login screens handle that case.
            if (status.isError() || status.errorCode() != 0) {
                if (self->login_->isLoggedIn()) {
                    self->login_->unauthorize();
                }
                self->setRootViewController("PRELOGIN");
            } else {
                self->setRootViewController("MAIN");
            }
        });
    });
}

// ---- Activation and the update ----

void CVXAppDelegate::applicationDidBecomeActive(Application&) {
    checkApp();
}

void CVXAppDelegate::checkApp() {
    if (!settings_) {
        return;
    }
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    settings_([weak](const CVXAppSetting& setting) {
        platform::dispatch::mainQueue()->async([weak, setting] {
            if (auto self = weak.lock()) {
                self->p_applySetting(setting);
            }
        });
    });
}

void CVXAppDelegate::p_applySetting(const CVXAppSetting& setting) {
    preferredSSID_ = setting.preferredSSID;
    if (checkNetWorkObj_) {
        checkNetWorkObj_->stopDetect();
    }
    checkNetWorkObj_ = CVXCheckNetwork::create(preferredSSID_);
    checkNetWorkObj_->detectWifiOnce();
    allowImage_ = setting.canImageSent;
    std::weak_ptr<CVXCheckNetwork> checker = checkNetWorkObj_;
    // Queued after the first check's own work, so it sees the banner as that check left it.
    platform::dispatch::mainQueue()->async([checker, setting] {
        auto c = checker.lock();
        if (c && c->isNoWifiViewHidden() && setting.hasUpdate) {
            alertForUpdateInfo(setting);
        }
    });
    detecting_ = checkNetWorkObj_->detectWifi();
}

bool CVXAppDelegate::isUpdateAlertShowing() {
    return gUpdateAlertShowing.load();
}

void CVXAppDelegate::alertForUpdateInfo(const CVXAppSetting& setting) {
    if (gUpdateAlertShowing.load()) {
        return;
    }
    std::string message = localizedString("STR_USER_APPLY_UPDATE");
    if (setting.updateForce && !setting.updateSummary.empty()) {
        message = setting.updateSummary;
    }
    auto alert = AlertController::alertControllerWithTitle(
        formatted("发现新版本 %@", setting.updateVersion), message, AlertControllerStyle::Alert);
    if (!setting.updateForce) {
        alert->addAction(AlertAction::actionWithTitle(localizedString("STR_USER_HOLDON"),
                                                      AlertActionStyle::Cancel,
                                                      [](auto&) { gUpdateAlertShowing = false; }));
    }
    // The address goes to the desktop's URL handler only; nothing is fetched or run here.
    std::string url = setting.updateUrl;
    alert->addAction(AlertAction::actionWithTitle(localizedString("STR_USER_ONCE_UPDATE"),
                                                  AlertActionStyle::Default, [url](auto&) {
                                                      Application::sharedApplication().openURL(url);
                                                      gUpdateAlertShowing = false;
                                                  }));
    presentOnTop(alert);
    gUpdateAlertShowing = true;
}

void CVXAppDelegate::applicationWillResignActive(Application&) {
    if (detecting_ && checkNetWorkObj_) {
        checkNetWorkObj_->stopDetect();
    }
    detecting_ = false;
    preferredSSID_.clear();
}

// ---- Background ----

void CVXAppDelegate::applicationDidEnterBackground(Application&) {
    p_beginBackgroundTask();
}

void CVXAppDelegate::applicationWillEnterForeground(Application&) {
    cancelAllConversationNotifications();
    // Every task begun for the background ends once the application is back.
    p_endBackgroundTasks();
}

void CVXAppDelegate::p_beginBackgroundTask() {
    auto& app = Application::sharedApplication();
    auto id = app.beginBackgroundTaskWithExpirationHandler(nullptr);
    if (id != Application::BackgroundTaskInvalid) {
        backgroundTasks_.push_back(id);
    }
}

void CVXAppDelegate::p_endBackgroundTasks() {
    auto& app = Application::sharedApplication();
    for (auto id : std::exchange(backgroundTasks_, {})) {
        app.endBackgroundTask(id);
    }
}

void CVXAppDelegate::applicationWillTerminate(Application&) {
    if (tikTimer_) {
        tikTimer_->cancel();
    }
    p_endBackgroundTasks();
    if (container_) {
        container_->tearDown();
    }
    p_unsubscribleEvents();
}

void CVXAppDelegate::tik() {
    auto& app = Application::sharedApplication();
    if (app.backgroundTimeRemaining() >= 61.0) {
        return;
    }
    if (!heartBeat_) {
        heartBeat_ = std::make_shared<CVXBackgroudHeartBeat>();
    }
    heartBeat_->stopHeartBeatLoop();
    heartBeat_->startBackgroundHeartBeat();
    p_beginBackgroundTask();
}

void CVXAppDelegate::p_installKeepAliveTasksForApplication(Application& app) {
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    app.setKeepAliveTimeout(600, [weak] {
        if (auto self = weak.lock()) {
            self->p_keepAlive(Application::sharedApplication().applicationState());
        }
    });
}

std::vector<std::shared_ptr<CVXSynchronizableObject>> CVXAppDelegate::p_profilesToRefresh(
    const std::shared_ptr<CorvexManager>& container) {
    std::vector<std::shared_ptr<CVXSynchronizableObject>> profiles;
    if (!container) {
        return profiles;
    }
    if (auto friends = container->friendManager()) {
        for (const auto& f : friends->friends()) {
            if (auto info = f ? f->info() : nullptr) {
                profiles.push_back(info);
            }
        }
    }
    if (auto publics = container->publicManager()) {
        for (const auto& account : publics->publics()) {
            if (auto info = account ? account->info() : nullptr) {
                profiles.push_back(info);
            }
        }
    }
    return profiles;
}

void CVXAppDelegate::p_keepAlive(ApplicationState state) {
    if (state == ApplicationState::Inactive) {
        return;
    }
    auto objects = keepAliveObjects_ ? keepAliveObjects_() : p_profilesToRefresh(container_);
    for (const auto& object : objects) {
        if (!object) {
            continue;
        }
        if (state == ApplicationState::Background) {
            object->immediateSynchronize();
        } else {
            object->synchronize();
        }
    }
}

// ---- Events ----

void CVXAppDelegate::p_subscribleEvents() {
    auto bus = CVXEventBus::sharedInstance();
    auto subscribe = [&](const char* event, CVXEventBlock block) {
        if (auto setter = bus->subscribeEvent(event, std::move(block))) {
            CVXEventToken token = 0;
            setter->setToken()(&token);
            eventTokens_.push_back(token);
        }
    };
    subscribe(CVXEvent::CallIncoming, [](const std::string&, const CVXValue& argument) {
        // The name is read here; the application object is the main queue's.
        std::string name;
        auto caller = std::dynamic_pointer_cast<CVXTargetObject>(argument["target"].object());
        if (auto descriptor = caller ? caller->target().descriptor() : nullptr) {
            name = descriptor->name().value_or("");
        }
        platform::dispatch::mainQueue()->async([name] {
            NotificationCenter::defaultCenter().post(kCVXHideMaskViewsNotification);
            // The in-call screen presents itself from the top screen once it
            // is part of the application.
            auto& app = Application::sharedApplication();
            if (app.applicationState() == ApplicationState::Background) {
                LocalNotification n;
                n.alertBody = name + "呼叫您进行语音通话";
                n.repeatInterval = 0;
                n.hasAction = false;
                app.presentLocalNotificationNow(n);
            }
        });
    });
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    subscribe(CVXEvent::ConversationChanged, [weak](const std::string&, const CVXValue& argument) {
        auto type = argument["type"].toString();
        if (type != "inserted" && type != "updated") {
            return;
        }
        auto conversation =
            std::dynamic_pointer_cast<CVXConversation>(argument["conversation"].object());
        auto self = weak.lock();
        if (conversation && self) {
            self->alertForConversation(self->p_conversationAlert(*conversation));
        }
    });
    subscribe(CVXEvent::SpecialEventArrived, [](const std::string&, const CVXValue& argument) {
        platform::dispatch::mainQueue()->async([argument] { alertForSpecialEvent(argument); });
    });
    subscribe(CVXEvent::LoginConflict, [](const std::string&, const CVXValue&) {
        platform::dispatch::mainQueue()->async([] {
            alertForLoginConflict();
            NotificationCenter::defaultCenter().post(kCVXHideMaskViewsNotification);
        });
    });
}

void CVXAppDelegate::p_unsubscribleEvents() {
    auto bus = CVXEventBus::sharedInstance();
    for (auto token : std::exchange(eventTokens_, {})) {
        bus->unsubscribeForToken(token);
    }
}

// ---- Notices and local notifications ----

void CVXAppDelegate::registerUserNotificationPermission() {
    Application::sharedApplication().registerUserNotificationSettings(7);
}

void CVXAppDelegate::cancelAllConversationNotifications() {
    auto& app = Application::sharedApplication();
    app.setApplicationIconBadgeNumber(0);
    std::vector<uint64_t> conversations;
    for (const auto& n : app.scheduledLocalNotifications()) {
        if (n.userInfo["type"].toString() == "conversation") {
            conversations.push_back(n.identifier);
        }
    }
    for (auto id : conversations) {
        app.cancelLocalNotification(id);
    }
}

uint32_t CVXAppDelegate::notifySystemSoundID() {
    static const uint32_t sound = [] {
        platform::device::SystemSoundID id = 0;
        auto path = platform::foundation::pathForResource("alert", "caf");
        platform::device::SystemSounds::create(path ? *path : "alert.caf", &id);
        return uint32_t(id);
    }();
    return sound;
}

void CVXAppDelegate::alertForSpecialEvent(const CVXValue& broadcast) {
    // The event is the broadcast object itself; its texts are its fields.
    auto event = broadcast.object<CVXExpandoObject>();
    std::string title = event ? event->objectForKeyedSubscript("EVENTTITLE").toString() : "";
    std::string text = event ? event->objectForKeyedSubscript("EVENTCONTENT").toString() : "";
    auto& app = Application::sharedApplication();
    if (app.applicationState() != ApplicationState::Active) {
        LocalNotification n;
        n.alertBody = title + ":" + text;
        n.repeatInterval = 0;
        n.hasAction = false;
        app.presentLocalNotificationNow(n);
    }
    AlertView::create(title, text, {}, "好")->show();
    platform::device::SystemSounds::play(notifySystemSoundID());
    platform::device::SystemSounds::play(platform::device::kSystemSoundID_Vibrate);
}

void CVXAppDelegate::alertForLoginConflict() {
    std::weak_ptr<CVXAppDelegate> weak = shared();
    auto exit = AlertAction::actionWithTitle(localizedString("STR_USER_EXIT"),
                                             AlertActionStyle::Cancel, [weak](auto&) {
                                                 if (auto self = weak.lock()) {
                                                     self->login_->unauthorize();
                                                 }
                                             });
    auto again = AlertAction::actionWithTitle(localizedString("STR_USER_RELOGIN"),
                                              AlertActionStyle::Default, [weak](auto&) {
                                                  if (auto self = weak.lock()) {
                                                      self->login_->reauthorize();
                                                  }
                                              });
    CVXValue::List actions{CVXValue(std::make_shared<CVXAppDialogAction>(exit)),
                           CVXValue(std::make_shared<CVXAppDialogAction>(again))};
    NotificationCenter::defaultCenter().post(
        kCVXAppDialogInfoNotification, {},
        CVXValue::map({{kCVXAppErrorKeyMessage, localizedString("STR_USER_KICK_LOGINOUT")},
                       {kCVXAppErrorKeyButtonTitle, CVXValue(std::move(actions))},
                       {kCVXAppErrorKeyPriority, 2}}));
}

CVXConversationAlert CVXAppDelegate::p_conversationAlert(
    const CVXConversation& conversation) const {
    CVXConversationAlert alert;
    const auto& target = conversation.target();
    if (auto descriptor = target.descriptor()) {
        alert.name = descriptor->name().value_or("");
    }
    if (auto info = conversation.info()) {
        alert.lastMessage = info->lastMessage();
    }
    alert.targetDescription = target.description();
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(&conversation));
    alert.conversationPointer = pointer;
    // The settings are read now, on the delivering thread: a change counts
    // from the next message on.
    CVXNotifySetting setting(target, container_);
    alert.notifyMessage = setting.shouldNotifyMessage();
    alert.withSound = setting.shouldNotifyWithSound();
    alert.withVibrate = setting.shouldNotifyWithVibrate();
    alert.activated = conversation.isActivated();
    return alert;
}

void CVXAppDelegate::alertForConversation(const CVXConversationAlert& c) {
    // The application object is the main queue's: the decision is made
    // here, the badge and the notice happen there, one delivery at a time,
    // so concurrent deliveries each count.
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    bool bell = isBellAtCalling();
    platform::dispatch::mainQueue()->async([weak, c, bell] {
        auto& app = Application::sharedApplication();
        if (app.applicationState() == ApplicationState::Background) {
            LocalNotification n;
            n.soundName = c.withSound && !bell ? LocalNotificationDefaultSoundName : "";
            n.repeatInterval = 0;
            n.alertAction = "查看";
            n.alertBody = c.name + ":" + c.lastMessage;
            n.hasAction = true;
            n.userInfo = CVXValue::map({{"type", "conversation"},
                                        {"identifier", c.targetDescription},
                                        {"conversation", c.conversationPointer}});
            app.setApplicationIconBadgeNumber(app.applicationIconBadgeNumber() + 1);
            app.presentLocalNotificationNow(n);
            return;
        }
        if (c.notifyMessage && !c.activated) {
            if (c.withSound) {
                platform::device::SystemSounds::play(notifySystemSoundID());
            }
            if (c.withVibrate) {
                platform::device::SystemSounds::play(platform::device::kSystemSoundID_Vibrate);
            }
        }
    });
}

void CVXAppDelegate::didReceiveLocalNotification(Application& app, const LocalNotification& note) {
    if (note.identifier != 0) {
        app.cancelLocalNotification(note.identifier);
    }
    if (!login_ || !login_->isLoggedIn()) {
        return;
    }
    auto type = note.userInfo["type"].toString();
    if (type == "conversation" && tabController_) {
        // An opaque text, matched against the conversations listed; never an address.
        tabController_->guideToConversationController(note.userInfo["conversation"].toString());
    }
}
