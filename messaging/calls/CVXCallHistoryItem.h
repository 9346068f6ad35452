#pragma once

#include <memory>

#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModuleProtocols.h"

// Record "type" values: whom the call was with.
inline constexpr int64_t kCVXCallPeerPassenger = 1;
inline constexpr int64_t kCVXCallPeerTelephone = 2;
// Record "callType" values.
inline constexpr int64_t kCVXCallOutgoing = 1;
inline constexpr int64_t kCVXCallIncoming = 2;

// One row of the call history: a stored call record and the target it was
// with, a passenger ("user") or a telephone number ("tpho"). Also what
// "event.call.incoming" carries as the caller's target.
class CVXCallHistoryItem : public CVXObject, public CVXTargetObject {
public:
    CVXCallHistoryItem(std::shared_ptr<CVXExpandoObject> info,
                       std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                       std::weak_ptr<CVXManagerProvider> managerProvider);

    CVXInteractionTarget target() const override { return target_; }
    const std::shared_ptr<CVXExpandoObject>& info() const { return info_; }

private:
    static CVXInteractionTarget p_setupTarget(const CVXExpandoObject& info);

    std::shared_ptr<CVXExpandoObject> info_;
    std::shared_ptr<CVXPlatformInfrastructure> infrastructure_;
    std::weak_ptr<CVXManagerProvider> managerProvider_;
    CVXInteractionTarget target_;
};
