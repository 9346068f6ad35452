#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/request/CVXMessageChannel.h"
#include "channels/request/CVXRequestChannel.h"
#include "core/CVXModule.h"
#include "core/CVXModuleServices.h"
#include "modules/CVXLoadedList.h"
#include "modules/friends/CVXFriend.h"
#include "modules/users/CVXUser.h"

// Posts the request and hands its outcome to `finish` (may be empty) on the
// request channel's result queue; without a channel it fails at once.
void CVXPostRequestForStatus(const std::shared_ptr<CVXRequestChannel>& requests,
                             const CVXRequestPtr& request,
                             std::function<void(CVXStatusInfo)> finish);

// The passenger's friends: the users on the XMPP roster, kept as "rost"
// records of kind "user" in the account's store, rebuilt from the server's
// roster once per login and followed through the server's roster pushes.
// Every change is announced as "event.friend.changed" with "type" ("added"
// or "removed") and "friend" (the CVXFriend). The list and the friend objects
// belong to the module queue; every public call may come from any queue.
class CVXFriendManager : public CVXModule,
                         public CVXMessageChannelDelegate,
                         public CVXFriendListService,
                         public CVXFriendObjectService,
                         public std::enable_shared_from_this<CVXFriendManager> {
    CVX_MODULE(CVXFriendManager)
public:
    explicit CVXFriendManager(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // The same object for the same identifier while anybody holds it, friend
    // or not.
    std::shared_ptr<CVXFriend> friendForIdentifier(const std::string& identifier);
    // A snapshot of the list in store order; empty when the store cannot be
    // read.
    std::vector<std::shared_ptr<CVXFriend>> friends();
    bool hasFriend();
    // Whether the list holds the user with this identifier.
    bool isFriendWithIdentifier(const std::string& identifier) override;
    std::shared_ptr<CVXFriend> friendInListWithIdentifier(const std::string& identifier) override;
    // Rebuilds the stored friends from the server's roster. Blocks. A failed
    // roster request keeps the stored friends as they were.
    void synchronizeFriends();
    // Forgets the logged-out account's list and objects (the account's
    // finalization step).
    void forgetAccount();
    // Asks the server to remove the friend; blocks, so it refuses on the main
    // queue. Nothing local changes before the server's roster push.
    CVXStatusInfo removeFriendWithIdentifier(const std::string& identifier) override;
    // The same without waiting; `finish` gets the server's answer.
    void removeFriendWithIdentifier(const std::string& identifier,
                                    std::function<void(CVXStatusInfo)> finish) override;

    // Roster pushes, on the module queue.
    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return type == kCVXMessageTypeNotification;
    }
    bool wantsSendReports() const override { return false; }
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;

private:
    bool p_loadFriends();
    std::shared_ptr<CVXFriend> p_friendForIdentifier(const std::string& identifier);
    void p_friendAdded(const std::string& identifier);
    void p_friendRemoved(const std::string& identifier);

    std::map<std::string, std::weak_ptr<CVXFriend>> createdFriends;  // module queue only
    CVXLoadedList<CVXFriend> friends_;                               // module queue only

    // The pushes heard while a roster read is on its way, in order: the
    // roster's answer and the pushes come by different roads, so a push may
    // be handled before an older roster is stored. Each read lays those heard
    // since it asked over what it read. Module queue only.
    struct HeardPush {
        uint64_t number;
        std::string identifier;
        bool added;
    };
    std::vector<HeardPush> heardPushes;
    uint64_t pushesHeard = 0;
    int rosterReadsUnderway = 0;
};
