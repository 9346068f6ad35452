/*
 * Runs the application from launch to termination around the module container. Launch fills in
 * missing collaborators, sets up the container, subscribes to its events and starts the 60 s
 * timer. Each activation then reads the setting, which replaces the Wi-Fi checker and may offer an
 * update; resigning active stops the detection and clears the Wi-Fi name. Events and settings may
 * arrive on other threads, so work on screens and on this object's settings is queued to the main
 * queue, with the delegate held weakly.
 */
#include "ui/shell/CVXAppDelegate.h"

#include <chrono>
#include <optional>

#include "channels/sip/SIPSession.h"
#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"
#include "core/CorvexManager.h"
#include "messaging/conversations/CVXConversation.h"
#include "platform/device/AddressBook.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/DisplayText.h"
#include "platform/log/Log.h"
#include "ui/shell/CVXAppError.h"
#include "ui/shell/CVXCallScreen.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXRememberedLogin.h"
#include "ui/shell/CVXScreenHelpers.h"

using namespace platform::uikit;
using platform::foundation::NotificationCenter;

// Null arguments are accepted here; didFinishLaunchingWithOptions puts the defaults in their
// place.
CVXAppDelegate::CVXAppDelegate(std::shared_ptr<CorvexManager> container,
                               std::shared_ptr<CVXAppLogin> login, SettingSource settings)
    : container_(std::move(container)), login_(std::move(login)), settings_(std::move(settings)) {}

// Repeats part of applicationWillTerminate, which may not have run. After a normal termination
// both steps happen twice, so they must bear being repeated.
CVXAppDelegate::~CVXAppDelegate() {
    p_unsubscribleEvents();
    if (tikTimer_) {
        tikTimer_->cancel();
    }
}

void CVXAppDelegate::p_askForTheAddressBook() {
    // The cards hold other people's numbers: the person is asked (once; the
    // answer is remembered) before anything is read or sent.
    platform::device::AddressBook::setAsker([](std::function<void(bool)> answer) {
        platform::dispatch::mainQueue()->async([answer] {
            auto alert =
                AlertView::create("", platform::foundation::localizedString("STR_ADDRESS_BOOK_ASK"),
                                  {}, "不允许", {"好"});
            // Index 0 is the cancel button "不允许" and 1 is "好", so only "好" answers true. Adding a
            // button or changing the order changes this test.
            alert->setHandler([answer](AlertView&, long index) { answer(index == 1); });
            alert->show();
        });
    });
}

std::shared_ptr<CVXAppDelegate> CVXAppDelegate::shared() {
    return std::dynamic_pointer_cast<CVXAppDelegate>(Application::sharedApplication().delegate());
}

bool CVXAppDelegate::didFinishLaunchingWithOptions(Application& app, const CVXValue&) {
    // A logout forgets the remembered password even when the login screen
    // was never shown (an automatic login).
    cvxaccount::observeLogout();
    // The container comes first because the default login and the default setting source below are
    // both built from it.
    if (!container_) {
        container_ = CorvexManager::sharedInstance();
    }
    if (!login_) {
        login_ = CVXContainerLogin(container_);
    }
    if (!settings_) {
        // Held weakly, so the stored setting source does not keep the container alive by itself.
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
                        // `done` is not called, so p_applySetting does not run and the present
                        // checker and picture permission stay. Both properties must be null for
                        // this: a body with hasUpdate alone still counts as a setting.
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
    // The asker is installed before the container's setUp() below, so an address book request made
    // during set-up already finds it.
    p_askForTheAddressBook();
    cancelAllConversationNotifications();
    app.setStatusBarStyle(2);
    // A container that is already set up is left as it is. A failed set-up is only logged: the
    // launch goes on and still returns true.
    if (!container_->isSetupped() && !container_->setUp()) {
        platform::log::error(platform::log::App, "the module container did not set up");
    }
    p_subscribleEvents();
    p_installKeepAliveTasksForApplication(app);
    p_myInit();
    // The delegate owns the timer and the timer its block, so a strong pointer in the block would
    // keep all three alive.
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    tikTimer_ = platform::dispatch::Timer::create(platform::dispatch::mainQueue(),
                                                  std::chrono::seconds(60), [weak] {
                                                      if (auto self = weak.lock()) {
                                                          self->tik();
                                                      }
                                                  });
    tikTimer_->start();
    // Makes the first pass at launch itself, without waiting for the timer.
    tik();
    // Starting values until a setting arrives: a checker without a Wi-Fi name, and no pictures
    // allowed. checkApp(), called on activation, leads to the real ones.
    checkNetWorkObj_ = CVXCheckNetwork::create(std::string());
    preferredSSID_.clear();
    allowImage_ = false;
    appError_ = CVXAppError::create();
    appToast_ = CVXAppToast::create();
    return true;
}

void CVXAppDelegate::applicationDidBecomeActive(Application&) {
    checkApp();
}

void CVXAppDelegate::checkApp() {
    if (!settings_) {
        return;
    }
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    settings_([weak](const CVXAppSetting& setting) {
        // The source may answer on another thread, and the setting is a reference good only during
        // the call, so a copy travels to the main queue.
        platform::dispatch::mainQueue()->async([weak, setting] {
            if (auto self = weak.lock()) {
                self->p_applySetting(setting);
            }
        });
    });
}

void CVXAppDelegate::p_applySetting(const CVXAppSetting& setting) {
    preferredSSID_ = setting.preferredSSID;
    // The old checker is stopped before its pointer is replaced; afterwards this object could no
    // longer reach it to end its detection.
    if (checkNetWorkObj_) {
        checkNetWorkObj_->stopDetect();
    }
    checkNetWorkObj_ = CVXCheckNetwork::create(preferredSSID_);
    checkNetWorkObj_->detectWifiOnce();
    allowImage_ = setting.canImageSent;
    // Weak, so that a checker replaced by a newer setting before the block runs is not kept alive
    // just for this alert.
    std::weak_ptr<CVXCheckNetwork> checker = checkNetWorkObj_;
    // Queued after the first check's own work, so it sees the banner as that check left it.
    platform::dispatch::mainQueue()->async([checker, setting] {
        auto c = checker.lock();
        // The update is offered only while the no-Wi-Fi view is hidden; if that view is showing,
        // this setting's alert is skipped, not put off.
        if (c && c->isNoWifiViewHidden() && setting.hasUpdate) {
            alertForUpdateInfo(setting);
        }
    });
    // Keeps whether continuous detection started, which applicationWillResignActive tests before
    // stopping it.
    detecting_ = checkNetWorkObj_->detectWifi();
}

void CVXAppDelegate::applicationWillResignActive(Application&) {
    if (detecting_ && checkNetWorkObj_) {
        checkNetWorkObj_->stopDetect();
    }
    // Cleared in either case. The checker object itself stays until the next setting replaces it.
    detecting_ = false;
    preferredSSID_.clear();
}

// The timer and the background tasks end before the container is torn down, so no tick comes in
// halfway. The subscriptions go last and still stand while tearDown() runs.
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

void CVXAppDelegate::p_subscribleEvents() {
    // Puts each subscription into events_, which is what lets p_unsubscribleEvents cancel them
    // together. The lambda is used only inside this function, so capturing `this` is enough.
    auto subscribe = [this](const char* event, CVXEventBlock block) {
        events_.subscribe(event, std::move(block));
    };
    subscribe(CVXEvent::CallIncoming, [](const std::string&, const CVXValue& argument) {
        // The name is read here; the application object is the main queue's.
        std::string name;
        // An object of another type casts to null and leaves `target` empty. Then no call screen
        // is presented, but the masks are still hidden and a background notification still goes
        // out, with an empty name.
        auto caller = std::dynamic_pointer_cast<CVXTargetObject>(argument["target"].object());
        std::optional<CVXInteractionTarget> target;
        if (caller) {
            target = caller->target();
        }
        if (auto descriptor = target ? target->descriptor() : nullptr) {
            name = descriptor->name().value_or("");
        }
        auto session = std::dynamic_pointer_cast<SIPSession>(argument["session"].object());
        platform::dispatch::mainQueue()->async([name, target, session] {
            NotificationCenter::defaultCenter().post(kCVXHideMaskViewsNotification);
            // Needs both a screen to present on and a target. The session is passed on even if its
            // cast gave null.
            if (auto* top = c_topPresentedViewController(); top && target) {
                CVXPresentCallSession(*top, *target, session, true);
            }
            auto& app = Application::sharedApplication();
            // Tested separately from the presentation above, so in the background the call screen
            // and the notification can both appear.
            if (app.applicationState() == ApplicationState::Background) {
                LocalNotification n;
                n.alertBody = platform::graphics::isolatedName(name) + "呼叫您进行语音通话";
                n.repeatInterval = 0;
                n.hasAction = false;
                app.presentLocalNotificationNow(n);
            }
        });
    });
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    subscribe(CVXEvent::ConversationChanged, [weak](const std::string&, const CVXValue& argument) {
        auto type = argument["type"].toString();
        // Other kinds of change are dropped before the conversation is looked at, so they raise no
        // alert.
        if (type != "inserted" && type != "updated") {
            return;
        }
        auto conversation =
            std::dynamic_pointer_cast<CVXConversation>(argument["conversation"].object());
        auto self = weak.lock();
        if (conversation && self) {
            // Runs on the delivering thread, unlike the other handlers, which queue their work;
            // neither of these two calls may assume the main queue.
            self->alertForConversation(self->p_conversationAlert(*conversation));
        }
    });
    subscribe(CVXEvent::SpecialEventArrived, [](const std::string&, const CVXValue& argument) {
        // The argument is captured by value, because the block runs after the delivery has
        // returned.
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
    // Drops the four subscriptions at once. Termination and the destructor both come through here.
    events_.cancel();
}
