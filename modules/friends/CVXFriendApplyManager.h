#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/request/CVXMessageChannel.h"
#include "channels/request/CVXRequest.h"
#include "core/CVXEventBus.h"
#include "core/CVXModule.h"
#include "modules/CVXLoadedList.h"
#include "modules/friends/CVXFriendApply.h"
#include "modules/users/CVXUser.h"

// Friend requests: sends requests and answers (presence subscriptions with a
// reason), keeps the requests received as "fapl" records, newest first, marks
// one agreed when the requester becomes a friend and drops it when that
// friend goes, and keeps the unread-request counter. Every change is
// announced as "event.friend.apply.changed" without argument. The list, the
// counter and the counting switch belong to the module queue.
class CVXFriendApplyManager : public CVXModule,
                              public CVXMessageChannelDelegate,
                              public CVXFriendApplyService,
                              public CVXFriendRequestService,
                              public std::enable_shared_from_this<CVXFriendApplyManager> {
    CVX_MODULE(CVXFriendApplyManager)
public:
    using ResponseBlock = std::function<void(CVXResponsePtr response)>;

    // Where the unread counter is kept ("any?" record).
    static constexpr const char* kUnreadCountKey = "friend.apply.unread.count";

    explicit CVXFriendApplyManager(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // A snapshot, newest first.
    std::vector<std::shared_ptr<CVXFriendApply>> friendApplys();
    // Reloads the list from the store.
    void synchronizeFriendApplys();

    // Asks the user to become a friend; the block gets the server's answer on
    // the request channel's result queue.
    void applyAddUser(const std::string& identifier, const std::string& reason,
                      ResponseBlock callBack) override;
    // Answers a request; blocks, so it refuses (failed) on the main queue.
    // Agreeing marks the request agreed only when the requester has become a
    // friend. The status is the server's answer.
    CVXStatusInfo agreeUserApply(const std::string& identifier) override;
    void rejectUserApply(const std::string& identifier, const std::string& reason);
    // The same without waiting; `finish` (may be empty) gets the server's
    // answer on the request channel's result queue.
    void agreeUserApply(const std::string& identifier, std::function<void(CVXStatusInfo)> finish);
    void rejectUserApply(const std::string& identifier, const std::string& reason,
                         std::function<void(CVXStatusInfo)> finish);
    // Forgets the request here only.
    void removeUserApply(const std::string& identifier) override;

    // While off (the request list is on screen), new requests are not
    // counted as unread; switching off also clears the counter.
    void activateUnreadCounter();
    void deactivateUnreadCounter();
    // Requests not yet seen; negative while the stored counter cannot be
    // read.
    int64_t unreadApplyCount();

    // Friend requests, on the module queue.
    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return type == kCVXMessageTypeNotification;
    }
    bool wantsSendReports() const override { return false; }
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;

private:
    bool p_loadFriendApplys();
    void p_removeApplyLocally(const std::string& identifier);
    void p_markAgreed(const std::string& identifier);
    void p_friendChanged(const CVXValue& argument);
    void p_requestReceived(const CVXNotificationMessage& notice);
    int64_t p_unreadApplyCount();
    void p_storeUnreadCount();

    CVXLoadedList<CVXFriendApply> friendApplys_;  // module queue
    bool isUnreadCounterActivated = true;         // module queue
    int64_t unreadApplyCount_ = -1;               // module queue
    CVXEventToken eventToken1 = 0;
};
