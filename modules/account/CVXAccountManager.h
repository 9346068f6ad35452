#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModule.h"
#include "core/CVXStatusInfo.h"
#include "modules/CVXLoadedList.h"
#include "modules/users/CVXUser.h"
#include "platform/image/Image.h"

// The passenger's own account: its target and profile, profile, avatar and
// password changes, password recovery, the refresh of the own profile at
// every login and the local black list.
class CVXAccountManager : public CVXModule,
                          public CVXBlacklistService,
                          public std::enable_shared_from_this<CVXAccountManager> {
    CVX_MODULE(CVXAccountManager)
public:
    using InfoBlock = std::function<void(const std::shared_ptr<CVXUserInfo>& info)>;
    // Called exactly once, on the request channel's result queue.
    using StatusCallback = std::function<void(const CVXStatusInfo& status)>;

    explicit CVXAccountManager(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;

    std::optional<CVXInteractionTarget> accountTarget();
    // A copy of the own profile: change it through updateInfoUsingBlock, so
    // that a failed update leaves the held profile as it was and no reader
    // on another queue sees a half-made change.
    std::shared_ptr<CVXUserInfo> accountInfo();
    // The block changes a copy of the profile; only when the server took it
    // does the copy become the profile, stored and announced, after the
    // callback ran.
    void updateInfoUsingBlock(const InfoBlock& block, StatusCallback callback);
    // The local picture changes at once, whatever the server answers.
    void updateAvatarImage(const std::shared_ptr<const platform::image::Image>& image,
                           StatusCallback callback);
    void updatePasswordWithOldPassword(const std::string& oldPassword,
                                       const std::string& newPassword, StatusCallback callback);
    void findPasswordWithUserName(const std::string& loginname, const std::string& phone,
                                  StatusCallback callback);
    // Refreshes the own profile from the server; blocks.
    void synchronizeAccountInfo();

    // Oldest first; none when the store cannot be read.
    std::vector<std::shared_ptr<CVXUser>> blacklist() override;
    void addUserToBlacklistUsingIdentifier(const std::string& identifier) override;
    void removeUserFromBlacklistUsingIdentifier(const std::string& identifier) override;

    // The fields the profile update sends, in order.
    static const std::vector<const char*>& updatedFields();

private:
    void p_forget();
    bool p_loadBlacklist();
    std::shared_ptr<CVXUser> p_user(const std::string& identifier);
    std::shared_ptr<CVXAuthorizationIdentifier> p_identity();
    // Holds and stores the changed profile, then calls back, then announces.
    void p_commitInfo(const std::shared_ptr<CVXUserInfo>& info, const char* event,
                      const StatusCallback& callback, const CVXStatusInfo& status);

    std::mutex mutex_;
    std::optional<CVXInteractionTarget> accountTarget_;
    std::shared_ptr<CVXUserInfo> accountInfo_;  // replaced, never changed in place
    // The module queue's.
    CVXLoadedList<CVXUser> blacklist_;
};
