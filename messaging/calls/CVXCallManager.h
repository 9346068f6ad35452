#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/sip/SIPPhone.h"
#include "channels/sip/SIPSession.h"
#include "core/CVXDescriptor.h"
#include "core/CVXEventBus.h"
#include "core/CVXFetchableArray.h"
#include "core/CVXModule.h"
#include "messaging/CVXMessagingServices.h"
#include "messaging/calls/CVXCallHistoryItem.h"

// Voice calls to passengers and ship telephones: the wake-up message before
// dialling, one "chis" record per call in the account's store, the call
// history of the logged-in account, the device's missed-call counter, the
// call log of finished outgoing calls, and the names and pictures of
// telephone targets. The phone's and sessions' callbacks, the records, the
// counter and the history all belong to the module queue.
class CVXCallManager : public CVXModule,
                       public CVXMissedCallSink,
                       public SIPPhoneDelegate,
                       public SIPSessionDelegate,
                       public CVXDescriptorProvider,
                       public std::enable_shared_from_this<CVXCallManager> {
    CVX_MODULE(CVXCallManager)

public:
    using Items = std::vector<std::shared_ptr<CVXCallHistoryItem>>;
    static constexpr const char* kMissedCallCountsKey = "com.corvex.app.missed.call.counts";

    explicit CVXCallManager(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // A new outgoing session for the caller to enter, after the wake-up
    // message went out; null while a call is in progress or when the target
    // has no SIP address.
    std::shared_ptr<SIPSession> makeCallToTarget(const CVXInteractionTarget& target);
    // The "tpho" target of a telephone number on the ship's SIP server.
    CVXInteractionTarget targetForTelPhone(const std::string& number);

    // The history shown so far, newest first (a copy).
    Items histories();
    // Appends the next older page of stored calls; answers how many came.
    size_t fetchNextHistoriesWithCount(size_t count);

    // 0 clears the counter, 1 adds one, 2 takes one away (not below 0).
    void storeMissedCallCountsForStatus(int64_t status) override;
    uint64_t missedCallCounts();
    void updateUnLineCallHistory(const std::shared_ptr<CVXExpandoObject>& record) override;

    void sipPhoneDidReciveNewSession(SIPPhone& phone,
                                     const std::shared_ptr<SIPSession>& session) override;
    void sipPhoneDidMissNewSession(SIPPhone& phone,
                                   const std::shared_ptr<SIPSession>& session) override;
    void sipSessionWillChangeFromState(const std::shared_ptr<SIPSession>& session,
                                       SIPSessionState from, SIPSessionState to) override;

    std::optional<std::string> nameForIdentifier(const std::string& identifier) override;
    CVXImageRef avatarForIdentifier(const std::string& identifier) override;
    CVXImageRef defaultAvatar() override;
    CVXDescriptorProvider* descriptorProvider() { return this; }

    // The phone to use (the process's unless a test sets one before set-up)
    // and the bus the events go to.
    void setPhone(std::shared_ptr<SIPPhone> phone) { phone_ = std::move(phone); }
    // The phone the calls run on (none before set-up unless a test set one).
    const std::shared_ptr<SIPPhone>& phone() const { return phone_; }
    void setEventBus(std::shared_ptr<CVXEventBus> bus) { eventBus_ = std::move(bus); }

private:
    struct Call {
        std::weak_ptr<SIPSession> session;
        std::shared_ptr<CVXExpandoObject> record;
    };

    void p_wakeUpTarget(const CVXInteractionTarget& target);
    // Makes, stores and lists the record of a call; the module queue only.
    std::shared_ptr<CVXExpandoObject> p_sipCallHistoryForm(
        const std::shared_ptr<SIPSession>& session, uint64_t duration, int64_t callType,
        bool missed);
    void p_updateHistoryWithInfo(const std::shared_ptr<CVXExpandoObject>& record);
    std::shared_ptr<CVXCallHistoryItem> p_callHistoryItemForInfo(
        const std::shared_ptr<CVXExpandoObject>& record);
    CVXInteractionTarget p_interactionTargetFromSIPTarget(const SIPTarget& target);
    SIPTarget p_sipTargetFromCVXInteractionTarget(const CVXInteractionTarget& target);
    std::string p_recordKeyForCallID(const std::string& callID);
    void p_uploadCallLog(const std::shared_ptr<CVXExpandoObject>& record,
                         const std::shared_ptr<SIPSession>& session);
    void p_storeMissedCallCounts(int64_t status);
    CVXFetchableArray<std::shared_ptr<CVXCallHistoryItem>>& p_histories();
    void p_forgetAccount();
    std::string p_variable(const char* name);

    std::shared_ptr<SIPPhone> phone_;
    std::shared_ptr<CVXEventBus> eventBus_;

    // Module queue only.
    std::optional<CVXFetchableArray<std::shared_ptr<CVXCallHistoryItem>>> histories_;
    std::vector<Call> calls_;
};
