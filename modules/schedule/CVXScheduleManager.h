#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXModule.h"
#include "core/CVXStatusInfo.h"
#include "modules/schedule/CVXScheduleItem.h"

// The passenger's schedule: fetched at every login and kept in memory sorted
// by start time, single entries reloaded when the ship's server announces a
// change, participation cancelled, the reminder settings kept as
// configuration values, and one reminder clock per reminder time. The list,
// the settings and the clocks' registration belong to the module queue.
class CVXScheduleManager : public CVXModule,
                           public CVXScheduleService,
                           public CVXMessageChannelDelegate,
                           public std::enable_shared_from_this<CVXScheduleManager> {
    CVX_MODULE(CVXScheduleManager)
public:
    // The schedule service's error code for an entry it does not know.
    static constexpr int64_t kUnknownScheduleErrorCode = 404;

    using Item = std::shared_ptr<CVXScheduleItem>;
    using Items = std::vector<Item>;
    using StatusCallback = std::function<void(const CVXStatusInfo&)>;
    using SettingBlock = CVXScheduleItem::SettingBlock;

    // The global reminder setting until the passenger changes it.
    static constexpr double kDefaultAdvanceTime = 900;
    static constexpr double kDefaultIntervalTime = 480;

    explicit CVXScheduleManager(const CVXModuleArgs& args);
    ~CVXScheduleManager() override;

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // Asks for the list; on success replaces it and registers every entry's
    // clocks. `done` (optional) runs on the module queue once that is over,
    // with the request's status; a failure changes nothing.
    void synchronizeSchedules(StatusCallback done = {});
    Item scheduleForIdentifier(const std::string& identifier);
    // Nothing before the first successful synchronisation.
    std::optional<Items> allSchedules();
    Items schedulesBeforeDate(CVXScheduleDate date, size_t count);
    Items schedulesAfterDate(CVXScheduleDate date, size_t count);
    Items schedulesBeforeScheduleId(const std::string& identifier, size_t count);
    Items schedulesAfterScheduleId(const std::string& identifier, size_t count);
    // The callback runs once, with the server's status; an entry not in the
    // list is a success without a request.
    void cancelScheduleWithIdentifier(const std::string& identifier,
                                      StatusCallback callback) override;

    std::shared_ptr<CVXScheduleNotifySettingInfo> globalNotifySettingInfo();
    void configGlobalNotifySettingUsingBlock(const SettingBlock& block);
    std::shared_ptr<CVXScheduleNotifySettingInfo> notifySettingInfoForScheduleId(
        const std::string& identifier) override;
    void configNotifySettingForScheduleId(const std::string& identifier,
                                          const SettingBlock& block) override;
    void scheduleAllNotifyClocks();
    void cancelAllNotifyClocks();

    // Schedule changes announced by the ship's server.
    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return type == kCVXMessageTypeBroadcast;
    }
    bool wantsSendReports() const override { return false; }
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;

    const std::shared_ptr<CVXScheduleClockProvider>& clockProvider() const {
        return clockProvider_;
    }

private:
    Item p_item(std::shared_ptr<CVXScheduleInfo> info);
    Item p_find(const std::string& identifier) const;
    // Up to `count` stored items, from the first (`forwards`) or the last,
    // that `keep` accepts.
    template <class Keep>
    Items p_pick(bool forwards, size_t count, Keep keep);
    void p_sort();
    void p_reload(const std::string& identifier, const char* changeType);
    void p_remove(const std::string& identifier);
    void p_confirmRemoval(const std::string& identifier);
    std::shared_ptr<CVXScheduleNotifySettingInfo> p_setting(const std::string& key);
    void p_store(const std::shared_ptr<CVXScheduleNotifySettingInfo>& setting,
                 const std::string& key);
    void p_forget();

    std::shared_ptr<CVXScheduleClockProvider> clockProvider_;
    std::optional<Items> schedules_;
    std::shared_ptr<CVXScheduleNotifySettingInfo> globalNotifySettingInfo_;
    std::map<std::string, std::shared_ptr<CVXScheduleNotifySettingInfo>> scheduleNotifySettingInfos;
};
