/*
 * Merges the friends, joined groups and public accounts held by three other modules into one list
 * of roster items. The list starts out unset: the first read builds it, friend and group events
 * then adjust single entries, and a synchronization or a logout unsets it again. Work on the list
 * runs on the module queue, which keeps reads, event handling and resets from overlapping. Public
 * accounts have no event subscription here, so a change to them shows only after the list has been
 * rebuilt.
 */
#include "modules/roster/CVXRosterManager.h"

#include <algorithm>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXEvents.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/groups/CVXGroupManager.h"
#include "modules/publics/CVXPublicManager.h"
#include "platform/foundation/Bundle.h"

CVX_REGISTER_MODULE(CVXRosterManager)

namespace {

// The record types written by p_add and read back by target(); a type without a case there gives
// the item no target.
constexpr CVXFourCC kRecordUser = CVXMakeFourCC("user");
constexpr CVXFourCC kRecordGroup = CVXMakeFourCC("grop");
constexpr CVXFourCC kRecordPublic = CVXMakeFourCC("publ");

}  // namespace

// A null record becomes an empty one, because target() and hash() read info_ without a check.
CVXRosterItem::CVXRosterItem(std::shared_ptr<CVXRosterItemInfo> info,
                             std::shared_ptr<CVXTargetObject> relatedItem)
    : info_(info ? std::move(info) : CVXExpandoObject::expando()),
      relatedItem_(std::move(relatedItem)) {}

CVXInteractionTarget CVXRosterItem::target() const {
    const auto type = static_cast<CVXFourCC>(info_->property("type").toUInt64());
    const std::string identifier = info_->property("identifier").toString();
    switch (type) {
        case kRecordGroup:
            return CVXInteractionTarget(kCVXTargetTypeGroup, identifier);
        case kRecordPublic:
            return CVXInteractionTarget(kCVXTargetTypePublic, identifier);
        case kRecordUser:
            return CVXInteractionTarget(kCVXTargetTypeUser, identifier);
        default:
            return CVXInteractionTarget(0, std::nullopt);
    }
}

// The record type stays out of the hash, so a user and a group with the same identifier share a
// value and only the comparison can tell them apart.
size_t CVXRosterItem::hash() const {
    return std::hash<std::string>{}(info_->property("identifier").toString()) + 1;
}

CVXRosterManager::CVXRosterManager(const CVXModuleArgs& args) : CVXModule(args) {}

void CVXRosterManager::setupWithContainer(CVXModuleContainer& container) {
    std::weak_ptr<CVXRosterManager> weak = shared_from_this();
    if (auto lifecycle = container.accountLifecycle()) {
        lifecycle->registerInitializationHandler(
            [weak](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                if (auto self = weak.lock()) {
                    self->synchronizeRosterItems();
                }
            },
            platform::foundation::localizedString("STR_INITIAL_ROSTER"));
    }
    CVXRegisterAccountFinalization(container, shared_from_this(), &CVXRosterManager::forgetAccount,
                                   platform::foundation::localizedString("STR_FINALIZE_ROSTER"));
    // Handlers of one event may run side by side and out of order: each only
    // names the object, and the module queue brings its entry in line with
    // the object's module as it stands then.
    auto follow = [weak](CVXFourCC kind, const char* key) {
        return [weak, kind, key](const std::string&, const CVXValue& argument) {
            // The type is only a filter here: which of the two words came does not decide whether
            // the entry is added or removed.
            const std::string type = argument["type"].toString();
            if (type != "added" && type != "removed") {
                return;
            }
            auto object = std::dynamic_pointer_cast<CVXTargetObject>(argument[key].object());
            auto self = weak.lock();
            if (!self || !object) {
                return;
            }
            // The event handler returns at once; the list work follows on the module queue, where
            // the module is locked again since it may have gone by then.
            self->moduleQueue->async([weak, kind, object] {
                if (auto roster = weak.lock()) {
                    roster->p_follow(kind, object);
                }
            });
        };
    };
    auto bus = CVXEventBus::sharedInstance();
    if (auto setter = bus->subscribeEvent(CVXEvent::FriendChanged, follow(kRecordUser, "friend"))) {
        setter->setToken()(&eventToken1);
    }
    if (auto setter = bus->subscribeEvent(CVXEvent::GroupChanged, follow(kRecordGroup, "group"))) {
        setter->setToken()(&eventToken2);
    }
}

void CVXRosterManager::teardownWithContainer(CVXModuleContainer&) {
    auto bus = CVXEventBus::sharedInstance();
    bus->unsubscribeForToken(eventToken1);
    bus->unsubscribeForToken(eventToken2);
}

// Hands the friends over as plain target objects, so that p_build and p_follow can treat their
// sources alike. A missing provider or module gives an empty list.
std::vector<std::shared_ptr<CVXTargetObject>> CVXRosterManager::p_friends() const {
    auto managers = managerProvider.lock();
    auto friends = managers ? managers->managerForClass<CVXFriendManager>() : nullptr;
    std::vector<std::shared_ptr<CVXTargetObject>> objects;
    if (friends) {
        for (const auto& f : friends->friends()) {
            objects.push_back(f);
        }
    }
    return objects;
}

std::vector<std::shared_ptr<CVXTargetObject>> CVXRosterManager::p_groups() const {
    auto managers = managerProvider.lock();
    auto groups = managers ? managers->managerForClass<CVXGroupManager>() : nullptr;
    std::vector<std::shared_ptr<CVXTargetObject>> objects;
    if (groups) {
        for (const auto& group : groups->joinedGroups().value_or(CVXGroupManager::Groups{})) {
            objects.push_back(group);
        }
    }
    return objects;
}

std::vector<std::shared_ptr<CVXTargetObject>> CVXRosterManager::p_publics() const {
    auto managers = managerProvider.lock();
    auto publics = managers ? managers->managerForClass<CVXPublicManager>() : nullptr;
    std::vector<std::shared_ptr<CVXTargetObject>> objects;
    if (publics) {
        for (const auto& account : publics->publics()) {
            objects.push_back(account);
        }
    }
    return objects;
}

// Appends one entry and tells whether it did. It refuses when the list is unset, the object is
// null or an item with an equal target is already listed.
bool CVXRosterManager::p_add(CVXFourCC recordType, const std::shared_ptr<CVXTargetObject>& object,
                             bool publish) {
    if (!rosterItems_ || !object) {
        return false;
    }
    auto info = CVXExpandoObject::expando();
    info->setProperty("type", static_cast<uint64_t>(recordType));
    info->setProperty("identifier", object->target().identifier().value_or(""));
    auto item = std::make_shared<CVXRosterItem>(info, object);
    // One entry per object, whatever order its events came in.
    for (const auto& listed : *rosterItems_) {
        if (*listed == *item) {
            return false;
        }
    }
    rosterItems_->push_back(item);
    // The entry is in the list before the event goes out. p_build passes false, because a first
    // read is not a change.
    if (publish) {
        CVXEventBus::sharedInstance()->publishEvent(
            CVXEvent::RosterChanged, CVXValue::map({{"type", "added"}, {"item", item}}));
    }
    return true;
}

// The list must be set before the first p_add, which refuses an unset one. The order of the loops
// is the order of the list; entries that p_follow adds later go to the end, whatever their kind.
void CVXRosterManager::p_build() {
    rosterItems_ = Items{};
    for (const auto& object : p_friends()) {
        p_add(kRecordUser, object, false);
    }
    for (const auto& object : p_groups()) {
        p_add(kRecordGroup, object, false);
    }
    for (const auto& object : p_publics()) {
        p_add(kRecordPublic, object, false);
    }
}

// Compares whether the object's module holds the target now with whether the roster lists it, and
// acts only when the two differ. If a friend is added and removed again before either handler's
// work runs, both runs find the friend absent from p_friends and no entry stays behind. An unset
// list is left alone, as the next read builds it from the modules.
void CVXRosterManager::p_follow(CVXFourCC kind, const std::shared_ptr<CVXTargetObject>& object) {
    if (!rosterItems_) {
        return;
    }
    const CVXInteractionTarget target = object->target();
    std::shared_ptr<CVXTargetObject> current;
    for (const auto& candidate : kind == kRecordUser ? p_friends() : p_groups()) {
        if (candidate && candidate->target() == target) {
            current = candidate;
            break;
        }
    }
    auto listed = std::find_if(rosterItems_->begin(), rosterItems_->end(),
                               [&](const auto& item) { return item->target() == target; });
    if (current && listed == rosterItems_->end()) {
        // Lists the object the module holds now, which need not be the one the event carried.
        p_add(kind, current, true);
    } else if (!current && listed != rosterItems_->end()) {
        auto removed = *listed;
        rosterItems_->erase(listed);
        CVXEventBus::sharedInstance()->publishEvent(
            CVXEvent::RosterChanged, CVXValue::map({{"type", "removed"}, {"item", removed}}));
    }
}

void CVXRosterManager::forgetAccount() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] { rosterItems_.reset(); });
}

// The vector is copied on the queue, so the caller can walk it while events change the list; the
// items themselves are shared.
CVXRosterManager::Items CVXRosterManager::rosterItems() {
    Items copy;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        if (!rosterItems_) {
            p_build();
        }
        copy = *rosterItems_;
    });
    return copy;
}

void CVXRosterManager::synchronizeRosterItems() {
    auto managers = managerProvider.lock();
    if (auto friends = managers ? managers->managerForClass<CVXFriendManager>() : nullptr) {
        friends->synchronizeFriends();
    }
    if (auto groups = managers ? managers->managerForClass<CVXGroupManager>() : nullptr) {
        groups->synchronizeJoinedGroup();
    }
    if (auto publics = managers ? managers->managerForClass<CVXPublicManager>() : nullptr) {
        (void)publics->synchronizePublics();
    }
    // Dropped last: if it went before the calls, a read in between could rebuild it from lists
    // about to be replaced. It is dropped even when a call has failed.
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { rosterItems_.reset(); });
}

// Searches for the negative word, because "unavailable" contains "available" and a search for the
// latter would match both. A missing text is not available.
bool CVXRosterManager::isAvailableText(const std::optional<std::string>& text) {
    return text && text->find("unavailable") == std::string::npos;
}

void CVXRosterManager::getAvailableStatus(const std::string& peer,
                                          std::function<void(bool)> callback) {
    auto answer = [callback = std::move(callback)](bool available) {
        if (callback) {
            callback(available);
        }
    };
    auto channel = requestChannel.lock();
    // Without a channel the answer comes at once, on the caller's thread.
    if (!channel) {
        return answer(false);
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeRosterGetStatus);
    request->setProperty("peer", peer);
    channel->postRequest(request, [answer](CVXResponsePtr response) {
        if (!response || response->status().isError()) {
            return answer(false);
        }
        const std::string* text = response->body()->property("body").stringPtr();
        answer(isAvailableText(text ? std::optional<std::string>(*text) : std::nullopt));
    });
}
