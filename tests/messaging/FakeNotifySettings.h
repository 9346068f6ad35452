// The settings module as a test or bench wants it: every notification
// record (the account's, and each target's) made by one function; the
// permission records are none.
#pragma once

#include <functional>
#include <memory>

#include "core/CVXExpandoObject.h"
#include "core/CVXModule.h"
#include "core/CVXModuleServices.h"

namespace messagingtest {

class FakeNotifySettings : public CVXModule, public CVXSettingService {
public:
    using CVXModule::CVXModule;
    // Null for the account's own record.
    using Records =
        std::function<std::shared_ptr<CVXExpandoObject>(const CVXInteractionTarget* target)>;
    void setRecords(Records records) { records_ = std::move(records); }

    std::shared_ptr<CVXExpandoObject> globalNotifySettingInfo() override {
        return records_ ? records_(nullptr) : nullptr;
    }
    std::shared_ptr<CVXExpandoObject> notifySettingInfoForTarget(
        const CVXInteractionTarget& target) override {
        return records_ ? records_(&target) : nullptr;
    }
    void configNotifySettingForTarget(const CVXInteractionTarget&, const RecordBlock&) override {}
    std::shared_ptr<CVXExpandoObject> permissionSettingInfoForTarget(const CVXInteractionTarget&,
                                                                     bool) override {
        return nullptr;
    }
    void configPermissionSettingForTarget(const CVXInteractionTarget&, const RecordBlock&,
                                          StatusCallback) override {}
    void synchronizeCabinVisableWhenAcceptFriend(const CVXInteractionTarget&) override {}

private:
    Records records_;
};

}  // namespace messagingtest
