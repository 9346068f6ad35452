/*
 * Works out when a schedule entry's reminders fire, hands them to the platform as local
 * notifications and writes their texts. An entry takes its start from the record it wraps and its
 * reminder setting from the schedule module, then registers one clock per reminder time with its
 * clock provider. Each notification carries the entry's identifier in its user info, and
 * cancelling finds it again by that.
 */
#include "modules/schedule/CVXScheduleItem.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/CVXModuleServices.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/LocalNotifications.h"

namespace {

namespace pf = platform::foundation;

// Whole seconds and minutes from the reminder to the start, the fraction
// dropped.
double secondsBetween(CVXScheduleDate from, CVXScheduleDate to) {
    return std::chrono::duration<double>(to - from).count();
}
// Rounds towards zero, so 599 seconds read as 9 minutes.
long wholeMinutes(double seconds) {
    return static_cast<long>(std::trunc(seconds / 60));
}
std::string filled(const char* format, long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Up to two minutes before the start a reminder says it starts now.
constexpr double kStartsNowSeconds = 120;
// Up to ten minutes before the start a reminder's title says it is about to.
constexpr double kAboutToStartSeconds = 600;

// Exactly 120 seconds still give the starts-now text, while 121 give 2 minutes.
std::string soonText(double seconds, const char* minutesFormat) {
    return seconds > kStartsNowSeconds ? filled(minutesFormat, wholeMinutes(seconds))
                                       : std::string("马上开始,");
}

std::shared_ptr<CVXScheduleService> manager(const std::weak_ptr<CVXManagerProvider>& provider) {
    auto managers = provider.lock();
    return CVXModuleService<CVXScheduleService>(managers.get());
}

// A null identifier matches every schedule notification; those of other kinds differ in "type" and
// are left alone.
bool isScheduleClock(const pf::LocalNotification& n, const std::string* identifier) {
    return n.userInfo["type"].toString() == "schedule" &&
           (!identifier || n.userInfo["identifier"].toString() == *identifier);
}

// One entry can own several notifications, so the scheduled ones are searched and each match is
// cancelled by the notification's own identifier, not the entry's.
void cancelClocks(const std::string* identifier) {
    auto scheduler = pf::LocalNotificationScheduler::shared();
    for (const auto& n : scheduler->scheduled()) {
        if (isScheduleClock(n, identifier)) {
            scheduler->cancel(n.identifier);
        }
    }
}

}  // namespace

void CVXLocalNotificationClock::registerClockWithScheduleInfo(
    const std::shared_ptr<CVXScheduleInfo>& info, CVXScheduleDate fireTime) {
    if (!info) {
        return;
    }
    pf::LocalNotification n;
    n.fireDate = CVXValue::secondsFromDate(fireTime);
    n.soundName = pf::LocalNotificationDefaultSoundName;
    n.alertAction = "查看";
    n.hasAction = true;
    n.alertBody = alertBodyForFireTime(*info, fireTime);
    // isScheduleClock reads these two keys back; without them the notification could no longer be
    // found and cancelled.
    n.userInfo = CVXValue::map(
        {{"type", "schedule"}, {"identifier", info->property("identifier").toString()}});
    pf::LocalNotificationScheduler::shared()->schedule(std::move(n));
}

void CVXLocalNotificationClock::cancelClockWithIdentifier(const std::string& identifier) {
    cancelClocks(&identifier);
}

void CVXLocalNotificationClock::cancelAllClocks() {
    cancelClocks(nullptr);
}

std::string CVXLocalNotificationClock::alertBodyForFireTime(const CVXScheduleInfo& info,
                                                            CVXScheduleDate fireTime) {
    auto start = info.property("startTime").toDate();
    double seconds = start ? secondsBetween(fireTime, *start) : 0;
    return info.property("title").toString() + soonText(seconds, "还有%ld分钟开始,") +
           info.property("address").toString();
}

// A null record is replaced by an empty one because the methods read it unchecked. The manager
// provider is held weakly, so an item kept by a caller does not keep it alive.
CVXScheduleItem::CVXScheduleItem(std::shared_ptr<CVXScheduleInfo> info,
                                 std::shared_ptr<CVXScheduleClockProvider> clockProvider,
                                 std::weak_ptr<CVXManagerProvider> managerProvider)
    : scheduleInfo_(info ? std::move(info) : CVXExpandoObject::expando()),
      clockProvider_(std::move(clockProvider)),
      managerProvider_(std::move(managerProvider)) {}

std::string CVXScheduleItem::identifier() const {
    return scheduleInfo_->property("identifier").toString();
}

std::optional<CVXScheduleDate> CVXScheduleItem::startTime() const {
    return scheduleInfo_->property("startTime").toDate();
}

std::shared_ptr<CVXScheduleNotifySettingInfo> CVXScheduleItem::notifySettingInfo() const {
    auto schedules = manager(managerProvider_);
    return schedules ? schedules->notifySettingInfoForScheduleId(identifier()) : nullptr;
}

void CVXScheduleItem::configNotifySettingUsingBlock(const SettingBlock& block) const {
    if (auto schedules = manager(managerProvider_)) {
        schedules->configNotifySettingForScheduleId(identifier(), block);
    }
}

void CVXScheduleItem::cancelWithCallback(StatusCallback callback) const {
    // Without the module the callback still runs, at once and with a failure, so the caller is not
    // left waiting.
    if (auto schedules = manager(managerProvider_)) {
        schedules->cancelScheduleWithIdentifier(identifier(), std::move(callback));
    } else if (callback) {
        callback(CVXStatusInfo::failedWithInfo("no schedule module"));
    }
}

// The first reminder comes advanceTime before the start, further ones every intervalTime while
// still before the start. With a start at 10:00, an advance of 1800 and an interval of 600 the
// times are 9:30, 9:40 and 9:50; called at 9:35, only the last two are registered.
void CVXScheduleItem::scheduleNotifyClocks() const {
    if (!clockProvider_) {
        return;
    }
    // Whatever an earlier registration (or an earlier run) left for this
    // entry goes first, so the entry has exactly the reminders below.
    clockProvider_->cancelClockWithIdentifier(identifier());
    auto start = startTime();
    auto setting = notifySettingInfo();
    const CVXScheduleDate now = pf::now();
    // The old clocks are already cancelled at this point, so an entry without a start or a
    // setting, or one that has begun, ends up with no reminders.
    if (!start || !setting || now > *start) {
        return;
    }
    // NaN and infinity become zero, since converting them to a whole number of microseconds has no
    // defined result.
    auto seconds = [](double s) {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::duration<double>(std::isfinite(s) ? s : 0));
    };
    const auto advance = seconds(setting->property("advanceTime").toDouble());
    const auto interval = seconds(setting->property("intervalTime").toDouble());
    const CVXScheduleDate first = *start - advance;
    if (now < first) {
        clockProvider_->registerClockWithScheduleInfo(scheduleInfo_, first);
    }
    // A step of zero or less would never carry the loop below to the start.
    if (interval.count() <= 0) {
        return;
    }
    // A reminder whose time has passed would only fire at once: skipped.
    for (CVXScheduleDate t = first + interval; t < *start; t += interval) {
        if (t >= now) {
            clockProvider_->registerClockWithScheduleInfo(scheduleInfo_, t);
        }
    }
}

void CVXScheduleItem::cancelNotifyClocks() const {
    if (clockProvider_) {
        clockProvider_->cancelClockWithIdentifier(identifier());
    }
}

// The limit here is ten minutes, not the two of the other texts: 660 seconds give 11 minutes, 600
// give the about-to-start text.
std::string CVXScheduleItem::notifyTitleForFireTime(CVXScheduleDate fireTime) const {
    auto start = startTime();
    double seconds = start ? secondsBetween(fireTime, *start) : 0;
    std::string soon = seconds > kAboutToStartSeconds ? filled("%ld 分钟后,", wholeMinutes(seconds))
                                                      : std::string("即将开始,");
    return soon + scheduleInfo_->property("title").toString();
}

// The text depends on the start alone, so the fire time is left unnamed and an entry's reminders
// share one body.
std::string CVXScheduleItem::notifyBodyForFireTime(CVXScheduleDate) const {
    auto start = startTime();
    return (start ? pf::formatDate(*start, "HH:mm") : std::string()) + ", " +
           scheduleInfo_->property("address").toString();
}

std::string CVXScheduleItem::notifyInfoForFireTime(CVXScheduleDate fireTime) const {
    auto start = startTime();
    double seconds = start ? secondsBetween(fireTime, *start) : 0;
    return scheduleInfo_->property("title").toString() + soonText(seconds, " %ld分钟开始") +
           "~快去前排占座啦~";
}
