#pragma once

#include <vector>

#include "core/CVXInteractionTarget.h"

// What the conversations ask of the friend-request module.
// Each is found by its module's class name through the manager provider
// (CVXModuleService in core/CVXModuleServices.h); a missing one is skipped.

// The friend requests the account has received.
class CVXFriendApplyList {
public:
    static constexpr const char* kModuleClassName = "CVXFriendApplyManager";

    virtual ~CVXFriendApplyList() = default;
    virtual std::vector<CVXInteractionTarget> friendApplyTargets() = 0;
};
