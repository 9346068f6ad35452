#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModule.h"
#include "core/CVXStatusInfo.h"

// What core asks of modules built above it. Each module class adopts its
// interface next to CVXModule; core finds it by the module's class name
// through the manager provider and never names the module's type.

// The settings module's per-target records (property bags).
class CVXSettingService {
public:
    static constexpr const char* kModuleClassName = "CVXSettingManager";
    using RecordBlock = std::function<void(const std::shared_ptr<CVXExpandoObject>& record)>;
    // Runs once with the outcome, on a background queue.
    using StatusCallback = std::function<void(const CVXStatusInfo& status)>;

    virtual ~CVXSettingService() = default;
    // The account-wide notification record.
    virtual std::shared_ptr<CVXExpandoObject> globalNotifySettingInfo() = 0;
    virtual std::shared_ptr<CVXExpandoObject> notifySettingInfoForTarget(
        const CVXInteractionTarget& target) = 0;
    virtual void configNotifySettingForTarget(const CVXInteractionTarget& target,
                                              const RecordBlock& block) = 0;
    // forUser: true for the record in which the own account comes first.
    virtual std::shared_ptr<CVXExpandoObject> permissionSettingInfoForTarget(
        const CVXInteractionTarget& target, bool forUser) = 0;
    // The callback, when given, hears whether the server took the change.
    virtual void configPermissionSettingForTarget(const CVXInteractionTarget& target,
                                                  const RecordBlock& block,
                                                  StatusCallback callback = {}) = 0;
    // Fetches and stores the cabin-number visibility between the passenger
    // and the user of the target (after accepting his friend request).
    virtual void synchronizeCabinVisableWhenAcceptFriend(const CVXInteractionTarget& target) = 0;
};

// The settings module's privacy record: `canSearch`, `hideRoom` and
// `canSearchByPhone`. The block changes the record; the module then writes
// it into the own account's info; the callback, when given, hears once, on a
// background queue, whether the server took it.
class CVXPrivacySettingService {
public:
    static constexpr const char* kModuleClassName = "CVXSettingManager";
    using RecordBlock = std::function<void(const std::shared_ptr<CVXExpandoObject>& record)>;
    using StatusCallback = std::function<void(const CVXStatusInfo& status)>;

    virtual ~CVXPrivacySettingService() = default;
    virtual void configPrivacySettingUsingBlock(const RecordBlock& block,
                                                StatusCallback callback = {}) = 0;
};

// The public-account module's list of followed accounts.
class CVXPublicListService {
public:
    static constexpr const char* kModuleClassName = "CVXPublicManager";

    virtual ~CVXPublicListService() = default;
    // The targets of the followed public accounts, in list order.
    virtual std::vector<CVXInteractionTarget> publicTargets() = 0;
};

// The file module's avatar paths: where the picture of a target of a kind
// is kept, or nothing when no safe path can be formed.
class CVXAvatarPathService {
public:
    static constexpr const char* kModuleClassName = "CVXFileManager";

    virtual ~CVXAvatarPathService() = default;
    virtual std::optional<std::filesystem::path> avatarPathForIdentifier(
        std::string_view identifier, CVXFourCC type) const = 0;
};

// The module serving interface S, or null when it is missing or does not
// adopt S.
template <class S>
std::shared_ptr<S> CVXModuleService(const CVXManagerProvider* provider) {
    if (!provider) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<S>(provider->managerForClass(S::kModuleClassName));
}

// The friend module's list, for the modules it builds on (users, the own
// account), which may not name it.
class CVXFriendListService {
public:
    static constexpr const char* kModuleClassName = "CVXFriendManager";

    virtual ~CVXFriendListService() = default;
    // Whether the passenger's friend list holds the user with this identifier.
    virtual bool isFriendWithIdentifier(const std::string& identifier) = 0;
    // Asks the server to end the friendship; blocks, so never on the main
    // queue (refused there, failed). The list changes when the server's
    // roster push arrives. The status is the server's answer.
    virtual CVXStatusInfo removeFriendWithIdentifier(const std::string& identifier) = 0;
    // The same without waiting: `finish` (may be empty) gets the server's
    // answer on the request channel's result queue.
    virtual void removeFriendWithIdentifier(const std::string& identifier,
                                            std::function<void(CVXStatusInfo)> finish) = 0;
};
