#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEventBus.h"
#include "core/CVXModule.h"

// The one way chat messages and group member notices enter the account's
// message store. It hears every message the channel receives, sends or fails
// to send, stores what the chat shows and announces each store on the event
// bus; it also keeps drafts, makes missed-call records from call notices and
// puts the ship's welcome message into a new account's store.
class CVXMessageArchiver : public CVXModule,
                           public CVXMessageChannelDelegate,
                           public std::enable_shared_from_this<CVXMessageArchiver> {
    CVX_MODULE(CVXMessageArchiver)

public:
    explicit CVXMessageArchiver(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return type == kCVXMessageTypeChat || type == kCVXMessageTypeNotification;
    }
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;
    // The hold ends once the message is saved (or found not to be stored).
    void messageChannelDidReceiveMessageHeld(const std::shared_ptr<CVXMessageChannel>& channel,
                                             const CVXSharedMessagePtr& message,
                                             const CVXHandledHold& hold) override;
    void messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                      const CVXSharedMessagePtr& message) override;
    void messageChannelDidFailToSendMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                            const CVXSharedMessagePtr& message,
                                            const std::string& error) override;

    // `hold`: kept until the save of a received message ends.
    void handleChatMessageArchive(const std::shared_ptr<CVXChatMessage>& message, bool outgoing,
                                  const CVXHandledHold& hold = {});
    // Also called by the sender for failures found before sending.
    void handleChatMessageSendError(const std::shared_ptr<CVXChatMessage>& message,
                                    const std::string& error);
    void handleNotificationArchive(const std::shared_ptr<CVXNotificationMessage>& notification,
                                   const CVXHandledHold& hold = {});

    // Drafts, per conversation key, of the logged-in account.
    [[nodiscard]] CVXStatusInfo saveUnsendMessage(const std::string& text, std::string_view key);
    std::optional<std::string> obtainUnsendMessageForKey(std::string_view key);

    void removeMessage(const std::shared_ptr<CVXMessage>& message);
    void updateMessage(const std::shared_ptr<CVXMessage>& message);

    // The welcome message of the ship's public account, once per account:
    // run at the end of each login's initialization.
    void storeWelcomeMessage();

    // The bus the events go to (the shared one unless a test sets another).
    void setEventBus(std::shared_ptr<CVXEventBus> bus) { eventBus_ = std::move(bus); }

private:
    enum class StoreRule { Always, OnlyIfNew };
    enum class Announce { Yes, No };
    // `received`: the identifier may only replace a message of the same
    // sender in the same conversation; a clash is stored as a new message.
    void p_storeMessageAndPublishEvent(const std::shared_ptr<CVXMessage>& message, bool received,
                                       StoreRule rule = StoreRule::Always,
                                       Announce announce = Announce::Yes, CVXHandledHold hold = {});
    static std::shared_ptr<CVXMessage> p_ownedByItsSender(
        CVXDataStorager& store, const std::shared_ptr<CVXMessage>& message);
    void p_storeCallMessageAndPublishEvent(const std::shared_ptr<CVXChatMessage>& message,
                                           CVXHandledHold hold);
    std::optional<std::string> p_unSendMessageStoreKey(std::string_view key);
    // The logged-in account's address; empty while nobody is logged in.
    std::string p_currentPeer();
    bool p_isFromGroupService(const CVXMessage& notice);

    std::shared_ptr<CVXEventBus> eventBus_;
    CVXEventToken eventToken1 = -1;
};
