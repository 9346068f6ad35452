#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXMessage.h"
#include "core/CVXModule.h"
#include "messaging/CVXMessagingServices.h"
#include "messaging/conversations/CVXConversation.h"

class CVXGroup;

// The conversation list of the logged-in account: one conversation object per
// target while anybody holds it, the listed ones stored as "covs" records,
// unread counts and last messages kept from the archiver's events, and a
// conversation added or removed with its friend or group. Every change of the
// list runs on the module queue; nothing there waits on the network.
class CVXConversationManager : public CVXModule,
                               public CVXConversationDirectory,
                               public CVXConversationOwner,
                               public std::enable_shared_from_this<CVXConversationManager> {
    CVX_MODULE(CVXConversationManager)

public:
    using Conversations = std::vector<std::shared_ptr<CVXConversation>>;

    explicit CVXConversationManager(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // Reloads the list from the account's store and announces it.
    void synchronizeConversations();
    // The listed conversations, in no order.
    Conversations conversations();
    // Never null; not listed until a message for it is archived.
    std::shared_ptr<CVXConversation> conversationForTarget(const CVXInteractionTarget& target);
    std::shared_ptr<CVXConversation> activatedConversation();
    int64_t allUnreadCount();
    void removeConversationForTarget(const CVXInteractionTarget& target) override;

    std::vector<CVXInteractionTarget> conversationTargets() override;

    // The bus the events go to and come from (the shared one unless a test
    // sets another before set-up).
    void setEventBus(std::shared_ptr<CVXEventBus> bus) { eventBus_ = std::move(bus); }
    const std::shared_ptr<CVXEventBus>& eventBus() const override { return eventBus_; }

    void p_conversationDidActivate(const std::shared_ptr<CVXConversation>& conversation) override;
    void p_publish(const char* type, const std::shared_ptr<CVXConversation>& conversation) override;

private:
    void p_synchronize(const std::string& account);
    void p_forgetAccount();
    void p_handleTarget(const CVXInteractionTarget& target,
                        const std::shared_ptr<CVXMessage>& message);
    void p_handleFriendAdded(const CVXInteractionTarget& target);
    void p_handleGroupAdded(const CVXInteractionTarget& target,
                            const std::shared_ptr<CVXGroup>& group);
    void p_addNoticeConversation(const CVXInteractionTarget& target, const std::string& notice);
    void p_removeConversationForTarget(const CVXInteractionTarget& target);
    void p_handleMemberChange(const CVXValue& argument, const char* objectKey, bool group);
    // On the module queue.
    std::shared_ptr<CVXConversation> p_conversationForTarget(const CVXInteractionTarget& target);
    bool p_isListed(const CVXConversation& conversation) const;
    void p_store(const std::shared_ptr<CVXConversationInfo>& info);
    std::string p_currentAccount();

    std::shared_ptr<CVXEventBus> eventBus_;
    CVXEventToken eventToken1 = -1;
    CVXEventToken eventToken2 = -1;
    CVXEventToken eventToken3 = -1;

    // Module queue only.
    std::unordered_map<std::string, std::weak_ptr<CVXConversation>> createdConversations;
    std::unordered_map<std::string, std::shared_ptr<CVXConversation>> listed_;
    // The account whose list was loaded last; the registry belongs to it.
    std::optional<std::string> account_;
};

// The order the conversation list shows: pinned conversations first, then
// the newest last message first.
CVXConversationManager::Conversations CVXConversationsInDisplayOrder(
    CVXConversationManager::Conversations conversations,
    const std::function<bool(const CVXConversation&)>& isPinned);
