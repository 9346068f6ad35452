/*
 * Copies chat messages and group member notices from the message channel into the record store and
 * tells the event bus how each store ended. Received, sent and failed messages come in through the
 * delegate methods, are marked and filtered, and meet in p_storeMessageAndPublishEvent, which
 * decides and writes on the store's queue and publishes after the save. Incoming call notices
 * leave that path and may become call history records on the module's queue. The hold of a
 * received message travels with the work, so that it lasts until the store is done. Drafts go to
 * the configuration manager instead.
 */
#include "messaging/CVXMessageArchiver.h"

#include <chrono>

#include "channels/request/CVXChannelContext.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "core/CVXGuid.h"
#include "core/CVXModuleServices.h"
#include "messaging/CVXMessagingServices.h"
#include "messaging/CVXReportQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Log.h"
#include "storage/CVXConfigurationManager.h"

namespace {

// These marks are stored with the message, and p_ownedByItsSender reads isOutgoing back from the
// store: under a new name the mark of messages already stored would not be found.
constexpr const char* kOutgoingProperty = "isOutgoing";
constexpr const char* kErrorProperty = "hasError";
constexpr const char* kMemberPeerProperty = "memberPeer";

// The domain part of an address ("node@domain/resource"); empty without a node.
std::string domainOfNodeAddress(std::string_view address) {
    // In "room@groups/nick" the sign is at 4, the rest is "groups/nick" and the cut at the slash
    // gives "groups". Without a slash, find returns npos and substr keeps the whole rest.
    auto at = address.find('@');
    if (at == std::string_view::npos || at == 0) {
        return {};
    }
    auto domain = address.substr(at + 1);
    return std::string(domain.substr(0, domain.find('/')));
}

bool isOutgoing(const CVXMessage& message) {
    return message.property(kOutgoingProperty).toBool();
}

}  // namespace

CVXMessageArchiver::CVXMessageArchiver(const CVXModuleArgs& args)
    : CVXModule(args), eventBus_(CVXEventBus::sharedInstance()) {}

void CVXMessageArchiver::setupWithContainer(CVXModuleContainer& container) {
    CVXModule::setupWithContainer(container);
    if (auto channel = messageChannel.lock()) {
        // Do not count on the delegate methods running on moduleQueue: their queue is whatever
        // CVXReportQueue returns for this channel.
        channel->addDelegate(shared_from_this(), CVXReportQueue(*channel, moduleQueue));
    }
    // The subscription holds the block until teardown; a strong pointer in it would keep the
    // archiver alive for as long.
    std::weak_ptr<CVXMessageArchiver> weakSelf = weak_from_this();
    auto setter = eventBus_->subscribeEvent(CVXEvent::InitializeEnd,
                                            [weakSelf](const std::string&, const CVXValue&) {
                                                if (auto self = weakSelf.lock()) {
                                                    self->storeWelcomeMessage();
                                                }
                                            });
    setter->setToken()(&eventToken1);
}

void CVXMessageArchiver::teardownWithContainer(CVXModuleContainer& container) {
    if (auto channel = messageChannel.lock()) {
        channel->removeDelegate(this);
    }
    // The token belongs to the bus that was subscribed in setup, so eventBus_ must still be that
    // bus here.
    eventBus_->unsubscribeForToken(eventToken1);
    CVXModule::teardownWithContainer(container);
}

void CVXMessageArchiver::messageChannelDidRecevieMessage(
    const std::shared_ptr<CVXMessageChannel>& channel, const CVXSharedMessagePtr& message) {
    // A message without a hold takes the same path with an empty one, which keeps the choice of
    // what to archive in one place.
    messageChannelDidReceiveMessageHeld(channel, message, {});
}

void CVXMessageArchiver::messageChannelDidReceiveMessageHeld(
    const std::shared_ptr<CVXMessageChannel>&, const CVXSharedMessagePtr& message,
    const CVXHandledHold& hold) {
    if (!message) {
        return;
    }
    // The channel's other delegates read the same message on their queues:
    // what is marked and stored here is a copy of the archiver's own.
    if (message->type() == kCVXMessageTypeChat) {
        // The static cast rests on the type test above it; a new branch needs a test of its own.
        handleChatMessageArchive(std::static_pointer_cast<CVXChatMessage>(message->copyMessage()),
                                 false, hold);
    } else if (message->type() == kCVXMessageTypeNotification) {
        handleNotificationArchive(
            std::static_pointer_cast<CVXNotificationMessage>(message->copyMessage()), hold);
    }
}

void CVXMessageArchiver::messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                      const CVXSharedMessagePtr& message) {
    // From here a message is stored as sent only once the channel reports it sent; until then the
    // archiver has no record of it.
    if (message && message->type() == kCVXMessageTypeChat) {
        handleChatMessageArchive(std::static_pointer_cast<CVXChatMessage>(message->copyMessage()),
                                 true);
    }
}

void CVXMessageArchiver::messageChannelDidFailToSendMessage(
    const std::shared_ptr<CVXMessageChannel>&, const CVXSharedMessagePtr& message,
    const std::string& error) {
    if (message && message->type() == kCVXMessageTypeChat) {
        handleChatMessageSendError(std::static_pointer_cast<CVXChatMessage>(message->copyMessage()),
                                   error);
    }
}

void CVXMessageArchiver::handleChatMessageArchive(const std::shared_ptr<CVXChatMessage>& message,
                                                  bool outgoing, const CVXHandledHold& hold) {
    if (!message) {
        return;
    }
    // Both marks are written each time, whatever the message carried. A message that failed, and
    // is later sent under the same identifier, thus loses its error mark when it is stored again.
    message->setProperty(kOutgoingProperty, outgoing);
    message->setProperty(kErrorProperty, false);
    CVXFourCC kind = message->content()->type();
    // Wake contents leave no record in either direction; handleChatMessageSendError passes over
    // them too.
    if (kind == kCVXContentTypeWake) {
        return;
    }
    if (message->isGroupMessage() && !outgoing) {
        // The test for an empty address matters while nobody is logged in: an empty memberPeer
        // would equal it, and another member's message would be lost as an echo.
        std::string me = p_currentPeer();
        if (!me.empty() && message->property(kMemberPeerProperty).toString() == me) {
            return;  // the group's echo of a message stored when it was sent
        }
    }
    // A call notice is no chat row. An incoming one may become a missed call, an outgoing one ends
    // here.
    if (kind == kCVXContentTypeCall) {
        if (!outgoing) {
            p_storeCallMessageAndPublishEvent(message, hold);
        }
        return;
    }
    // Only messages from others count as received and have their identifier checked against the
    // stored record; the account's own may replace what is stored under theirs.
    p_storeMessageAndPublishEvent(message, !outgoing, StoreRule::Always, Announce::Yes, hold);
}

void CVXMessageArchiver::handleChatMessageSendError(const std::shared_ptr<CVXChatMessage>& message,
                                                    const std::string&) {
    if (!message) {
        return;
    }
    message->setProperty(kOutgoingProperty, true);
    message->setProperty(kErrorProperty, true);
    message->setStatus(kCVXMessageStatusUnsent);
    CVXFourCC kind = message->content()->type();
    if (kind == kCVXContentTypeWake || kind == kCVXContentTypeCall) {
        return;
    }
    // Stored as not received, so it overwrites an earlier record of the same message instead of
    // adding a second one, and it is announced as archived like any other row, with the error mark
    // set.
    p_storeMessageAndPublishEvent(message, false);
}

void CVXMessageArchiver::handleNotificationArchive(
    const std::shared_ptr<CVXNotificationMessage>& notification, const CVXHandledHold& hold) {
    if (!notification) {
        return;
    }
    CVXFourCC type = notification->notificationType();
    bool aboutOneMember = type == kCVXNotificationMemberExited ||
                          type == kCVXNotificationMemberJoined ||
                          type == kCVXNotificationMemberKicked;
    // Four kinds of notice get past this point: joined, exited, kicked and invited. Other kinds
    // leave no record.
    if (!aboutOneMember && type != kCVXNotificationMemberInvited) {
        return;
    }
    // A member notice names a group as its sender; only the group service
    // speaks for its groups.
    if (!p_isFromGroupService(*notification)) {
        platform::log::warn(platform::log::Modules,
                            "archiver: a member notice not from the group service, dropped");
        return;
    }
    // A notice about the logged-in account itself is not stored. Invitations skip this test and
    // are kept whoever they name.
    if (aboutOneMember) {
        std::string me = p_currentPeer();
        if (!me.empty() && notification->memberInfo()->property("identifier").toString() == me) {
            return;
        }
    }
    p_storeMessageAndPublishEvent(notification, true, StoreRule::Always, Announce::Yes, hold);
}

// Keeps a draft under a key made from the account and the conversation, so that accounts used on
// the same device do not see each other's drafts. Without a configuration manager or a login
// nothing is written and the status carries -1.
CVXStatusInfo CVXMessageArchiver::saveUnsendMessage(const std::string& text, std::string_view key) {
    auto provider = managerProvider.lock();
    auto configuration = provider ? provider->managerForClass<CVXConfigurationManager>() : nullptr;
    auto storeKey = p_unSendMessageStoreKey(key);
    CVXStatusInfo status;
    if (!configuration || !storeKey) {
        CVXStatusInfo::fail(&status, -1, "no account to keep the draft for");
        return status;
    }
    return configuration->setConfigValue(CVXValue(text), *storeKey);
}

std::optional<std::string> CVXMessageArchiver::obtainUnsendMessageForKey(std::string_view key) {
    auto provider = managerProvider.lock();
    auto configuration = provider ? provider->managerForClass<CVXConfigurationManager>() : nullptr;
    auto storeKey = p_unSendMessageStoreKey(key);
    if (!configuration || !storeKey) {
        return std::nullopt;
    }
    CVXValue value = configuration->configValueForKey(*storeKey);
    // An empty optional stands alike for no login, no configuration manager and a stored value
    // that is not text.
    return value.isString() ? std::optional<std::string>(value.toString()) : std::nullopt;
}

void CVXMessageArchiver::removeMessage(const std::shared_ptr<CVXMessage>& message) {
    auto store = dataStorager.lock();
    if (!message || !store) {
        return;
    }
    // Published only when the store took the removal, because CVXMessageHistor deletes its row on
    // this event; after an error the row stays, in step with the record.
    if (!store->removeObjectForKey(message->identifier(), kCVXRecordTypeMessage).isError()) {
        eventBus_->publishEvent(CVXEvent::MsgDeleted, CVXValue::map({{"message", message}}));
    }
}

void CVXMessageArchiver::updateMessage(const std::shared_ptr<CVXMessage>& message) {
    auto store = dataStorager.lock();
    // The identifier is the record's key, so a message without one has no record to replace.
    if (!message || !store || message->identifier().empty()) {
        return;
    }
    // Written without the sender test that received messages go through, so the caller must pass a
    // message whose identifier is rightly its own.
    if (!store->storeObject(message, message->identifier(), kCVXRecordTypeMessage).isError()) {
        eventBus_->publishEvent(CVXEvent::MsgUpdated, CVXValue::map({{"message", message}}));
    }
}

// Runs at every InitializeEnd. The fixed identifier and StoreRule::OnlyIfNew together make a
// further run change and announce nothing while the message is stored.
void CVXMessageArchiver::storeWelcomeMessage() {
    std::string publicAddress =
        platformInfrastructure->environmentVariables()["STR_CORVEX_PUBLIC"].toString();
    if (publicAddress.empty()) {
        return;
    }
    // Stays false without a directory too, and then the message is announced.
    bool listed = false;
    auto provider = managerProvider.lock();
    if (auto directory = CVXModuleService<CVXConversationDirectory>(provider.get())) {
        for (const auto& target : directory->conversationTargets()) {
            listed = listed || target.identifier() == publicAddress;
        }
    }
    auto message = std::make_shared<CVXChatMessage>();
    // One identifier per public account: a later login finds it stored.
    message->setIdentifier("welcome." + c_md5UppercaseString(publicAddress));
    message->setPeer(publicAddress);
    message->setIsPublicMessage(true);
    // Takes the time of this run, but since only a new message is written, the stored one keeps
    // the date of the run that stored it.
    message->setTime(CVXValue::currentDate());
    auto content = std::make_shared<CVXTextContent>();
    std::string words = platform::foundation::localizedString("STR_INITIAL_WORDS");
    // Catches a lookup that gives the key itself back, so that the bare key is not shown as the
    // welcome text; the body is then empty.
    content->setBody(words == "STR_INITIAL_WORDS" ? std::string() : words);
    message->setContent(content);
    message->setProperty(kOutgoingProperty, false);
    message->setProperty(kErrorProperty, false);
    // Unlisted, it is announced like a received message, so the public
    // account's conversation appears with it; listed, it waits quietly for
    // the next reading of the history.
    p_storeMessageAndPublishEvent(message, false, StoreRule::OnlyIfNew,
                                  listed ? Announce::No : Announce::Yes);
}

// Stores one message and publishes MsgArchived or MsgArchiveError. A received message with a new
// identifier is inserted and done. If the identifier is taken, p_ownedByItsSender decides whether
// it replaces the record or gets another identifier. Under OnlyIfNew a taken identifier ends the
// work in silence. A sent or failed message skips the insert and overwrites, so a failure followed
// by a success stays one record.
void CVXMessageArchiver::p_storeMessageAndPublishEvent(const std::shared_ptr<CVXMessage>& message,
                                                       bool received, StoreRule rule,
                                                       Announce announce, CVXHandledHold hold) {
    auto store = dataStorager.lock();
    // The blocks below carry the bus and the store but not the archiver, so a write under way is
    // finished and announced even if the archiver is gone by then. This is also why
    // p_ownedByItsSender is static.
    auto bus = eventBus_;
    if (!store) {
        bus->publishEvent(CVXEvent::MsgArchiveError,
                          CVXValue::map({{"message", message}, {"error", "no record store"}}));
        return;
    }
    // Decided and written on the store's queue, so no other write comes
    // between the look at what is stored and the store; announced once the
    // write is saved. Messages of a run share their saves.
    struct Outcome {
        std::shared_ptr<CVXMessage> stored;
        CVXStatusInfo status;
    };
    // Shared by both blocks: the first fills it on the store's queue, the second reads it after
    // the save. If stored is still empty there, nothing was written and nothing is announced.
    auto outcome = std::make_shared<Outcome>();
    store->scheduleBlockForType(
        kCVXRecordTypeMessage,
        [store, message, received, rule, outcome] {
            if (received || rule == StoreRule::OnlyIfNew) {
                // Most identifiers are new: the insert is the look at what is
                // stored, and only a clash reads the stored message.
                bool added = false;
                outcome->status = store->storeObjectIfAbsent(message, message->identifier(),
                                                             kCVXRecordTypeMessage, added);
                // Set after an error as well, because the second block needs a message to name in
                // MsgArchiveError; left empty, the failure would go unannounced.
                if (added || outcome->status.isError()) {
                    outcome->stored = message;
                    return;
                }
                if (rule == StoreRule::OnlyIfNew) {
                    return;
                }
            }
            // The message may come back as a copy with another identifier, so the key and the
            // event both have to use stored from here on, not message.
            outcome->stored = received ? p_ownedByItsSender(*store, message) : message;
            outcome->status = store->storeObject(outcome->stored, outcome->stored->identifier(),
                                                 kCVXRecordTypeMessage);
        },
        // The hold ends with the save, whatever its outcome: a message the
        // store could not keep is announced as an archive error, and the
        // server hears of it as handled, so that it is not handed to every
        // session again.
        [bus, outcome, announce, hold = std::move(hold)](const CVXStatusInfo& saved) mutable {
            // Moved into a local, the hold ends with this call and not with the block, which could
            // live longer. The local outlasts the publishing below. The move is what makes the
            // lambda mutable.
            auto handled = std::move(hold);
            if (!outcome->stored) {
                return;
            }
            // The write's own error comes first; if the write went well, the result of the save
            // decides.
            const CVXStatusInfo& status = outcome->status.isError() ? outcome->status : saved;
            if (status.isError()) {
                bus->publishEvent(
                    CVXEvent::MsgArchiveError,
                    CVXValue::map({{"message", outcome->stored}, {"error", status.errorInfo()}}));
            } else if (announce == Announce::Yes) {
                // Named once (the bus takes the name as a string), and never
                // destroyed: a save may still end while the process exits.
                static const std::string& archived = *new std::string(CVXEvent::MsgArchived);
                bus->publishEvent(archived, CVXValue::map({{"message", outcome->stored}}));
            }
        });
}

// Turns a call notice into a missed call. The notice's body is the guid that keys the call
// history: if a record is there, nothing happens, else one is stored, counted and announced. A
// second notice for the same guid finds the stored record and does not raise the count again.
void CVXMessageArchiver::p_storeCallMessageAndPublishEvent(
    const std::shared_ptr<CVXChatMessage>& message, CVXHandledHold hold) {
    std::weak_ptr<CVXMessageArchiver> weakSelf = weak_from_this();
    // The hold goes with the block, which ends once the record is stored.
    dispatchAsyncOnQueue(moduleQueue, queueTag, [weakSelf, message, hold = std::move(hold)] {
        auto self = weakSelf.lock();
        // The cast is checked, unlike those of the delegate methods: the content's type was tested
        // earlier, its class was not.
        auto content = std::dynamic_pointer_cast<CVXCallTextContent>(message->content());
        auto store = self ? self->dataStorager.lock() : nullptr;
        if (!store || !content) {
            return;
        }
        std::string guid = content->body();
        if (c_isNilOrEmpty(guid)) {
            return;
        }
        CVXStatusInfo error;
        CVXValue known = store->objectForKey(guid, kCVXRecordTypeCallHistory, error);
        // A failed lookup is treated like a hit, since a blind store could overwrite the record of
        // a call that was answered.
        if (!known.isNull() || error.isError()) {
            return;  // the call reached this phone: the calls module has its record
        }
        auto record = CVXExpandoObject::expando();
        record->setProperty("guid", guid);
        record->setProperty("type", int64_t{1});
        record->setProperty("missed", true);
        record->setProperty("duration", int64_t{0});
        record->setProperty("callType", int64_t{2});
        // Dated with the moment this block runs; the notice's own time is not used.
        record->setProperty("timestamp", CVXValue::currentDate());
        record->setProperty("identifier", message->peer());
        // A failed store is only logged. The count and the event still go out, with a record that
        // then lives in memory alone.
        if (store->storeObject(record, guid, kCVXRecordTypeCallHistory).isError()) {
            platform::log::warn(platform::log::Modules, "archiver: missed call not stored");
        }
        auto provider = self->managerProvider.lock();
        // The service is optional; without it no count is raised, but the event is still
        // published.
        if (auto calls = CVXModuleService<CVXMissedCallSink>(provider.get())) {
            calls->storeMissedCallCountsForStatus(1);
            calls->updateUnLineCallHistory(record);
        }
        self->eventBus_->publishEvent(CVXEvent::CallHistoryArchive,
                                      CVXValue::map({{"message", record}}));
    });
}

std::optional<std::string> CVXMessageArchiver::p_unSendMessageStoreKey(std::string_view key) {
    std::string me = p_currentPeer();
    if (me.empty()) {
        return std::nullopt;
    }
    // For the account "ann" and the key "bob" this gives "message.unsend.ann.bob". Another format
    // would no longer find the drafts already kept.
    return "message.unsend." + me + "." + std::string(key);
}

// Asked anew each time and not cached here, so a change of account counts from the next message
// on.
std::string CVXMessageArchiver::p_currentPeer() {
    auto identity = CVXCurrentIdentity(managerProvider);
    return identity ? identity->peer : std::string();
}

// Picks what to store for a received message whose identifier may be taken. With "m7" from ann
// stored, another "m7" from ann in the same conversation replaces it, while "m7" from bob is
// stored as a copy under a new GUID and ann's message survives. A message without an identifier
// gets a GUID too. It has to run in the same store block as the write that follows, or the record
// could change in between.
std::shared_ptr<CVXMessage> CVXMessageArchiver::p_ownedByItsSender(
    CVXDataStorager& store, const std::shared_ptr<CVXMessage>& message) {
    if (!message->identifier().empty()) {
        CVXStatusInfo error;
        CVXValue stored = store.objectForKey(message->identifier(), kCVXRecordTypeMessage, error);
        auto previous = stored.object<CVXMessage>();
        if (!error.isError() && !previous) {
            return message;
        }
        // In a group the peer is the same for all members, so memberPeer has to match as well.
        // After a failed read previous is empty, the test fails and the message gets a new
        // identifier, so a record that could not be read is not overwritten.
        bool sameSender = previous && !isOutgoing(*previous) &&
                          previous->type() == message->type() &&
                          previous->peer() == message->peer() &&
                          previous->property(kMemberPeerProperty).toString() ==
                              message->property(kMemberPeerProperty).toString();
        if (sameSender) {
            return message;
        }
        platform::log::info(platform::log::Modules,
                            "archiver: a received identifier names another sender's message; "
                            "stored as a new message");
    }
    // A copy under an identifier of its own.
    auto copy = message->copyMessage();
    copy->setIdentifier(CVXGuid::guid());
    return copy;
}

bool CVXMessageArchiver::p_isFromGroupService(const CVXMessage& notice) {
    std::string service =
        CVXChannelContext::groupServiceAddress(platformInfrastructure->environmentVariables());
    std::string domain = domainOfNodeAddress(notice.peer());
    return !service.empty() && !domain.empty() && domain == service;
}

CVX_REGISTER_MODULE(CVXMessageArchiver)
