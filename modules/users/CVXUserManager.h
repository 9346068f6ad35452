#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CVXDescriptor.h"
#include "core/CVXDescriptorMediator.h"
#include "core/CVXModule.h"
#include "core/CVXPhoneRecord.h"
#include "core/CVXStatusInfo.h"
#include "modules/users/CVXUser.h"
#include "modules/users/CVXUserSearchResultItem.h"

// The users module: one CVXUser per identifier while held, the display data
// of users for the descriptor facade, registration, the passenger directory
// and phone-book matching.
class CVXUserManager : public CVXModule,
                       public CVXDescriptorProvider,
                       public std::enable_shared_from_this<CVXUserManager> {
    CVX_MODULE(CVXUserManager)
public:
    using FillBlock = std::function<void(const std::shared_ptr<CVXExpandoObject>& record)>;
    using StatusCallback = std::function<void(const CVXStatusInfo& status)>;
    using IteratorBlock =
        std::function<void(const std::shared_ptr<CVXUserSearchResultItem>& item, size_t index)>;
    using MatchFinishHandler =
        std::function<void(const std::vector<std::shared_ptr<CVXPhoneMatchResultItem>>& results)>;

    explicit CVXUserManager(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // The same object for the same identifier while anybody holds it.
    std::shared_ptr<CVXUser> userForIdentifier(const std::string& identifier);
    void registerUsingBlock(const FillBlock& block, StatusCallback callback);
    // Every passenger but the own account; the blocks run on the request
    // channel's result queue. No errors: a failed request lists nobody.
    void fetchAllUsersWithIteratorBlock(IteratorBlock iterator, std::function<void()> finish);
    // A record gives at most one result: its first number that a passenger
    // has. The handler runs on the module queue.
    void matchUsersUsingPhoneRecords(std::vector<std::shared_ptr<CVXPhoneRecord>> records,
                                     MatchFinishHandler finish);

    CVXDescriptorProvider* descriptorProvider() { return this; }
    // Read the stored record and the picture file: never the network.
    std::optional<std::string> nameForIdentifier(const std::string& identifier) override;
    std::optional<std::string> nicknameForIdentifier(const std::string& identifier) override;
    std::optional<std::string> realnameForIdentifier(const std::string& identifier) override;
    std::optional<std::string> pinyinnameForIdentifier(const std::string& identifier) override;
    CVXImageRef avatarForIdentifier(const std::string& identifier) override;
    CVXImageRef defaultAvatar() override;

    // The directory's walk over the answer's records: every one but the own
    // account's, with its index in the answer.
    static void enumerateDirectory(const CVXValue& objects, const std::string& ownLoginname,
                                   const IteratorBlock& iterator);
    // The matching itself: for each record in order, its first number that
    // any of `phoneUsers` has, with the first such user's peer.
    static std::vector<std::pair<size_t, std::string>> matchPhoneRecords(
        const std::vector<std::shared_ptr<CVXPhoneRecord>>& records, const CVXValue& phoneUsers);

private:
    std::shared_ptr<CVXUserInfo> p_storedInfo(const std::string& identifier);

    std::map<std::string, std::weak_ptr<CVXUser>> createdUsers;
    std::shared_ptr<CVXUserDescriptorMediator> descriptorMediator;
};
