/*
 * Builds outgoing chat messages for one target and follows each until it is handed to the message
 * channel or fails. Text and call messages go to p_send directly, while audio and image content is
 * uploaded first and sent from the upload's reply. p_send files the finish block under the message
 * identifier, and the channel's later report takes it out again and runs it on the main queue.
 * Failures found before that point run the finish block directly on the current thread and pass
 * the message to the archiver. activate() must come first for channel reports to find their
 * blocks; mutex_ guards that flag and the table.
 */
#include "messaging/CVXMessager.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "channels/request/CVXRequest.h"
#include "channels/request/CVXRequestChannel.h"
#include "channels/request/CVXRequestTypeCode.h"
#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "core/CVXGuid.h"
#include "core/CVXModuleProtocols.h"
#include "messaging/CVXMessageArchiver.h"
#include "messaging/CVXReportQueue.h"
#include "modules/CVXFileManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FilePaths.h"
#include "platform/log/Log.h"
#include "platform/net/NetworkInfo.h"

namespace fs = std::filesystem;

namespace {

// One lost connection has two texts: this one goes to the caller's finish block, the next one to
// the archiver.
const char* const kNoNetworkReason = "网络连接错误";
const char* const kNoNetworkError = "network issue";
const char* const kAudioUploadError = "Upload audio Fai";
const char* const kImageUploadError = "Upload image Fai";

// The send methods ask this before they build a message, so a refused target leaves nothing
// behind: no identifier, no table entry and no archiver record.
bool canSendTo(const CVXInteractionTarget& target) {
    return target.type() == kCVXTargetTypeUser || target.type() == kCVXTargetTypeGroup ||
           target.type() == kCVXTargetTypePublic;
}

}  // namespace

// Construction goes through here because activate() calls shared_from_this(), which needs the
// object to be owned by a shared_ptr already. The private Token keeps make_shared usable while
// steering other code to this function.
std::shared_ptr<CVXMessager> CVXMessager::create(
    const std::shared_ptr<CVXPlatformInfrastructure>& infrastructure, CVXInteractionTarget target,
    std::shared_ptr<CVXFileManager> fileManager, std::shared_ptr<CVXMessageArchiver> archiver) {
    return std::make_shared<CVXMessager>(Token{}, infrastructure, std::move(target),
                                         std::move(fileManager), std::move(archiver));
}

// The channels and the archiver are held weakly, so this object does not keep them alive and each
// use has to lock them first. With a null infrastructure both channel pointers stay empty, and
// sends then end in the failure paths.
CVXMessager::CVXMessager(Token, const std::shared_ptr<CVXPlatformInfrastructure>& infrastructure,
                         CVXInteractionTarget target, std::shared_ptr<CVXFileManager> fileManager,
                         std::shared_ptr<CVXMessageArchiver> archiver)
    : target_(std::move(target)),
      messageChannel_(infrastructure ? infrastructure->messageChannel() : nullptr),
      requestChannel_(infrastructure ? infrastructure->requestChannel() : nullptr),
      fileManager_(std::move(fileManager)),
      archiver_(archiver),
      eventBus_(CVXEventBus::sharedInstance()),
      messagerQueue(platform::dispatch::Queue::createSerial("queue.messager")) {}

// The flag is set before the channel learns of this delegate, so a report that arrives right after
// registration already finds its finish block. The lock is released before the channel is called.
void CVXMessager::activate() {
    {
        std::lock_guard lock(mutex_);
        active_ = true;
    }
    if (auto channel = messageChannel_.lock()) {
        channel->addDelegate(shared_from_this(), CVXReportQueue(*channel, messagerQueue));
    }
}

// Clearing the flag and the table in one locked step means a report already on its way finds
// nothing in p_takeCallback, even if it runs before removeDelegate.
void CVXMessager::deactivate() {
    {
        std::lock_guard lock(mutex_);
        active_ = false;
        sendCallbacks.clear();
    }
    if (auto channel = messageChannel_.lock()) {
        channel->removeDelegate(this);
    }
}

// Lookup and removal happen under one lock, so of two reports for the same identifier just one
// gets the block. Callers receive it by value and run it after the lock is released, which lets a
// finish block send again without deadlocking on mutex_.
CVXMessager::FinishBlock CVXMessager::p_takeCallback(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    if (!active_) {
        return nullptr;
    }
    auto it = sendCallbacks.find(identifier);
    if (it == sendCallbacks.end()) {
        return nullptr;
    }
    FinishBlock finish = std::move(it->second);
    sendCallbacks.erase(it);
    return finish;
}

void CVXMessager::messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>&,
                                               const CVXSharedMessagePtr& message) {
    if (!message) {
        return;
    }
    if (FinishBlock finish = p_takeCallback(message->identifier())) {
        platform::dispatch::mainQueue()->async([finish] { finish(true, std::nullopt); });
    }
}

// An empty error reaches the finish block as no reason, while the event carries the empty string
// as it is. The event is published even when no finish block was waiting, for example after
// deactivate().
void CVXMessager::messageChannelDidFailToSendMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                     const CVXSharedMessagePtr& message,
                                                     const std::string& error) {
    if (!message) {
        return;
    }
    if (FinishBlock finish = p_takeCallback(message->identifier())) {
        std::optional<std::string> reason =
            error.empty() ? std::nullopt : std::optional<std::string>(error);
        platform::dispatch::mainQueue()->async([finish, reason] { finish(false, reason); });
    }
    eventBus_->publishEvent(CVXEvent::MsgSendError,
                            CVXValue::map({{"message", message->copyMessage()}, {"error", error}}));
}

// Each message gets a fresh GUID, which is also its key in sendCallbacks, so content sent a second
// time cannot collide with the entry of the first attempt. A target without an identifier gives an
// empty peer.
std::shared_ptr<CVXChatMessage> CVXMessager::p_newMessage(
    std::shared_ptr<CVXMessageContent> content) const {
    auto message = std::make_shared<CVXChatMessage>();
    message->setIdentifier(CVXGuid::guid());
    message->setIsGroupMessage(target_.type() == kCVXTargetTypeGroup);
    message->setPeer(target_.identifier().value_or(""));
    message->setContent(std::move(content));
    return message;
}

// The call's identifier travels as the body of the content. Unlike sendTextMessage, this does no
// network check and leaves failures to p_send.
void CVXMessager::sendCallMessage(const std::string& callGuid, FinishBlock finish) {
    if (!canSendTo(target_)) {
        return;
    }
    auto content = std::make_shared<CVXCallTextContent>();
    content->setBody(callGuid);
    p_send(p_newMessage(content), std::move(finish));
}

void CVXMessager::sendTextMessage(const std::string& text, FinishBlock finish) {
    if (!canSendTo(target_)) {
        return;
    }
    auto content = std::make_shared<CVXTextContent>();
    content->setBody(text);
    auto message = p_newMessage(content);
    if (platform::net::NetworkInfo::isWifiConnected()) {
        p_send(message, std::move(finish));
        return;
    }
    if (finish) {
        finish(false, kNoNetworkReason);
    }
    // This message never reaches the channel, so its time is set here before the archiver gets it.
    message->setTime(CVXValue::currentDate());
    p_failBeforeSending(message, kNoNetworkError);
}

void CVXMessager::sendAudioMessageWithContent(const std::shared_ptr<CVXAudioContent>& content,
                                              FinishBlock finish) {
    p_sendResourceMessage(content, true, std::move(finish));
}

void CVXMessager::sendImageMessageWithContent(const std::shared_ptr<CVXImageContent>& content,
                                              FinishBlock finish) {
    p_sendResourceMessage(content, false, std::move(finish));
}

void CVXMessager::p_sendResourceMessage(const std::shared_ptr<CVXResourceContent>& content,
                                        bool audio, FinishBlock finish) {
    if (!content || !canSendTo(target_)) {
        return;
    }
    auto message = p_newMessage(content);
    // Only the last path component counts: "old/clip.amr" gives "clip.amr", and the file manager
    // supplies the folder. That is why content whose localResource was already rewritten to a
    // relative path can be passed in again on a resend.
    std::string fileName = fs::path(content->localResource()).filename().string();
    std::optional<fs::path> relative;
    if (fileManager_) {
        relative = audio ? fileManager_->relativeAudioPathForIdentifier(fileName)
                         : fileManager_->relativeImagePathForIdentifier(fileName);
    }
    const char* errorText = audio ? kAudioUploadError : kImageUploadError;
    auto requests = requestChannel_.lock();
    if (!relative || !requests) {
        // No account folder can hold the file, or nothing to upload with.
        if (relative) {
            // Must precede p_failUpload, which copies localResource into resource.
            content->setLocalResource(relative->string());
        }
        p_failUpload(message, content, errorText, finish, "no file to upload");
        return;
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeResourceUpload);
    // The upload needs the full path, whereas the content keeps the path relative to the documents
    // folder.
    request->setProperty("filePath",
                         (platform::foundation::FilePaths::documents() / *relative).string());
    content->setLocalResource(relative->string());
    // A weak pointer lets the conversation's sender go away during a long upload; the request
    // channel is captured strongly so that it lasts until the request is posted.
    std::weak_ptr<CVXMessager> weakSelf = weak_from_this();
    platform::dispatch::globalQueue()->async([weakSelf, requests, request, message, content,
                                              errorText, finish]() mutable {
        requests->postRequest(
            request, [weakSelf, message, content, errorText, finish](CVXResponsePtr response) {
                auto self = weakSelf.lock();
                if (!self) {
                    return;  // the conversation has gone: nothing to send or tell
                }
                // A missing response counts as a failure, like an error status, and gives the
                // finish block an empty reason.
                if (response && !response->status().isError()) {
                    std::string resource = response->body()->property("identifier").toString();
                    content->setResource(resource);
                    // The move reads the old localResource and the new resource identifier, and it
                    // comes before p_send so the message leaves with both fields final.
                    content->setLocalResource(self->p_moveFile(content->localResource(), resource));
                    self->p_send(message, finish);
                    return;
                }
                self->p_failUpload(message, content, errorText, finish,
                                   response ? response->status().errorInfo() : std::string());
            });
    });
}

void CVXMessager::p_failUpload(const std::shared_ptr<CVXChatMessage>& message,
                               const std::shared_ptr<CVXResourceContent>& content,
                               const char* errorText, const FinishBlock& finish,
                               const std::string& reason) {
    // The message is settled before its sender hears of the failure.
    message->setTime(CVXValue::currentDate());
    // With no identifier from an upload, the local path stands in as the resource.
    content->setResource(content->localResource());
    if (finish) {
        finish(false, reason);
    }
    p_failBeforeSending(message, errorText);
}

void CVXMessager::p_send(const std::shared_ptr<CVXChatMessage>& message, FinishBlock finish) {
    auto channel = messageChannel_.lock();
    if (finish) {
        std::lock_guard lock(mutex_);
        // Stored before sendMessage, because the channel may report from another queue before that
        // call returns. The local copy of the block stays usable for the failure path below.
        sendCallbacks[message->identifier()] = finish;
    }
    std::string failure;
    if (!channel) {
        failure = "no message channel";
    } else {
        try {
            channel->sendMessage(message);
            return;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    // Never handed over: no result will come for it.
    {
        std::lock_guard lock(mutex_);
        sendCallbacks.erase(message->identifier());
    }
    platform::log::warn(platform::log::Modules, "sender: a message could not be sent");
    if (finish) {
        finish(false, failure);
    }
    // A time already on the message is kept; only a missing one is filled in.
    if (!message->time()) {
        message->setTime(CVXValue::currentDate());
    }
    p_failBeforeSending(message, failure);
}

// Does nothing once the archiver is gone. No event is published from here, in contrast to a
// failure reported by the channel.
void CVXMessager::p_failBeforeSending(const std::shared_ptr<CVXChatMessage>& message,
                                      const std::string& error) {
    if (auto archiver = archiver_.lock()) {
        archiver->handleChatMessageSendError(message, error);
    }
}

// Renames an uploaded file after the MD5 of its resource identifier, in the same folder and with
// the same extension: "audio/clip.amr" becomes "audio/<MD5>.amr". Both paths are relative to the
// documents folder, as is the result.
std::string CVXMessager::p_moveFile(const std::string& relativePath, const std::string& resource) {
    fs::path old(relativePath);
    std::string name = old.filename().string();
    auto dot = name.rfind('.');
    // The text after the last dot is the extension; a name without a dot is used whole, so "clip"
    // gives "<MD5>.clip".
    std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    fs::path moved = old.parent_path() / (c_md5UppercaseString(resource) + "." + extension);
    fs::path documents = platform::foundation::FilePaths::documents();
    std::error_code ec;
    // The error_code overload reports a failed rename through ec instead of throwing, so the
    // message is still sent.
    fs::rename(documents / old, documents / moved, ec);
    if (ec) {
        platform::log::info(platform::log::Modules, "sender: the uploaded file kept its name");
    }
    return moved.string();
}

// Text is copied into new content, but audio and image content objects are reused, so the upload's
// changes to their paths also show in whatever else holds them. Content of other types is ignored.
void CVXMessager::resendMessage(const std::shared_ptr<CVXChatMessage>& message) {
    if (!message) {
        return;
    }
    auto content = message->content();
    auto logFailure = [](const char* what) {
        // Keeps only the pointer to the prefix, which is enough because the callers below pass
        // string literals.
        return [what](bool success, const std::optional<std::string>& reason) {
            if (!success) {
                platform::log::warn(platform::log::Modules,
                                    std::string(what) + reason.value_or(std::string()));
            }
        };
    };
    switch (content->type()) {
        case kCVXContentTypeAudio:
            if (auto audio = std::dynamic_pointer_cast<CVXAudioContent>(content)) {
                sendAudioMessageWithContent(audio,
                                            logFailure("error when reSend audio message : "));
            }
            break;
        case kCVXContentTypeImage:
            if (auto image = std::dynamic_pointer_cast<CVXImageContent>(content)) {
                sendImageMessageWithContent(image,
                                            logFailure("error when reSend image message : "));
            }
            break;
        case kCVXContentTypeText:
            if (auto text = std::dynamic_pointer_cast<CVXTextContent>(content)) {
                sendTextMessage(text->body(), logFailure("error when reSend text message : "));
            }
            break;
        default:
            break;
    }
}
