#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModuleProtocols.h"
#include "core/CVXModuleServices.h"
#include "core/CVXStatusInfo.h"
#include "core/CVXSynchronizableObject.h"

class CVXFriend;

// The friend-request module's answers, which a request reaches without
// naming the module (it builds on requests).
class CVXFriendApplyService {
public:
    static constexpr const char* kModuleClassName = "CVXFriendApplyManager";

    virtual ~CVXFriendApplyService() = default;
    virtual CVXStatusInfo agreeUserApply(const std::string& identifier) = 0;
    virtual void removeUserApply(const std::string& identifier) = 0;
};

// A friend request received: the stored record ("fapl": `identifier` of the
// requester, `reason`, `agreed`, `timestamp`) and what the screens read of
// it. Plain objects, made again when the module's list is rebuilt and told
// apart by the requester.
class CVXFriendApply : public CVXObject, public CVXTargetObject {
public:
    using CVXFriendApplyInfo = CVXExpandoObject;

    // Used by the friend-request module.
    CVXFriendApply(std::shared_ptr<CVXFriendApplyInfo> applyInfo,
                   std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                   std::weak_ptr<CVXManagerProvider> managerProvider);

    CVXInteractionTarget target() const override { return target_; }
    const std::string& identifier() const { return identifier_; }
    // A copy of the record.
    std::shared_ptr<CVXFriendApplyInfo> applyInfo() const { return applyInfo_->copy(); }
    // The requester's profile, or null without a user module.
    std::shared_ptr<CVXNormalSynchronizableObject> info() const;
    bool isAgreed() const;
    std::string reason() const;
    std::optional<CVXValue::Date> timestamp() const;
    // The requester as a friend once the friend list holds him, else null.
    std::shared_ptr<CVXFriend> friendObject();

    // Sends the acceptance and waits for the answer (never on the main
    // queue); failed without a friend-request module.
    CVXStatusInfo agreeApply();
    void removeFromLocal();

    friend bool operator==(const CVXFriendApply& a, const CVXFriendApply& b) {
        return a.target_ == b.target_;
    }
    size_t hash() const { return std::hash<std::string>{}(identifier_) + 1; }

private:
    const std::shared_ptr<CVXFriendApplyInfo> applyInfo_;  // never changed after construction
    std::shared_ptr<CVXPlatformInfrastructure> infrastructure;
    std::weak_ptr<CVXManagerProvider> managerProvider;
    const std::string identifier_;
    const CVXInteractionTarget target_;
    std::mutex mutex_;
    std::shared_ptr<CVXFriend> friend_;
};
