/*
 * Answers whether a conversation's message is announced, whether with sound or vibration, and
 * whether the conversation stays on top, from the global record and the target's record. Outside
 * do-not-disturb, a switch counts only when it is on in both. Sound and vibration also require the
 * message to be announced at all, so quiet hours silence them too.
 */
#include "messaging/settings/CVXNotifySetting.h"

#include "core/CVXModuleServices.h"
#include "platform/foundation/Calendar.h"

namespace {

struct Records {
    std::shared_ptr<CVXExpandoObject> global;
    std::shared_ptr<CVXExpandoObject> target;
};

// Both pointers in the result are set in every case, which lets the callers dereference them
// unchecked.
Records recordsFor(const CVXManagerProvider* provider, const CVXInteractionTarget& target) {
    auto settings = CVXModuleService<CVXSettingService>(provider);
    if (!settings) {
        return {CVXExpandoObject::expando(), CVXExpandoObject::expando()};
    }
    // A record the module cannot give reads as one with every switch off.
    auto global = settings->globalNotifySettingInfo();
    auto forTarget = settings->notifySettingInfoForTarget(target);
    return {global ? global : CVXExpandoObject::expando(),
            forTarget ? forTarget : CVXExpandoObject::expando()};
}

// A switch the record lacks reads as off.
bool on(const CVXExpandoObject& record, const char* name) {
    return record.property(name).toBool(false);
}

int minuteOfDay(platform::foundation::Date date) {
    auto parts = platform::foundation::components(date);
    return parts.hour * 60 + parts.minute;
}

bool announced(const Records& r) {
    if (!on(*r.global, "enableDistractionFree")) {
        return on(*r.global, "enableMessageNotify") && on(*r.target, "enableMessageNotify");
    }
    // Do-not-disturb is global: the per-target quiet hours are never read,
    // and while it is on the message switches are not consulted.
    const CVXValue& begin = r.global->property("distractionFreeTimeBegin");
    const CVXValue& end = r.global->property("distractionFreeTimeEnd");
    // Do-not-disturb without both times has no quiet hours to apply, so the message is announced.
    if (!begin.isDate() || !end.isDate()) {
        return true;
    }
    int m = minuteOfDay(platform::foundation::now());
    int b = minuteOfDay(*begin.toDate());
    int e = minuteOfDay(*end.toDate());
    // Quiet hours within one day, both end minutes included: 13:00 to 14:00 gives 780 and 840, so
    // 14:00 is quiet and 14:01 is announced. Equal times leave one quiet minute.
    if (b <= e) {
        return m < b || m > e;
    }
    // Quiet hours across midnight: 22:00 to 07:00 gives b = 1320 and e = 420, so messages are
    // announced from 07:01 to 21:59.
    return m > e && m < b;
}

}  // namespace

CVXNotifySetting::CVXNotifySetting(CVXInteractionTarget target,
                                   std::shared_ptr<CVXManagerProvider> managerProvider)
    : target_(std::move(target)), managerProvider_(std::move(managerProvider)) {}

bool CVXNotifySetting::shouldFixMessageAtTop() const {
    auto r = recordsFor(managerProvider_.get(), target_);
    return on(*r.global, "enableFixMessageAtTop") && on(*r.target, "enableFixMessageAtTop");
}

bool CVXNotifySetting::shouldNotifyMessage() const {
    return announced(recordsFor(managerProvider_.get(), target_));
}

bool CVXNotifySetting::shouldNotifyWithSound() const {
    auto r = recordsFor(managerProvider_.get(), target_);
    return announced(r) && on(*r.global, "enableNotifyWithSound") &&
           on(*r.target, "enableNotifyWithSound");
}

bool CVXNotifySetting::shouldNotifyWithVibrate() const {
    auto r = recordsFor(managerProvider_.get(), target_);
    return announced(r) && on(*r.global, "enableNotifyWithVibrate") &&
           on(*r.target, "enableNotifyWithVibrate");
}
