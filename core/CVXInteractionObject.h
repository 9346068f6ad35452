#pragma once

#include <memory>

#include "core/CVXModuleServices.h"

// The base of friends, groups and public accounts: an object with a target
// whose notify and permission settings live in the settings module. Keeps no
// mutable state of its own.
class CVXInteractionObject : public CVXObject, public CVXTargetObject {
public:
    // The provider is held weakly: the modules that hand these objects out
    // belong to it, and a strong hold would make a cycle.
    explicit CVXInteractionObject(std::weak_ptr<CVXManagerProvider> managerProvider)
        : managerProvider_(std::move(managerProvider)) {}

    CVXInteractionTarget target() const override { return target_; }

    // Without a settings module the edits are dropped and the reads answer
    // null.
    void configNotifySettingUsingBlock(const CVXSettingService::RecordBlock& block) const;
    std::shared_ptr<CVXExpandoObject> notifySettingInfo() const;
    // The callback, when given, hears once whether the server took it.
    void configPermissionSettingUsingBlock(const CVXSettingService::RecordBlock& block,
                                           CVXSettingService::StatusCallback callback = {}) const;
    std::shared_ptr<CVXExpandoObject> permissionSettingInfoforUser(bool forUser) const;

protected:
    // Subclass constructors set the target once, right after this one.
    void setTarget(CVXInteractionTarget target) { target_ = std::move(target); }
    std::shared_ptr<CVXManagerProvider> managerProvider() const { return managerProvider_.lock(); }

private:
    std::shared_ptr<CVXSettingService> p_settings() const;

    std::weak_ptr<CVXManagerProvider> managerProvider_;
    CVXInteractionTarget target_{0, std::nullopt};
};
