#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXDispatch.h"
#include "core/CVXEventBus.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXMessage.h"

class CVXPlatformInfrastructure;
class CVXRequestChannel;
class CVXFileManager;
class CVXMessageArchiver;

// The sender of one conversation: makes chat messages for its target (text,
// voice and image after their upload, call notices), hands them to the
// message channel and tells the caller the outcome once; failures found
// before sending go to the archiver, which stores them for a resend.
class CVXMessager : public CVXMessageChannelDelegate,
                    public std::enable_shared_from_this<CVXMessager> {
    struct Token {};

public:
    // Called once with (true, none) or (false, the reason); the reason of a
    // channel failure may be none.
    using FinishBlock = std::function<void(bool success, std::optional<std::string> reason)>;

    static std::shared_ptr<CVXMessager> create(
        const std::shared_ptr<CVXPlatformInfrastructure>& infrastructure,
        CVXInteractionTarget target, std::shared_ptr<CVXFileManager> fileManager,
        std::shared_ptr<CVXMessageArchiver> archiver);
    CVXMessager(Token, const std::shared_ptr<CVXPlatformInfrastructure>& infrastructure,
                CVXInteractionTarget target, std::shared_ptr<CVXFileManager> fileManager,
                std::shared_ptr<CVXMessageArchiver> archiver);

    // Only while active do the channel's results reach the finish blocks.
    void activate();
    // Forgets every pending finish block; none of them is called.
    void deactivate();

    // Hears of its own messages only: sent and failed.
    bool wantsReceivedMessagesOfType(CVXFourCC) const override { return false; }
    void messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                      const CVXSharedMessagePtr& message) override;
    void messageChannelDidFailToSendMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                            const CVXSharedMessagePtr& message,
                                            const std::string& error) override;

    // Each returns at once. Nothing is sent (and finish never runs) for a
    // target that is not a passenger, a group or a public account.
    void sendCallMessage(const std::string& callGuid, FinishBlock finish);
    void sendTextMessage(const std::string& text, FinishBlock finish);
    // The content's localResource names the file; it is uploaded first.
    void sendAudioMessageWithContent(const std::shared_ptr<CVXAudioContent>& content,
                                     FinishBlock finish);
    void sendImageMessageWithContent(const std::shared_ptr<CVXImageContent>& content,
                                     FinishBlock finish);
    // Sends a failed message's content again as a new message.
    void resendMessage(const std::shared_ptr<CVXChatMessage>& message);

    const CVXInteractionTarget& target() const { return target_; }
    // The bus the send errors go to (the shared one unless a test sets another).
    void setEventBus(std::shared_ptr<CVXEventBus> bus) { eventBus_ = std::move(bus); }

private:
    std::shared_ptr<CVXChatMessage> p_newMessage(std::shared_ptr<CVXMessageContent> content) const;
    void p_sendResourceMessage(const std::shared_ptr<CVXResourceContent>& content, bool audio,
                               FinishBlock finish);
    // Keeps the finish block and hands the message to the channel.
    void p_send(const std::shared_ptr<CVXChatMessage>& message, FinishBlock finish);
    // A resource message whose upload did not happen: settled, told, stored unsent.
    void p_failUpload(const std::shared_ptr<CVXChatMessage>& message,
                      const std::shared_ptr<CVXResourceContent>& content, const char* errorText,
                      const FinishBlock& finish, const std::string& reason);
    void p_failBeforeSending(const std::shared_ptr<CVXChatMessage>& message,
                             const std::string& error);
    std::string p_moveFile(const std::string& relativePath, const std::string& resource);
    // Takes the finish block of a message out of the table, so that a
    // second result for it finds none.
    FinishBlock p_takeCallback(const std::string& identifier);

    CVXInteractionTarget target_;
    std::weak_ptr<CVXMessageChannel> messageChannel_;
    std::weak_ptr<CVXRequestChannel> requestChannel_;
    std::shared_ptr<CVXFileManager> fileManager_;
    std::weak_ptr<CVXMessageArchiver> archiver_;
    std::shared_ptr<CVXEventBus> eventBus_;
    // Where the channel's reports run when the channel has no queue of its
    // own to run them on.
    CVXQueue messagerQueue;

    std::mutex mutex_;
    bool active_ = false;                              // under mutex_
    std::map<std::string, FinishBlock> sendCallbacks;  // under mutex_
};
