/*
 * Lets a received one-to-one chat message go on when its peer is in a set of friend addresses and
 * stops it otherwise. The set is a cache: the first question builds it from the friend module's
 * list, and bus events then either patch one address or drop the whole set for a later rebuild.
 * Access to it goes through the module queue, so events and incoming messages meet it one at a
 * time. Both sides of the comparison pass through CVXFilterAddress, so a resource or a difference
 * in letter case does not make a friend look unknown.
 */
#include "messaging/filters/CVXUnknowUserMessageFilter.h"

#include "core/CVXEvents.h"
#include "core/CVXMessage.h"
#include "messaging/filters/CVXMessageFilterSupport.h"
#include "modules/friends/CVXFriendManager.h"

CVX_REGISTER_MODULE(CVXUnknowUserMessageFilter)

CVXUnknowUserMessageFilter::CVXUnknowUserMessageFilter(const CVXModuleArgs& args)
    : CVXModule(args), eventBus_(CVXEventBus::sharedInstance()) {}

void CVXUnknowUserMessageFilter::setupWithContainer(CVXModuleContainer& container) {
    CVXModule::setupWithContainer(container);
    if (auto provider = managerProvider.lock()) {
        friendManager = provider->managerForClass<CVXFriendManager>();
    }
    // The handlers hold the module weakly: a subscription does not keep it alive, and an event
    // that comes after its end does nothing.
    std::weak_ptr<CVXUnknowUserMessageFilter> weak = weak_from_this();
    eventBus_
        ->subscribeEvent(CVXEvent::FriendChanged,
                         [weak](const std::string&, const CVXValue& argument) {
                             if (auto self = weak.lock()) {
                                 self->p_handleFriendChanged(argument);
                             }
                         })
        ->setToken()(&eventToken1);
    // A login brings another account's friends; the end of its initialization
    // comes after its friends were read from the server.
    auto forget = [weak](const std::string&, const CVXValue&) {
        if (auto self = weak.lock()) {
            self->p_forgetIdentifiers();
        }
    };
    eventBus_->subscribeEvent(CVXEvent::UserAuthorized, forget)->setToken()(&eventToken2);
    eventBus_->subscribeEvent(CVXEvent::InitializeEnd, forget)->setToken()(&eventToken3);
    container.installMessageInterceptor(shared_from_this());
}

void CVXUnknowUserMessageFilter::teardownWithContainer(CVXModuleContainer& container) {
    for (CVXEventToken token : {eventToken1, eventToken2, eventToken3}) {
        eventBus_->unsubscribeForToken(token);
    }
    container.uninstallMessageInterceptor(shared_from_this());
    CVXModule::teardownWithContainer(container);
}

void CVXUnknowUserMessageFilter::p_requestIdentifiersWithBlock(
    const std::function<void(Identifiers&)>& block) {
    // The call waits for the work to finish, which is why callers may capture their locals by
    // reference.
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        // Without a friend module the set comes out empty but still counts as built, so later
        // questions do not try again until it is forgotten.
        if (!friendIdentifiers) {
            Identifiers identifiers;
            for (const auto& friendObject : friendManager
                                                ? friendManager->friends()
                                                : std::vector<std::shared_ptr<CVXFriend>>{}) {
                auto identifier = friendObject ? friendObject->target().identifier() : std::nullopt;
                // Friends without a usable address are left out.
                if (auto address = identifier ? CVXFilterAddress(*identifier) : std::nullopt) {
                    identifiers.insert(*address);
                }
            }
            friendIdentifiers = std::move(identifiers);
        }
        block(*friendIdentifiers);
    });
}

void CVXUnknowUserMessageFilter::p_forgetIdentifiers() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] { friendIdentifiers.reset(); });
}

void CVXUnknowUserMessageFilter::p_handleFriendChanged(const CVXValue& argument) {
    const std::string type = argument["type"].toString();
    auto friendObject = argument["friend"].object<CVXFriend>();
    auto identifier = friendObject ? friendObject->target().identifier() : std::nullopt;
    auto address = identifier ? CVXFilterAddress(*identifier) : std::nullopt;
    if ((type != "added" && type != "removed") || !address) {
        // Any other change of the list: read it whole when next needed.
        p_forgetIdentifiers();
        return;
    }
    // If the set has to be built first, the friend module's list may already contain this change.
    // Inserting an address that is present or erasing one that is absent does nothing, so the
    // result is the same.
    p_requestIdentifiersWithBlock([&](Identifiers& identifiers) {
        if (type == "added") {
            identifiers.insert(*address);
        } else {
            identifiers.erase(*address);
        }
    });
}

void CVXUnknowUserMessageFilter::interceptRecivedMessage(const CVXSharedMessagePtr& message,
                                                         bool& continueRecived) {
    if (!message || message->type() != kCVXMessageTypeChat) {
        return;
    }
    auto chat = std::static_pointer_cast<const CVXChatMessage>(message);
    if (chat->isGroupMessage() || chat->isPublicMessage()) {
        return;
    }
    auto peer = CVXFilterAddress(chat->peer());
    bool known = false;
    // A peer without a usable address cannot be looked up and counts as unknown, so its message is
    // stopped.
    if (peer) {
        p_requestIdentifiersWithBlock(
            [&](Identifiers& identifiers) { known = identifiers.count(*peer) > 0; });
    }
    continueRecived = known;
}
