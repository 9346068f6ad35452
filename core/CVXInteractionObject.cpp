/*
 * Forwards settings calls to the settings module, which is looked up afresh on every call through
 * the weakly held provider. Each call passes target_ along, so a subclass must have set it first.
 */
#include "core/CVXInteractionObject.h"

std::shared_ptr<CVXSettingService> CVXInteractionObject::p_settings() const {
    // The local strong reference keeps the provider alive while its raw pointer is in use.
    auto provider = managerProvider_.lock();
    return CVXModuleService<CVXSettingService>(provider.get());
}

void CVXInteractionObject::configNotifySettingUsingBlock(
    const CVXSettingService::RecordBlock& block) const {
    if (auto settings = p_settings()) {
        settings->configNotifySettingForTarget(target_, block);
    }
}

std::shared_ptr<CVXExpandoObject> CVXInteractionObject::notifySettingInfo() const {
    auto settings = p_settings();
    return settings ? settings->notifySettingInfoForTarget(target_) : nullptr;
}

void CVXInteractionObject::configPermissionSettingUsingBlock(
    const CVXSettingService::RecordBlock& block, CVXSettingService::StatusCallback callback) const {
    if (auto settings = p_settings()) {
        settings->configPermissionSettingForTarget(target_, block, std::move(callback));
    } else if (callback) {
        // Runs on the caller's thread, before this method returns.
        callback(CVXStatusInfo::failedWithInfo("no settings module"));
    }
}

std::shared_ptr<CVXExpandoObject> CVXInteractionObject::permissionSettingInfoforUser(
    bool forUser) const {
    auto settings = p_settings();
    return settings ? settings->permissionSettingInfoForTarget(target_, forUser) : nullptr;
}
