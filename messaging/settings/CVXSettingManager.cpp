/*
 * Manages notification records, kept in the configuration store behind a cache in memory; privacy
 * switches, which live in the account's profile; and cabin visibility records, fetched from the
 * server into the data store. Changes follow one pattern: take a copy of the current record, let
 * the caller's block edit it, then store or send it. The notification cache and its generation
 * counter are guarded by mutex_. Cabin records are fetched again during account initialization,
 * after a permission was changed and when a broadcast announces a change.
 */
#include "messaging/settings/CVXSettingManager.h"

#include <nlohmann/json.hpp>

#include "channels/request/CVXRequest.h"
#include "channels/request/CVXRequestChannel.h"
#include "channels/request/CVXRequestTypeCode.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Log.h"
#include "storage/CVXConfigurationManager.h"

CVX_REGISTER_MODULE(CVXSettingManager)

namespace {

constexpr const char* kGlobalKey = "setting.notify.global";
constexpr CVXFourCC kBroadcastCabinVisible = CVXMakeFourCC("rnwp");

// The target's description is part of the stored key, so a change in its form would leave records
// already saved unread.
std::string targetKey(const CVXInteractionTarget& target) {
    return "setting.notify." + target.description();
}

// Pinning needs the switch on in both the global and the target's record. The global default is
// on, which leaves the decision to the target: public targets start pinned, others do not.
CVXValueMap defaults(bool fixAtTop) {
    CVXExpandoObject record;
    record.setProperty("enableMessageNotify", true);
    record.setProperty("enableNotifyWithSound", true);
    record.setProperty("enableNotifyWithVibrate", true);
    record.setProperty("enableFixMessageAtTop", fixAtTop);
    record.setProperty("enableDistractionFree", false);
    return record.metadata();
}

const CVXValueMap& globalDefaults() {
    static const CVXValueMap map = defaults(true);
    return map;
}

CVXStatusInfo failure(const char* why) {
    return CVXStatusInfo::failedWithInfo(why);
}

}  // namespace

CVXSettingManager::CVXSettingManager(const CVXModuleArgs& args)
    : CVXModule(args), eventBus_(CVXEventBus::sharedInstance()) {}

void CVXSettingManager::setupWithContainer(CVXModuleContainer& container) {
    CVXModule::setupWithContainer(container);
    if (auto channel = messageChannel.lock()) {
        channel->addDelegate(shared_from_this(), moduleQueue);
    }
    // Both handlers below hold the module weakly, so being registered does not keep it alive, and
    // a call after its end does nothing.
    std::weak_ptr<CVXSettingManager> weak = weak_from_this();
    if (auto lifecycle = container.accountLifecycle()) {
        lifecycle->registerInitializationHandler(
            [weak](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                if (auto self = weak.lock()) {
                    self->synchronizeCabinVislble();
                }
            },
            platform::foundation::localizedString("STR_INITIAL_CABIN_VISIBLE"));
    }
    auto setter = eventBus_->subscribeEvent(CVXEvent::UserUnauthorized,
                                            [weak](const std::string&, const CVXValue&) {
                                                // Cached records must not outlive the login, or the
                                                // next account would read the settings of the one
                                                // before.
                                                if (auto self = weak.lock()) {
                                                    self->p_forgetNotifyRecords();
                                                }
                                            });
    setter->setToken()(&eventToken1);
}

void CVXSettingManager::teardownWithContainer(CVXModuleContainer& container) {
    if (auto channel = messageChannel.lock()) {
        channel->removeDelegate(this);
    }
    eventBus_->unsubscribeForToken(eventToken1);
    CVXModule::teardownWithContainer(container);
}

// --- notification records -------------------------------------------------

void CVXSettingManager::p_forgetNotifyRecords() {
    std::lock_guard lock(mutex_);
    notifySettingInfos_.clear();
    // Tells a p_cachedRecord that is reading the store at this moment that its result dates from
    // before the clearing.
    ++generation_;
}

std::shared_ptr<CVXExpandoObject> CVXSettingManager::p_loadNotifyRecord(
    const std::string& key, const CVXValueMap& defaultValues) {
    auto record = CVXExpandoObject::expando();
    auto provider = managerProvider.lock();
    auto configuration = provider ? provider->managerForClass<CVXConfigurationManager>() : nullptr;
    // Anything but a map, a missing value included, gives the defaults as a whole. They are not
    // merged into a stored record, so a switch it lacks stays absent and CVXNotifySetting reads it
    // as off.
    CVXValue stored = configuration ? configuration->configValueForKey(key) : CVXValue();
    // Stored with dates as the expando's date texts, which read back as dates.
    record->setMetadata(stored.isMap() ? CVXExpandoObject::mapFromStoredJson(stored.toJson())
                                       : defaultValues);
    return record;
}

std::shared_ptr<CVXExpandoObject> CVXSettingManager::p_cachedRecord(
    const std::string& key, const CVXValueMap& defaultValues) {
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (auto it = notifySettingInfos_.find(key); it != notifySettingInfos_.end()) {
            // Callers get a copy, so their edits reach the cache only by way of
            // p_storeNotifyRecord.
            return it->second->copy();
        }
        // Noted under the same lock as the miss, so any clearing from here on shows as a different
        // number.
        generation = generation_;
    }
    // Read outside the lock: the store blocks.
    std::shared_ptr<const CVXExpandoObject> loaded = p_loadNotifyRecord(key, defaultValues);
    std::lock_guard lock(mutex_);
    // If the number was 4 at the miss and a logout made it 5 during the read, the record still
    // goes to this caller but is not cached. An entry put there meanwhile by p_storeNotifyRecord
    // also stays, since emplace does not replace it with the older record just read.
    if (generation == generation_) {
        // Another reader may have been first; both read the same record.
        loaded = notifySettingInfos_.emplace(key, loaded).first->second;
    }
    return loaded->copy();
}

void CVXSettingManager::p_storeNotifyRecord(const std::string& key,
                                            const CVXExpandoObject& record) {
    // The cache holds its own copy, so what the caller does with the record afterwards does not
    // change it.
    std::shared_ptr<const CVXExpandoObject> kept = record.copy();
    {
        std::lock_guard lock(mutex_);
        // The cache is set before the store is written, so readers see the change at once. If the
        // write fails or there is no configuration module, the new values last only until the
        // cache is cleared.
        notifySettingInfos_[key] = kept;
    }
    auto provider = managerProvider.lock();
    auto configuration = provider ? provider->managerForClass<CVXConfigurationManager>() : nullptr;
    if (!configuration) {
        return;
    }
    CVXStatusInfo status = configuration->setConfigValue(
        CVXValue::fromJson(CVXExpandoObject::storedJson(kept->metadata())), key);
    if (status.isError()) {
        platform::log::warn(platform::log::Modules,
                            "settings: cannot store " + key + ": " + status.errorInfo());
    }
}

std::shared_ptr<CVXExpandoObject> CVXSettingManager::globalNotifySettingInfo() {
    return p_cachedRecord(kGlobalKey, globalDefaults());
}

void CVXSettingManager::configGlobalNotifySettingUsingBlock(const RecordBlock& block) {
    auto record = globalNotifySettingInfo();
    // The block runs without the lock held, so it may read settings itself. A null block stores
    // the record as it was read, which also writes the defaults when nothing had been stored.
    if (block) {
        block(record);
    }
    p_storeNotifyRecord(kGlobalKey, *record);
}

std::shared_ptr<CVXExpandoObject> CVXSettingManager::notifySettingInfoForTarget(
    const CVXInteractionTarget& target) {
    return p_cachedRecord(targetKey(target), defaults(target.type() == kCVXTargetTypePublic));
}

void CVXSettingManager::configNotifySettingForTarget(const CVXInteractionTarget& target,
                                                     const RecordBlock& block) {
    auto record = notifySettingInfoForTarget(target);
    if (block) {
        block(record);
    }
    p_storeNotifyRecord(targetKey(target), *record);
}

std::shared_ptr<CVXNotifySetting> CVXSettingManager::notifySettingForTarget(
    const CVXInteractionTarget& target) {
    return std::make_shared<CVXNotifySetting>(target, managerProvider.lock());
}

// --- privacy ----------------------------------------------------------------

std::shared_ptr<CVXExpandoObject> CVXSettingManager::privacySettingInfo() {
    auto record = CVXExpandoObject::expando();
    auto provider = managerProvider.lock();
    auto account = provider ? provider->managerForClass<CVXAccountManager>() : nullptr;
    if (auto info = account ? account->accountInfo() : nullptr) {
        record->setProperty("canSearch", info->property("canSearch"));
        // The profile's hideRoomTelephone is called hideRoom in this record;
        // configPrivacySettingUsingBlock maps it back, so the two must change together.
        record->setProperty("hideRoom", info->property("hideRoomTelephone"));
        record->setProperty("canSearchByPhone", info->property("canSearchByPhone"));
    }
    return record;
}

void CVXSettingManager::configPrivacySettingUsingBlock(const RecordBlock& block,
                                                       StatusCallback callback) {
    auto provider = managerProvider.lock();
    auto account = provider ? provider->managerForClass<CVXAccountManager>() : nullptr;
    // Without the own profile an update would send empty fields over the
    // profile the server holds.
    if (!account || !account->accountInfo()) {
        if (callback) {
            callback(failure("no profile of a logged-in account to change"));
        }
        return;
    }
    // The caller's block edits this separate record and not the profile, which changes only
    // through the update below.
    auto privacy = privacySettingInfo();
    if (block) {
        block(privacy);
    }
    // All three switches are written, changed or not. The update shares ownership of the record,
    // so it is still there whenever the update block runs.
    account->updateInfoUsingBlock(
        [privacy](const std::shared_ptr<CVXUserInfo>& info) {
            info->setProperty("canSearch", privacy->property("canSearch"));
            info->setProperty("hideRoomTelephone", privacy->property("hideRoom"));
            info->setProperty("canSearchByPhone", privacy->property("canSearchByPhone"));
        },
        [callback = std::move(callback)](const CVXStatusInfo& status) {
            if (callback) {
                callback(status);
            }
        });
}

// --- cabin visibility -------------------------------------------------------

std::optional<std::string> CVXSettingManager::p_ownLoginname() {
    // An identity with an empty login name counts as none, so no request goes out with an empty
    // user name.
    auto identity = CVXCurrentIdentity(managerProvider);
    if (!identity || identity->loginname.empty()) {
        return std::nullopt;
    }
    return identity->loginname;
}

std::optional<std::string> CVXSettingManager::p_loginnameOfTarget(
    const CVXInteractionTarget& target) {
    auto provider = managerProvider.lock();
    auto users = provider ? provider->managerForClass<CVXUserManager>() : nullptr;
    if (!users || !target.identifier()) {
        return std::nullopt;
    }
    auto user = users->userForIdentifier(*target.identifier());
    // The login name is reached through user, info and stored object. A gap anywhere in that chain
    // ends as an empty name and is returned as none.
    auto info = user ? user->info() : nullptr;
    auto stored = info ? info->storedObject() : nullptr;
    std::string loginname = stored ? stored->property("loginname").toString() : std::string();
    if (loginname.empty()) {
        return std::nullopt;
    }
    return loginname;
}

void CVXSettingManager::p_post(int64_t typeCode, const CVXValueMap& properties,
                               std::function<void(const CVXStatusInfo&, const CVXValue&)> done) {
    auto channel = requestChannel.lock();
    if (!channel) {
        // Here done runs before p_post returns, while with a channel it runs when the answer
        // comes; callers must cope with both.
        return done(failure("no request channel"), CVXValue());
    }
    auto request = CVXRequest::requestWithTypeCode(typeCode);
    for (const auto& [name, value] : properties) {
        request->setProperty(name, value);
    }
    channel->postRequest(request, [done = std::move(done)](CVXResponsePtr response) {
        if (!response) {
            return done(failure("no answer from the server"), CVXValue());
        }
        // A status that reports an error is passed on together with the body, so done has to check
        // the status before it uses the body.
        done(response->status(), CVXValue(response->body()));
    });
}

void CVXSettingManager::p_storeCabinRecords(const CVXValue& records) {
    auto store = dataStorager.lock();
    if (!store) {
        return;
    }
    // synchronizeCabinVislble hands in a list, while the request for one pair hands in the record
    // itself; wrapping that record lets both take the same loop. An element that is not a record
    // gets an empty key and is skipped.
    for (const auto& value : records.isList() ? records.asList() : CVXValue::List{records}) {
        auto record = value.object<CVXExpandoObject>();
        std::string key = record ? record->property("identifier").toString() : std::string();
        // A record whose names could not form a key is not kept: it would
        // stand for some other pair.
        if (key.empty()) {
            continue;
        }
        CVXLogIfNotStored(
            store->storeObject(CVXValue(record->copy()), key, kCVXRecordTypeCabinVisible),
            "a cabin visibility record");
    }
}

void CVXSettingManager::synchronizeCabinVislble() {
    auto own = p_ownLoginname();
    // Without a logged-in account there is nobody to ask for, and the stored records stay as they
    // are.
    if (!own) {
        return;
    }
    std::weak_ptr<CVXSettingManager> weak = weak_from_this();
    p_post(CVXRequestTypeUserCatchCabinVisible, {{"username", *own}},
           [weak](const CVXStatusInfo& status, const CVXValue& body) {
               auto self = weak.lock();
               auto record = body.object<CVXExpandoObject>();
               // A failed or unreadable answer leaves the stored records untouched.
               if (!self || status.isError() || !record) {
                   return;
               }
               self->p_storeCabinRecords(record->property("objects"));
           });
}

void CVXSettingManager::synchronizeCabinVisableWhenAcceptFriend(
    const CVXInteractionTarget& target) {
    // Asks for the one pair of the own account and the new friend, so the other records need not
    // be fetched again.
    auto own = p_ownLoginname();
    auto friendName = p_loginnameOfTarget(target);
    if (!own || !friendName) {
        return;
    }
    std::weak_ptr<CVXSettingManager> weak = weak_from_this();
    p_post(CVXRequestTypeBothCatchCabinVisible, {{"username", *own}, {"friendname", *friendName}},
           [weak](const CVXStatusInfo& status, const CVXValue& body) {
               auto self = weak.lock();
               // In this answer the body itself is the record, so it is passed on whole and not
               // through an "objects" property.
               if (self && !status.isError() && body.object<CVXExpandoObject>()) {
                   self->p_storeCabinRecords(body);
               }
           });
}

std::shared_ptr<CVXExpandoObject> CVXSettingManager::permissionSettingInfoForTarget(
    const CVXInteractionTarget& target, bool forUser) {
    auto result = CVXExpandoObject::expando();
    // What nobody has granted stays hidden.
    result->setProperty("cabinvisible", false);
    auto own = p_ownLoginname();
    auto friendName = p_loginnameOfTarget(target);
    auto store = dataStorager.lock();
    if (!own || !friendName || !store) {
        return result;
    }
    // The order of the names gives the direction. With forUser the key is (own, friend), the
    // record that configPermissionSettingForTarget starts from; without it the key is (friend,
    // own), the opposite direction. Swapping them would show one side's choice as the other's.
    auto key =
        forUser ? CVXCabinVisibleKey(*own, *friendName) : CVXCabinVisibleKey(*friendName, *own);
    if (!key) {
        return result;
    }
    // The error is not looked at: when no record comes back, the answer keeps the hidden default.
    CVXStatusInfo error;
    auto stored =
        store->objectForKey(*key, kCVXRecordTypeCabinVisible, error).object<CVXExpandoObject>();
    if (stored) {
        for (const char* name : {"username", "friendname", "cabinvisible"}) {
            result->setProperty(name, stored->property(name));
        }
    }
    return result;
}

void CVXSettingManager::configPermissionSettingForTarget(const CVXInteractionTarget& target,
                                                         const RecordBlock& block,
                                                         StatusCallback callback) {
    // Holds the callback by value because the answer may come after this method has returned, and
    // spares each path below the check for a null callback.
    auto report = [callback](const CVXStatusInfo& status) {
        if (callback) {
            callback(status);
        }
    };
    auto own = p_ownLoginname();
    auto friendName = p_loginnameOfTarget(target);
    if (!own || !friendName) {
        return report(
            failure(own ? "the friend's login name is not known" : "no account is logged in"));
    }
    // Starts from the stored permission in the direction from the own account to the friend, so a
    // block that changes nothing sends the present value again.
    auto record = permissionSettingInfoForTarget(target, true);
    if (block) {
        block(record);
    }
    std::weak_ptr<CVXSettingManager> weak = weak_from_this();
    // The switch called cabinvisible in the record goes to the server as canCabinLooked, forced to
    // a boolean.
    p_post(CVXRequestTypeUserCabinLookedFriend,
           {{"username", *own},
            {"friendname", *friendName},
            {"canCabinLooked", record->property("cabinvisible").toBool()}},
           [weak, report](const CVXStatusInfo& status, const CVXValue&) {
               // The new value is not written to the data store here; on success the records are
               // fetched again. The report does not wait for that fetch, so a callback that reads
               // the permission at once may still get the old value.
               if (!status.isError()) {
                   if (auto self = weak.lock()) {
                       self->synchronizeCabinVislble();
                   }
               }
               report(status);
           });
}

void CVXSettingManager::messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                        const CVXSharedMessagePtr& message) {
    if (!message || message->type() != kCVXMessageTypeBroadcast) {
        return;
    }
    // The cast is unchecked and relies on the type test above.
    const auto& broadcast = static_cast<const CVXBroadcastMessage&>(*message);
    if (broadcast.broadcastType() != kBroadcastCabinVisible) {
        return;
    }
    // A copy for the bus: the received message is shared with the channel's
    // other delegates.
    eventBus_->publishEvent(CVXEvent::CabinVisibleChanged,
                            CVXValue::map({{"cabinvisible", CVXValue(broadcast.copyMessage())}}));
    // The broadcast serves as a signal: no visibility is read from it, and the records are fetched
    // anew. The event has already gone out by then, so a subscriber that reads the data store
    // right away may still find the earlier records.
    synchronizeCabinVislble();
}
