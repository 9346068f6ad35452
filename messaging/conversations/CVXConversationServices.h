#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/CVXInteractionTarget.h"

// What the conversations ask of the modules of groups and friend requests.
// Each is found by its module's class name through the manager provider
// (CVXModuleService in core/CVXModuleServices.h); a missing one is skipped.

// Whether the account owns a group, as far as its information is known.
class CVXGroupOwnership {
public:
    static constexpr const char* kModuleClassName = "CVXGroupManager";
    // Runs once, on any queue: whether the account owns the group, or none
    // when the group's information could not be had.
    using OwnerBlock = std::function<void(std::optional<bool> isOwner)>;

    virtual ~CVXGroupOwnership() = default;
    // From what is stored: none while the group's information is unknown.
    virtual std::optional<bool> isOwnerOfGroup(const CVXInteractionTarget& group) = 0;
    // Fetches the group's information; returns at once.
    virtual void synchronizeGroupOwnership(const CVXInteractionTarget& group, OwnerBlock block) = 0;
};

// The friend requests the account has received.
class CVXFriendApplyList {
public:
    static constexpr const char* kModuleClassName = "CVXFriendApplyManager";

    virtual ~CVXFriendApplyList() = default;
    virtual std::vector<CVXInteractionTarget> friendApplyTargets() = 0;
};
