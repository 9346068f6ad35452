/*
 * Builds the synchronizable profile of a user and passes friend, blacklist and permission calls on
 * to other modules. info() finds or creates one shared info object through the process-wide cache;
 * its fetcher asks the request channel and downloads the avatar on the way, and its persister
 * reads and writes the account's store. The remaining operations look their service up through the
 * manager provider at the moment of the call and fall back to null, false, a failed answer or no
 * action when it is absent. Channel, store and provider are held weakly, so each use locks them
 * first.
 */
#include "modules/users/CVXUser.h"

#include <system_error>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXCache.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "platform/foundation/FilePaths.h"
#include "platform/net/URLLoader.h"

namespace {

// The cache holds values; the info object rides in this box, with what it
// was made for: the channel it asks and the account whose store it copies.
class CVXUserInfoBox : public CVXObject {
public:
    CVXUserInfoBox(std::shared_ptr<CVXNormalSynchronizableObject> info,
                   std::weak_ptr<CVXRequestChannel> channel, std::string account)
        : info(std::move(info)), channel(std::move(channel)), account(std::move(account)) {}
    const std::shared_ptr<CVXNormalSynchronizableObject> info;
    // Weak, so a box sitting in the cache does not keep the channel of a closed session alive.
    const std::weak_ptr<CVXRequestChannel> channel;
    const std::string account;

    // Tells whether a cached box may be reused: the account must be equal and both weak pointers
    // must share one owner. Neither ordering before the other means the same control block, a test
    // that needs no lock() and still tells two channels apart after either has expired.
    bool servesFor(const std::weak_ptr<CVXRequestChannel>& other,
                   const std::string& otherAccount) const {
        return account == otherAccount && !channel.owner_before(other) &&
               !other.owner_before(channel);
    }
};

}  // namespace

void CVXDownloadUserAvatar(const CVXUserInfo& record, const CVXManagerProvider* provider) {
    CVXDownloadAvatar(record.property("avatar").toString(), record.property("peer").toString(),
                      kCVXTargetTypeUser, provider);
}

// Runs on the calling thread and leaves by the first missing piece: no address, no path service or
// path, no data. The path is settled before the network is touched, so nothing is downloaded that
// could not be stored.
void CVXDownloadAvatar(const std::string& address, const std::string& identifier, CVXFourCC type,
                       const CVXManagerProvider* provider) {
    if (address.empty()) {
        return;
    }
    auto paths = CVXModuleService<CVXAvatarPathService>(provider);
    auto path = paths ? paths->avatarPathForIdentifier(identifier, type) : std::nullopt;
    if (!path) {
        return;
    }
    // Bounded at 5000 ms and 4 << 20 = 4,194,304 bytes, which matters because the profile fetch
    // waits here.
    auto data = platform::net::URLLoader::shared().load(address, CVXUser::kAvatarTimeout,
                                                        CVXUser::kAvatarMaxBytes);
    if (!data) {
        return;
    }
    // The error is dropped on purpose: a picture that could not be written must not fail the
    // profile fetch around it.
    std::error_code error;
    (void)platform::foundation::writeFileAtomically(*path, *data, error);
}

// A null infrastructure is accepted and leaves channel and store empty; a profile fetch then fails
// with "no request channel", and the persister finds nothing to read or write.
CVXUser::CVXUser(const std::string& identifier,
                 std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                 std::weak_ptr<CVXManagerProvider> managerProvider)
    : requestChannel(infrastructure ? infrastructure->requestChannel() : nullptr),
      dataStorager(infrastructure ? infrastructure->dataStorager() : nullptr),
      managerProvider(std::move(managerProvider)),
      target_(kCVXTargetTypeUser, identifier) {}

std::shared_ptr<CVXNormalSynchronizableObject> CVXUser::info() {
    // The info object copies one account's store and asks through one
    // channel: after another login (or beside another container) an older
    // one would compare the server's record with the earlier account's copy
    // and never store it for this one, or ask through a channel gone.
    auto store = dataStorager.lock();
    // With the store gone the account is the empty string, which is compared like any other
    // account name.
    const std::string account = store ? store->storagerIdentifier() : std::string();
    {
        // Held only for the look at the members and released before the cache is asked, so mutex_
        // is not held while the info object is being built.
        std::lock_guard lock(mutex_);
        if (info_ && infoAccount_ == account) {
            return info_;
        }
    }
    // Every user object of the login name gets the one info object the cache
    // holds, however many ask for it at once.
    const std::string key = "user.info." + target_.loginname();
    CVXValue boxed = CVXCache::tryForKey(
        key,
        [this, &account] {
            auto info = CVXNormalSynchronizableObject::create(p_infoFetcher(), p_infoPersister());
            info->setSyncEventName(CVXEvent::UserSync);
            return CVXValue(std::make_shared<CVXUserInfoBox>(info, requestChannel, account));
        },
        [this, &account](const CVXValue& cached) {
            auto box = cached.object<CVXUserInfoBox>();
            return box && box->servesFor(requestChannel, account);
        });
    auto box = boxed.object<CVXUserInfoBox>();
    // Another thread may have filled info_ for this account in the meantime; then that one stays
    // and the box just obtained is ignored.
    std::lock_guard lock(mutex_);
    if (box && (!info_ || infoAccount_ != account)) {
        info_ = box->info;
        infoAccount_ = account;
    }
    return info_;
}

// The block captures the weak pointers and a copy of the login name instead of this, because the
// info object lives in the cache and can outlast the user object that built it.
std::shared_ptr<CVXObjectFetcher> CVXUser::p_infoFetcher() {
    auto block = [channel = requestChannel, provider = managerProvider,
                  loginname = target_.loginname()](const CVXFailBlock& fail,
                                                   const CVXGoneBlock&) -> CVXSyncRecord {
        auto requests = channel.lock();
        if (!requests) {
            fail("no request channel");
            return nullptr;
        }
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserQueryInfo);
        request->setProperty("loginname", loginname);
        CVXResponsePtr response = requests->sendRequest(request);
        if (!response || response->status().isError()) {
            fail(response ? response->status().errorInfo() : "no response");
            return nullptr;
        }
        const auto& body = response->body();
        // An answer without a login name yields null without calling fail, unlike a missing or
        // failed response; such a record would also have no key to be stored under.
        if (!body || body->property("loginname").toString().empty()) {
            return nullptr;
        }
        auto record = body->copy();
        // Written before the record is compared and announced, so the
        // descriptor rebuilt on the sync event finds the new picture.
        auto managers = provider.lock();
        CVXDownloadUserAvatar(*record, managers.get());
        return record;
    };
    return std::make_shared<CVXCachedFetcher>(CVXBlockFetcher::fetcherUsingBlock(std::move(block)),
                                              kInfoFetchExpiry);
}

// Reading uses the login name of this user, while storing and removing take the key from the
// record itself. A store that is gone counts as nothing to do, and only an error reported by the
// store reaches fail.
std::shared_ptr<CVXObjectPersister> CVXUser::p_infoPersister() {
    auto store = dataStorager;
    const std::string loginname = target_.loginname();
    return CVXBlockPersister::create()
        ->setFetchBlock([store, loginname](const CVXFailBlock& fail) -> CVXSyncRecord {
            auto storager = store.lock();
            if (!storager) {
                return nullptr;
            }
            CVXStatusInfo error;
            CVXValue stored = storager->objectForKey(loginname, kCVXRecordTypeUser, error);
            if (error.isError()) {
                fail(error.errorInfo());
                return nullptr;
            }
            return stored.object<CVXExpandoObject>();
        })
        ->setStoreBlock([store](const CVXSyncRecord& record, const CVXFailBlock& fail) {
            auto storager = store.lock();
            // A null record gives an empty key, so the one test below covers both it and a record
            // without a login name.
            std::string key = record ? record->property("loginname").toString() : "";
            if (!storager || key.empty()) {
                return;
            }
            CVXStatusInfo status = storager->storeObject(CVXValue(record), key, kCVXRecordTypeUser);
            if (status.isError()) {
                fail(status.errorInfo());
            }
        })
        ->setRemoveBlock([store](const CVXSyncRecord& record, const CVXFailBlock& fail) {
            auto storager = store.lock();
            std::string key = record ? record->property("loginname").toString() : "";
            if (!storager || key.empty()) {
                return;
            }
            CVXStatusInfo status = storager->removeObjectForKey(key, kCVXRecordTypeUser);
            if (status.isError()) {
                fail(status.errorInfo());
            }
        });
}

namespace {
// The lock lasts only for the lookup; the returned pointer then holds the service by itself.
std::shared_ptr<CVXBlacklistService> accountManager(const std::weak_ptr<CVXManagerProvider>& p) {
    auto provider = p.lock();
    return CVXModuleService<CVXBlacklistService>(provider.get());
}
}  // namespace

void CVXUser::addToBlacklist() {
    if (auto account = accountManager(managerProvider)) {
        account->addUserToBlacklistUsingIdentifier(target_.identifier().value_or(""));
    }
}

void CVXUser::removeFromBlacklist() {
    if (auto account = accountManager(managerProvider)) {
        account->removeUserFromBlacklistUsingIdentifier(target_.identifier().value_or(""));
    }
}

// A missing identifier gives false here; it is not replaced by an empty string, which could equal
// an empty peer.
bool CVXUser::isMe() const {
    auto identity = CVXCurrentIdentity(managerProvider);
    return identity && target_.identifier() && identity->peer == *target_.identifier();
}

// Without the module the callback runs at once, on the calling thread, before this method returns.
void CVXUser::requestBeFriendWithReason(const std::string& reason,
                                        CVXFriendRequestService::ResponseBlock callBack) const {
    auto provider = managerProvider.lock();
    if (auto requests = CVXModuleService<CVXFriendRequestService>(provider.get())) {
        requests->applyAddUser(target_.identifier().value_or(""), reason, std::move(callBack));
    } else if (callBack) {
        callBack(CVXResponse::errorResponseWithInfo("no friend-request module"));
    }
}

std::shared_ptr<CVXFriend> CVXUser::friendObject() const {
    auto provider = managerProvider.lock();
    auto friends = CVXModuleService<CVXFriendObjectService>(provider.get());
    return friends && target_.identifier()
               ? friends->friendInListWithIdentifier(*target_.identifier())
               : nullptr;
}

bool CVXUser::isFriend() const {
    auto provider = managerProvider.lock();
    auto friends = CVXModuleService<CVXFriendListService>(provider.get());
    return friends && target_.identifier() &&
           friends->isFriendWithIdentifier(*target_.identifier());
}

// Walks the whole list and compares complete targets, where isFriend() asks by identifier alone.
// Null entries are skipped, and a missing account module counts as not listed.
bool CVXUser::isInBlacklist() const {
    auto account = accountManager(managerProvider);
    if (!account) {
        return false;
    }
    for (const auto& user : account->blacklist()) {
        if (user && user->target() == target_) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<CVXExpandoObject> CVXUser::permissionSettingInfoforUser(bool forUser) const {
    auto provider = managerProvider.lock();
    auto settings = CVXModuleService<CVXSettingService>(provider.get());
    return settings ? settings->permissionSettingInfoForTarget(target_, forUser) : nullptr;
}

// The callback is either handed to the settings module or called here with a failure, never both.
void CVXUser::configPermissionSettingUsingBlock(const CVXSettingService::RecordBlock& block,
                                                CVXSettingService::StatusCallback callback) const {
    auto provider = managerProvider.lock();
    if (auto settings = CVXModuleService<CVXSettingService>(provider.get())) {
        settings->configPermissionSettingForTarget(target_, block, std::move(callback));
    } else if (callback) {
        callback(CVXStatusInfo::failedWithInfo("no settings module"));
    }
}

// Works on the argument and not on target_; this user only lends its manager provider.
void CVXUser::getPermissionSetting(const CVXInteractionTarget& target) const {
    auto provider = managerProvider.lock();
    if (auto settings = CVXModuleService<CVXSettingService>(provider.get())) {
        settings->synchronizeCabinVisableWhenAcceptFriend(target);
    }
}
