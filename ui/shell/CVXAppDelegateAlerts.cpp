// The alerts: the update, a special event, a login conflict, a changed
// conversation, and the local notifications they leave.
#include "ui/shell/CVXAppDelegate.h"

#include <atomic>
#include <cstdio>

#include "core/CVXDescriptor.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXNotificationNames.h"
#include "core/CorvexManager.h"
#include "messaging/conversations/CVXConversation.h"
#include "messaging/settings/CVXNotifySetting.h"
#include "modules/schedule/CVXScheduleManager.h"
#include "platform/device/SystemSound.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/DisplayText.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/AlertView.h"
#include "ui/shell/CVXAppError.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenHelpers.h"

using namespace platform::uikit;
using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;

namespace {

// A reminder this close to the start offers no "wait".
constexpr int64_t kScheduleWaitSeconds = 180;

// The update alert shows at most once at a time in the process.
std::atomic<bool> gUpdateAlertShowing{false};

// Only the first "%@" is replaced: the pattern "发现新版本 %@" with the value "2.1" gives "发现新版本 2.1".
// The placeholder is two bytes long, hence the +2, and the multibyte text around it is copied
// whole. A pattern without a placeholder comes back unchanged and the value is dropped.
std::string formatted(const std::string& pattern, const std::string& value) {
    auto at = pattern.find("%@");
    return at == std::string::npos ? pattern
                                   : pattern.substr(0, at) + value + pattern.substr(at + 2);
}

// The alert goes over whatever screen is topmost at this moment. With no screen at all nothing is
// presented, and the caller gets no sign of it.
void presentOnTop(const std::shared_ptr<ViewController>& alert) {
    if (auto* top = c_topPresentedViewController()) {
        top->presentViewController(alert, true);
    }
}

}  // namespace

bool CVXAppDelegate::isUpdateAlertShowing() {
    return gUpdateAlertShowing.load();
}

// An optional update offers two buttons, a forced one just the update button. Each handler lowers
// gUpdateAlertShowing, because the check at the top turns calls away while it is up; a button
// added here has to lower it too, or no further update alert appears after that button is used.
void CVXAppDelegate::alertForUpdateInfo(const CVXAppSetting& setting) {
    if (gUpdateAlertShowing.load()) {
        return;
    }
    std::string message = localizedString("STR_USER_APPLY_UPDATE");
    // The server's summary replaces the standard text only when the update is forced and the
    // summary is not empty. An optional update keeps the localized text even if a summary came
    // with it.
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
    // The handler holds its own copy of the address, since it runs when the user taps, and the
    // setting passed by reference may be gone by then.
    alert->addAction(AlertAction::actionWithTitle(localizedString("STR_USER_ONCE_UPDATE"),
                                                  AlertActionStyle::Default, [url](auto&) {
                                                      Application::sharedApplication().openURL(url);
                                                      gUpdateAlertShowing = false;
                                                  }));
    presentOnTop(alert);
    gUpdateAlertShowing = true;
}

void CVXAppDelegate::registerUserNotificationPermission() {
    Application::sharedApplication().registerUserNotificationSettings(7);
}

// Clears the badge and cancels the scheduled notices whose userInfo type is "conversation"; other
// types, such as "schedule", stay in place. The identifiers are gathered first and cancelled in a
// second loop, so that cancelling cannot disturb the list while it is being walked.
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

// The sound is created on the first call and its id is kept in a function static, so later calls
// return the same id and concurrent first calls still create it once. If the bundle has no such
// resource, the bare file name is tried instead. The id starts at 0, which is what callers get if
// creation does not set it.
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
    // Inactive counts here as well as Background. The notification comes in addition to the alert
    // view below, not in place of it, as this branch does not return. The title "A" with the text
    // "B" gives the body "A:B".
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

// Shows nothing itself: it posts a dialog note, which CVXAppError turns into an alert on the main
// queue. The two actions travel as CVXAppDialogAction objects in a list, the form showDialogNote
// unpacks. Both handlers hold the delegate weakly and do nothing once it is gone.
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
    // Priority 2 outranks the 1 given to notes that name none. The dialog therefore dismisses
    // ordinary alerts already open, and ordinary errors and dialogs arriving while it is up are
    // dropped.
    NotificationCenter::defaultCenter().post(
        kCVXAppDialogInfoNotification, {},
        CVXValue::map({{kCVXAppErrorKeyMessage, localizedString("STR_USER_KICK_LOGINOUT")},
                       {kCVXAppErrorKeyButtonTitle, CVXValue(std::move(actions))},
                       {kCVXAppErrorKeyPriority, 2}}));
}

// Takes a snapshot of what an alert needs, so that alertForConversation can carry plain values to
// the main queue without touching the conversation there. A target without a descriptor, or a
// conversation without info, leaves the name or the last message at its default.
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
    // The address serves as an identity text only. It travels in the notice's userInfo and comes
    // back through didReceiveLocalNotification, which passes it on as a string. On a 64-bit system
    // it usually takes "0x", up to 16 digits and the terminator, 19 bytes, so 32 leave room.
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
    // Read before the hop to the main queue, so the value belongs to the moment of delivery and
    // not to the time the block runs.
    bool bell = isBellAtCalling();
    platform::dispatch::mainQueue()->async([weak, c, bell] {
        auto& app = Application::sharedApplication();
        if (app.applicationState() == ApplicationState::Background) {
            LocalNotification n;
            n.soundName = c.withSound && !bell ? LocalNotificationDefaultSoundName : "";
            n.repeatInterval = 0;
            n.alertAction = "查看";
            n.alertBody = platform::graphics::isolatedName(c.name) + ":" + c.lastMessage;
            n.hasAction = true;
            // The "type" text is a contract with two other methods:
            // cancelAllConversationNotifications finds the notices to remove by it, and
            // didReceiveLocalNotification picks the screen to open. Change it in all three places
            // or in none.
            n.userInfo = CVXValue::map({{"type", "conversation"},
                                        {"identifier", c.targetDescription},
                                        {"conversation", c.conversationPointer}});
            app.setApplicationIconBadgeNumber(app.applicationIconBadgeNumber() + 1);
            app.presentLocalNotificationNow(n);
            return;
        }
        // Only Background took the branch above, so Inactive ends up here together with Active. No
        // notice is left in this case, just sound and vibration, each by its own setting, and
        // neither for a conversation that is activated.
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

void CVXAppDelegate::alertForSchedule(const std::shared_ptr<CVXScheduleItem>& item,
                                      bool foreground) {
    foreground ? alertForScheduleInForeground(item) : alertForScheduleInBackground(item);
}

void CVXAppDelegate::alertForScheduleInForeground(const std::shared_ptr<CVXScheduleItem>& item) {
    // One reading of the clock serves both the message and the check for the wait button, so the
    // two cannot disagree about how much time is left.
    const auto now = platform::foundation::now();
    auto alert = AlertController::alertControllerWithTitle(
        "", item ? item->notifyInfoForFireTime(now) : std::string(), AlertControllerStyle::Alert);
    // The handler shares ownership of the item, which keeps it alive until the alert is gone.
    // Without an item the alert still appears, with an empty message and this one button.
    alert->addAction(
        AlertAction::actionWithTitle("已参加", AlertActionStyle::Default, [item](auto&) {
            if (item) {
                item->cancelNotifyClocks();
            }
        }));
    auto start = item ? item->startTime() : std::nullopt;
    // The limit is exclusive: 181 seconds before the start the wait button is offered, at exactly
    // 180 it is not. An item without a start time, or no item, gets no wait button either.
    if (start && *start - now > std::chrono::seconds(kScheduleWaitSeconds)) {
        alert->addAction(
            AlertAction::actionWithTitle("再等等", AlertActionStyle::Cancel, [](auto&) {}));
    }
    presentOnTop(alert);
    platform::device::SystemSounds::play(notifySystemSoundID());
}

// Leaves the display to whoever observes the notification. The item goes along as the payload, or
// an empty value if there is none.
void CVXAppDelegate::alertForScheduleInBackground(const std::shared_ptr<CVXScheduleItem>& item) {
    NotificationCenter::defaultCenter().post(kCVXIndividualTripListNotification,
                                             item ? CVXValue(item) : CVXValue());
}

void CVXAppDelegate::didReceiveLocalNotification(Application& app, const LocalNotification& note) {
    // An identifier of 0 is taken to mean that there is nothing to cancel. This comes before the
    // login check, so a notice is cleared even when nobody is logged in and nothing will be opened
    // for it.
    if (note.identifier != 0) {
        app.cancelLocalNotification(note.identifier);
    }
    if (!login_ || !login_->isLoggedIn()) {
        return;
    }
    auto type = note.userInfo["type"].toString();
    if (type == "schedule") {
        auto schedules = container_ ? container_->scheduleManager() : nullptr;
        auto item = schedules
                        ? schedules->scheduleForIdentifier(note.userInfo["identifier"].toString())
                        : nullptr;
        // The item may be null here, when there is no container or schedule manager or the
        // identifier matches no schedule; both ways of alerting accept that. Only Active counts as
        // the foreground, so Inactive posts the trip list notification instead of showing an
        // alert.
        alertForSchedule(item, app.applicationState() == ApplicationState::Active);
        return;
    }
    if (type == "conversation" && tabController_) {
        // An opaque text, matched against the conversations listed; never an address.
        tabController_->guideToConversationController(note.userInfo["conversation"].toString());
    }
}
