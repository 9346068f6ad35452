#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/request/CVXRequest.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModuleProtocols.h"
#include "core/CVXModuleServices.h"
#include "core/CVXSynchronizableObject.h"

// A user's profile record as the user service fills it and the store keeps it.
using CVXUserInfo = CVXExpandoObject;

class CVXUser;
class CVXFriend;

// The friend modules, which users reach without naming them (they build on
// users): the friend in the list, and a friend request sent.
class CVXFriendObjectService {
public:
    static constexpr const char* kModuleClassName = "CVXFriendManager";

    virtual ~CVXFriendObjectService() = default;
    // The first friend of the list with the identifier, or null.
    virtual std::shared_ptr<CVXFriend> friendInListWithIdentifier(
        const std::string& identifier) = 0;
};
class CVXFriendRequestService {
public:
    static constexpr const char* kModuleClassName = "CVXFriendApplyManager";
    using ResponseBlock = std::function<void(CVXResponsePtr response)>;

    virtual ~CVXFriendRequestService() = default;
    virtual void applyAddUser(const std::string& identifier, const std::string& reason,
                              ResponseBlock callBack) = 0;
};

// The own account's black list, which users reach without naming the account
// module (it builds on them).
class CVXBlacklistService {
public:
    static constexpr const char* kModuleClassName = "CVXAccountManager";

    virtual ~CVXBlacklistService() = default;
    virtual std::vector<std::shared_ptr<CVXUser>> blacklist() = 0;
    virtual void addUserToBlacklistUsingIdentifier(const std::string& identifier) = 0;
    virtual void removeUserFromBlacklistUsingIdentifier(const std::string& identifier) = 0;
};

// One passenger with an account, named by his XMPP address. The user manager
// keeps one object per identifier while anybody holds it.
class CVXUser : public CVXObject, public CVXTargetObject {
public:
    // Used only by the user manager.
    CVXUser(const std::string& identifier,
            std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
            std::weak_ptr<CVXManagerProvider> managerProvider);

    CVXInteractionTarget target() const override { return target_; }
    // The user's synchronizable info, shared with every user object of the
    // same login name while the process-wide cache keeps it; a login into
    // another account gets a new one.
    std::shared_ptr<CVXNormalSynchronizableObject> info();

    // Asks the user to become a friend; the block hears the server's answer
    // (a failed one when there is no friend-request module).
    void requestBeFriendWithReason(const std::string& reason,
                                   CVXFriendRequestService::ResponseBlock callBack) const;
    void addToBlacklist();
    void removeFromBlacklist();
    bool isMe() const;
    // The user's entry in the friend list, or null. (`friend` is a word the
    // language keeps for itself.)
    std::shared_ptr<CVXFriend> friendObject() const;
    // Whether the friend list holds this user.
    bool isFriend() const;
    bool isInBlacklist() const;

    std::shared_ptr<CVXExpandoObject> permissionSettingInfoforUser(bool forUser) const;
    // The callback, when given, hears once whether the server took it.
    void configPermissionSettingUsingBlock(const CVXSettingService::RecordBlock& block,
                                           CVXSettingService::StatusCallback callback = {}) const;
    // Fetches and stores the cabin-number visibility between the passenger
    // and the user of `target` (called on the own user after accepting that
    // user's friend request).
    void getPermissionSetting(const CVXInteractionTarget& target) const;

    friend bool operator==(const CVXUser& a, const CVXUser& b) { return a.target_ == b.target_; }
    size_t hash() const { return std::hash<std::string>{}(target_.identifier().value_or("")) + 1; }

    // The fetcher's expiry: a user's profile is asked of the server at most
    // once in this many seconds while answers keep coming.
    static constexpr double kInfoFetchExpiry = 8.0;
    // The picture download's time limit and size cap.
    static constexpr std::chrono::milliseconds kAvatarTimeout{5000};
    static constexpr size_t kAvatarMaxBytes = 4u << 20;

private:
    std::shared_ptr<CVXObjectFetcher> p_infoFetcher();
    std::shared_ptr<CVXObjectPersister> p_infoPersister();

    std::weak_ptr<CVXRequestChannel> requestChannel;
    std::weak_ptr<CVXDataStorager> dataStorager;
    // Weak: users are held by modules the container holds.
    std::weak_ptr<CVXManagerProvider> managerProvider;
    const CVXInteractionTarget target_;
    std::mutex mutex_;
    std::shared_ptr<CVXNormalSynchronizableObject> info_;
    // The account whose store info_ copies.
    std::string infoAccount_;
};

// Downloads the picture of a user record into the user's shared avatar file,
// replacing it only when data came: http/https addresses only, bounded in
// size and time. Blocks.
void CVXDownloadUserAvatar(const CVXUserInfo& record, const CVXManagerProvider* provider);
// The same for any target: the picture at `address` into the avatar file of
// the identifier and kind.
void CVXDownloadAvatar(const std::string& address, const std::string& identifier, CVXFourCC type,
                       const CVXManagerProvider* provider);
