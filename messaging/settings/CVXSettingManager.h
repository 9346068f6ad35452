#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXEventBus.h"
#include "core/CVXModule.h"
#include "core/CVXModuleServices.h"
#include "messaging/settings/CVXNotifySetting.h"

// The account's settings that the messaging screens and the shell consult:
// notification records (one global, one per conversation target) kept as
// configuration values in the account's store; the privacy flags, which live
// in the own profile on the server; and cabin-number visibility between the
// passenger and each friend, kept in step with the server as "cvis" records.
//
// The notification records are cached until logout. Readers get copies: a
// record changes only through the config operations, which replace the
// cached record whole, so a reader on another queue never sees half a change.
class CVXSettingManager : public CVXModule,
                          public CVXMessageChannelDelegate,
                          public CVXSettingService,
                          public CVXPrivacySettingService,
                          public std::enable_shared_from_this<CVXSettingManager> {
    CVX_MODULE(CVXSettingManager)

public:
    using RecordBlock = CVXSettingService::RecordBlock;
    using StatusCallback = CVXSettingService::StatusCallback;

    explicit CVXSettingManager(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // Notification records. The block changes the record on the caller's
    // queue; the record is then cached and stored for the logged-in account.
    void configGlobalNotifySettingUsingBlock(const RecordBlock& block);
    std::shared_ptr<CVXExpandoObject> globalNotifySettingInfo() override;
    void configNotifySettingForTarget(const CVXInteractionTarget& target,
                                      const RecordBlock& block) override;
    std::shared_ptr<CVXExpandoObject> notifySettingInfoForTarget(
        const CVXInteractionTarget& target) override;
    std::shared_ptr<CVXNotifySetting> notifySettingForTarget(const CVXInteractionTarget& target);

    // A fresh record of the own profile's `canSearch`, `hideRoom` and
    // `canSearchByPhone`.
    std::shared_ptr<CVXExpandoObject> privacySettingInfo();
    // The block changes a fresh privacy record, which then goes to the
    // server as a profile update. The callback, when given, gets the update's
    // status once, on a background queue.
    void configPrivacySettingUsingBlock(const RecordBlock& block,
                                        StatusCallback callback = {}) override;

    // Cabin visibility. Refetches what the passenger grants his friends.
    void synchronizeCabinVislble();
    // Fetches what a new friend grants the passenger.
    void synchronizeCabinVisableWhenAcceptFriend(const CVXInteractionTarget& target) override;
    // forUser: what the passenger grants the friend (else what the friend
    // grants the passenger). A pair without a record reads as hidden.
    std::shared_ptr<CVXExpandoObject> permissionSettingInfoForTarget(
        const CVXInteractionTarget& target, bool forUser) override;
    // The block sets `cabinvisible` of what the passenger grants the friend;
    // the server takes it, then the records are fetched again. The callback,
    // when given, gets the status once, on a background queue.
    void configPermissionSettingForTarget(const CVXInteractionTarget& target,
                                          const RecordBlock& block,
                                          StatusCallback callback = {}) override;

    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return type == kCVXMessageTypeBroadcast;
    }
    bool wantsSendReports() const override { return false; }
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;

    // The bus the events go to and come from (the shared one unless a test
    // sets another); set before set-up.
    void setEventBus(std::shared_ptr<CVXEventBus> bus) { eventBus_ = std::move(bus); }

private:
    std::shared_ptr<CVXExpandoObject> p_loadNotifyRecord(const std::string& key,
                                                         const CVXValueMap& defaults);
    void p_storeNotifyRecord(const std::string& key, const CVXExpandoObject& record);
    std::shared_ptr<CVXExpandoObject> p_cachedRecord(const std::string& key,
                                                     const CVXValueMap& defaults);
    void p_forgetNotifyRecords();
    std::optional<std::string> p_ownLoginname();
    std::optional<std::string> p_loginnameOfTarget(const CVXInteractionTarget& target);
    void p_storeCabinRecords(const CVXValue& records);
    void p_post(int64_t typeCode, const CVXValueMap& properties,
                std::function<void(const CVXStatusInfo&, const CVXValue& body)> done);

    std::shared_ptr<CVXEventBus> eventBus_;
    CVXEventToken eventToken1 = -1;

    // The notification records by configuration key, and a count of logouts:
    // a record read for an account that has since logged out is not kept.
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const CVXExpandoObject>> notifySettingInfos_;
    uint64_t generation_ = 0;
};
