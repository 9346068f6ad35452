#include "modules/friends/CVXFriendManager.h"

#include <algorithm>
#include <future>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Log.h"

CVX_REGISTER_MODULE(CVXFriendManager)

namespace {

using namespace std::chrono_literals;
constexpr auto kStoreWait = 15s;

// Made once and never destroyed: store work still running on a pool thread
// while the process exits reads it.
const CVXValue& userKind() {
    static const CVXValue* const kind = new CVXValue(static_cast<uint64_t>(kCVXTargetTypeUser));
    return *kind;
}

std::string identifierOf(const CVXValue& record) {
    auto info = record.object<CVXExpandoObject>();
    return info ? info->property("identifier").toString() : std::string();
}

// The stored roster record of a friend: what the server said of him is only
// his address.
CVXValue friendRecord(const std::string& identifier) {
    auto record = CVXExpandoObject::expando();
    record->setProperty("type", userKind());
    record->setProperty("identifier", identifier);
    return CVXValue(record);
}

}  // namespace

CVXFriendManager::CVXFriendManager(const CVXModuleArgs& args) : CVXModule(args) {}

void CVXFriendManager::setupWithContainer(CVXModuleContainer& container) {
    if (auto channel = messageChannel.lock()) {
        channel->addDelegate(shared_from_this(), moduleQueue);
    }
    // The list in memory is the account's: the next account reads its own
    // from its store, even when its roster cannot be read.
    CVXRegisterAccountFinalization(container, shared_from_this(), &CVXFriendManager::forgetAccount,
                                   platform::foundation::localizedString("STR_FINALIZE_FRIEND"));
}

void CVXFriendManager::forgetAccount() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        friends_.reset();
        createdFriends.clear();
    });
}

void CVXFriendManager::teardownWithContainer(CVXModuleContainer&) {
    if (auto channel = messageChannel.lock()) {
        channel->removeDelegate(this);
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] { createdFriends.clear(); });
}

std::shared_ptr<CVXFriend> CVXFriendManager::p_friendForIdentifier(const std::string& identifier) {
    auto& slot = createdFriends[identifier];
    auto existing = slot.lock();
    if (!existing) {
        existing = std::make_shared<CVXFriend>(identifier, platformInfrastructure, managerProvider);
        slot = existing;
    }
    // Forget the identifiers nobody holds any more, so the map stays small.
    std::erase_if(createdFriends, [](const auto& entry) { return entry.second.expired(); });
    return existing;
}

std::shared_ptr<CVXFriend> CVXFriendManager::friendForIdentifier(const std::string& identifier) {
    std::shared_ptr<CVXFriend> found;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { found = p_friendForIdentifier(identifier); });
    return found;
}

bool CVXFriendManager::p_loadFriends() {
    if (!CVX_ASSERT_ON_QUEUE(queueTag)) {
        return false;
    }
    auto store = dataStorager.lock();
    if (!store) {
        return false;
    }
    CVXStatusInfo error;
    auto records = store->objectsForType(kCVXRecordTypeRoster, "type", userKind(), error);
    if (error.isError()) {
        return false;
    }
    std::vector<std::shared_ptr<CVXFriend>> list;
    for (const auto& record : records) {
        auto identifier = identifierOf(record);
        if (!identifier.empty()) {
            list.push_back(p_friendForIdentifier(identifier));
        }
    }
    friends_.set(std::move(list));
    return true;
}

std::vector<std::shared_ptr<CVXFriend>> CVXFriendManager::friends() {
    std::vector<std::shared_ptr<CVXFriend>> copy;
    dispatchSyncOnQueue(moduleQueue, queueTag,
                        [&] { copy = friends_.copy([this] { return p_loadFriends(); }); });
    return copy;
}

bool CVXFriendManager::hasFriend() {
    bool has = false;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        if (auto* friends = friends_.items()) {
            has = !friends->empty();
            return;
        }
        auto store = dataStorager.lock();
        if (!store) {
            return;
        }
        CVXStatusInfo error;
        has = !store
                   ->objectsForType(kCVXRecordTypeRoster, "type", userKind(), "identifier", true, 0,
                                    2, error)
                   .empty();
    });
    return has;
}

bool CVXFriendManager::isFriendWithIdentifier(const std::string& identifier) {
    return friendInListWithIdentifier(identifier) != nullptr;
}

std::shared_ptr<CVXFriend> CVXFriendManager::friendInListWithIdentifier(
    const std::string& identifier) {
    if (identifier.empty()) {
        return nullptr;
    }
    for (const auto& f : friends()) {
        if (f && f->identifier() == identifier) {
            return f;
        }
    }
    return nullptr;
}

void CVXFriendManager::synchronizeFriends() {
    auto requests = requestChannel.lock();
    auto store = dataStorager.lock();
    if (!requests || !store) {
        return;
    }
    uint64_t firstPush = 0;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        firstPush = pushesHeard;
        ++rosterReadsUnderway;
    });
    auto readDone = [this] {
        if (--rosterReadsUnderway == 0) {
            heardPushes.clear();
        }
    };
    // Asked first: a roster that could not be read must not wipe the friends
    // stored from the last good one.
    CVXResponsePtr response =
        requests->sendRequest(CVXRequest::requestWithTypeCode(CVXRequestTypeRosterQueryList));
    const CVXValue* objects = response && !response->status().isError() && response->body()
                                  ? &response->body()->property("objects")
                                  : nullptr;
    if (!objects || !objects->isList()) {
        dispatchSyncOnQueue(moduleQueue, queueTag, readDone);
        platform::log::warn(platform::log::Modules,
                            objects ? "roster without a list: stored friends kept"
                                    : "roster not read: stored friends kept");
        return;
    }
    std::vector<std::string> identifiers;
    for (size_t i = 0; i < objects->size(); ++i) {
        auto identifier = identifierOf((*objects)[i]);
        if (!identifier.empty() &&
            std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end()) {
            identifiers.push_back(identifier);
        }
    }
    // Stored on the module queue, which pushes also take: none slips in
    // between the read's list and its storing.
    bool stored = false;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        for (const auto& push : heardPushes) {
            if (push.number < firstPush) {
                continue;
            }
            auto it = std::find(identifiers.begin(), identifiers.end(), push.identifier);
            if (push.added && it == identifiers.end()) {
                identifiers.push_back(push.identifier);
            } else if (!push.added && it != identifiers.end()) {
                identifiers.erase(it);
            }
        }
        readDone();
        auto records = std::make_shared<std::vector<std::pair<std::string, CVXValue>>>();
        for (const auto& identifier : identifiers) {
            records->emplace_back(identifier, friendRecord(identifier));
        }
        // One batch: readers see the old friends or the new ones, never a mix.
        auto done = std::make_shared<std::promise<CVXStatusInfo>>();
        auto saved = done->get_future();
        auto written = std::make_shared<CVXStatusInfo>();
        store->scheduleBlockForType(
            kCVXRecordTypeRoster,
            [store, records, written] {
                *written = store->removeObjectsForType(kCVXRecordTypeRoster, "type", userKind());
                for (auto it = records->begin(); !written->isError() && it != records->end();
                     ++it) {
                    *written = store->storeObject(it->second, it->first, kCVXRecordTypeRoster);
                }
            },
            [done, written](const CVXStatusInfo& status) {
                done->set_value(written->isError() ? *written : status);
            });
        stored = saved.wait_for(kStoreWait) == std::future_status::ready && !saved.get().isError();
    });
    if (!stored) {
        platform::log::warn(platform::log::Modules, "friends not stored");
        return;
    }
    for (const auto& identifier : identifiers) {
        if (auto info = friendForIdentifier(identifier)->info()) {
            info->immediateSynchronize();
        }
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        friends_.reset();
        createdFriends.clear();
    });
}

void CVXPostRequestForStatus(const std::shared_ptr<CVXRequestChannel>& requests,
                             const CVXRequestPtr& request,
                             std::function<void(CVXStatusInfo)> finish) {
    if (!requests) {
        if (finish) {
            finish(CVXStatusInfo::failedWithInfo("no request channel"));
        }
        return;
    }
    requests->postRequest(request, [finish = std::move(finish)](CVXResponsePtr response) {
        if (finish) {
            finish(response ? response->status() : CVXStatusInfo::failedWithInfo("no response"));
        }
    });
}

namespace {
CVXRequestPtr removeFriendRequest(const std::string& identifier) {
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeRosterRemove);
    request->setProperty("peer", identifier);
    return request;
}
}  // namespace

CVXStatusInfo CVXFriendManager::removeFriendWithIdentifier(const std::string& identifier) {
    auto requests = requestChannel.lock();
    if (!requests || identifier.empty() || CVXRefuseOnMainQueue("removing a friend")) {
        return CVXStatusInfo::failedWithInfo("");
    }
    CVXResponsePtr response = requests->sendRequest(removeFriendRequest(identifier));
    CVXStatusInfo status = response ? response->status() : CVXStatusInfo::failedWithInfo("");
    if (status.isError()) {
        platform::log::warn(platform::log::Modules, "the server did not remove a friend");
    }
    return status;
}

void CVXFriendManager::removeFriendWithIdentifier(const std::string& identifier,
                                                  std::function<void(CVXStatusInfo)> finish) {
    if (identifier.empty()) {
        if (finish) {
            finish(CVXStatusInfo::failedWithInfo("no friend named"));
        }
        return;
    }
    CVXPostRequestForStatus(requestChannel.lock(), removeFriendRequest(identifier),
                            std::move(finish));
}

void CVXFriendManager::messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                       const CVXSharedMessagePtr& message) {
    auto notice = std::dynamic_pointer_cast<const CVXNotificationMessage>(message);
    if (!notice || notice->notificationType() != CVXMakeFourCC("rchg")) {
        return;
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        const CVXValue& items = notice->property("items");
        for (size_t i = 0; items.isList() && i < items.size(); ++i) {
            auto item = items[i].object<CVXExpandoObject>();
            if (!item) {
                continue;
            }
            auto identifier = identifierOf(item->property("info"));
            const std::string type = item->property("type").toString();
            if (identifier.empty()) {
                platform::log::warn(platform::log::Modules, "roster push item without address");
            } else if (type == "added" || type == "removed") {
                if (rosterReadsUnderway > 0) {
                    heardPushes.push_back({pushesHeard, identifier, type == "added"});
                }
                ++pushesHeard;
                type == "added" ? p_friendAdded(identifier) : p_friendRemoved(identifier);
            } else {
                // Only a plain removal may delete a friend and his history.
                platform::log::warn(platform::log::Modules,
                                    "roster push item of unknown type ignored: " + type);
            }
        }
    });
}

void CVXFriendManager::p_friendAdded(const std::string& identifier) {
    auto store = dataStorager.lock();
    if (!store) {
        return;
    }
    // The server may push the same friendship twice (each side's
    // subscription): with the list not read yet, the store tells whether
    // this friend is new.
    CVXStatusInfo error;
    const bool alreadyStored =
        !store->objectForKey(identifier, kCVXRecordTypeRoster, error).isNull();
    if (store->storeObject(friendRecord(identifier), identifier, kCVXRecordTypeRoster).isError()) {
        return;
    }
    auto added = p_friendForIdentifier(identifier);
    const bool listRead = friends_.items() != nullptr;
    if (!friends_.addUnique(added) || (!listRead && alreadyStored)) {
        return;
    }
    if (auto info = added->info()) {
        info->immediateSynchronize();
    }
    CVXEventBus::sharedInstance()->publishEvent(
        CVXEvent::FriendChanged, CVXValue::map({{"type", "added"}, {"friend", CVXValue(added)}}));
}

void CVXFriendManager::p_friendRemoved(const std::string& identifier) {
    auto store = dataStorager.lock();
    if (!store || store->removeObjectForKey(identifier, kCVXRecordTypeRoster).isError() ||
        store->removeObjectsForType(kCVXRecordTypeMessage, "peer", CVXValue(identifier))
            .isError()) {
        return;
    }
    auto removed = p_friendForIdentifier(identifier);
    if (!friends_.removeEqual(removed)) {
        return;
    }
    CVXEventBus::sharedInstance()->publishEvent(
        CVXEvent::FriendChanged,
        CVXValue::map({{"type", "removed"}, {"friend", CVXValue(removed)}}));
}
