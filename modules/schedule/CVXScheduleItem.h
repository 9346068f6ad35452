#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/CVXExpandoObject.h"
#include "core/CVXModuleProtocols.h"
#include "core/CVXStatusInfo.h"

// One entry of the passenger's schedule as the schedule service fills it:
// `identifier`, `activityIdentifier`, `title`, `address`, `startTime` and the
// rest of the service's fields.
using CVXScheduleInfo = CVXExpandoObject;
// A reminder setting: `advanceTime` (how long before the start the first
// reminder comes) and `intervalTime` (how often it repeats), in seconds.
using CVXScheduleNotifySettingInfo = CVXExpandoObject;
using CVXScheduleDate = CVXValue::Date;

// Where reminder clocks are kept.
class CVXScheduleClockProvider {
public:
    virtual ~CVXScheduleClockProvider() = default;
    virtual void registerClockWithScheduleInfo(const std::shared_ptr<CVXScheduleInfo>& info,
                                               CVXScheduleDate fireTime) = 0;
    virtual void cancelClockWithIdentifier(const std::string& identifier) = 0;
    // Every schedule clock, also those an earlier run of the application left.
    virtual void cancelAllClocks() = 0;
};

// The clocks as local notifications of the platform: they outlive the
// process and reach the application's hook when due.
class CVXLocalNotificationClock : public CVXScheduleClockProvider {
public:
    void registerClockWithScheduleInfo(const std::shared_ptr<CVXScheduleInfo>& info,
                                       CVXScheduleDate fireTime) override;
    void cancelClockWithIdentifier(const std::string& identifier) override;
    void cancelAllClocks() override;

    // The notice's text: the title, how soon it starts, the place.
    static std::string alertBodyForFireTime(const CVXScheduleInfo& info, CVXScheduleDate fireTime);
};

// What an entry asks of the schedule module (its settings and the
// cancellation live there).
class CVXScheduleService {
public:
    static constexpr const char* kModuleClassName = "CVXScheduleManager";
    using SettingBlock = std::function<void(const std::shared_ptr<CVXScheduleNotifySettingInfo>&)>;
    using StatusCallback = std::function<void(const CVXStatusInfo&)>;

    virtual ~CVXScheduleService() = default;
    virtual std::shared_ptr<CVXScheduleNotifySettingInfo> notifySettingInfoForScheduleId(
        const std::string& identifier) = 0;
    virtual void configNotifySettingForScheduleId(const std::string& identifier,
                                                  const SettingBlock& block) = 0;
    virtual void cancelScheduleWithIdentifier(const std::string& identifier,
                                              StatusCallback callback) = 0;
};

// One entry of the schedule; the schedule manager makes them anew with each
// list. Told apart by the entry's identifier.
class CVXScheduleItem : public CVXObject {
public:
    using SettingBlock = CVXScheduleService::SettingBlock;
    using StatusCallback = CVXScheduleService::StatusCallback;

    CVXScheduleItem(std::shared_ptr<CVXScheduleInfo> info,
                    std::shared_ptr<CVXScheduleClockProvider> clockProvider,
                    std::weak_ptr<CVXManagerProvider> managerProvider);

    const std::shared_ptr<CVXScheduleInfo>& scheduleInfo() const { return scheduleInfo_; }
    std::string identifier() const;
    std::optional<CVXScheduleDate> startTime() const;

    std::shared_ptr<CVXScheduleNotifySettingInfo> notifySettingInfo() const;
    void configNotifySettingUsingBlock(const SettingBlock& block) const;
    void cancelWithCallback(StatusCallback callback) const;

    // Replaces this entry's clocks by one per reminder time still to come.
    void scheduleNotifyClocks() const;
    void cancelNotifyClocks() const;

    std::string notifyTitleForFireTime(CVXScheduleDate fireTime) const;
    std::string notifyBodyForFireTime(CVXScheduleDate fireTime) const;
    std::string notifyInfoForFireTime(CVXScheduleDate fireTime) const;

    friend bool operator==(const CVXScheduleItem& a, const CVXScheduleItem& b) {
        return a.identifier() == b.identifier();
    }
    size_t hash() const { return std::hash<std::string>{}(identifier()) + 1; }

private:
    std::shared_ptr<CVXScheduleInfo> scheduleInfo_;
    std::shared_ptr<CVXScheduleClockProvider> clockProvider_;
    std::weak_ptr<CVXManagerProvider> managerProvider_;
};
