/*
 * Holds the logged-in account's target and profile, sends profile, avatar and password changes to
 * the server, and keeps the local black list. Target and profile are fetched on first use and held
 * under mutex_ until the account is finalized; the black list belongs to the module queue instead.
 * Changes go out through post, and a successful profile or avatar answer ends in p_commitInfo,
 * which replaces the held profile, stores it, calls back and publishes an event. Readers get
 * copies, so the held profile changes only by being replaced.
 */
#include "modules/account/CVXAccountManager.h"

#include <algorithm>
#include <system_error>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CVXModuleServices.h"
#include "modules/users/CVXUserManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePaths.h"

CVX_REGISTER_MODULE(CVXAccountManager)

CVXAccountManager::CVXAccountManager(const CVXModuleArgs& args) : CVXModule(args) {}

// The profile request carries these fields and no others. A change the block makes elsewhere, such
// as to loginname, is not sent but still becomes part of the local profile once the server
// accepts; avatar is the exception, taken from the held profile when there is one.
const std::vector<const char*>& CVXAccountManager::updatedFields() {
    static const std::vector<const char*> fields = {"identifier",
                                                    "realname",
                                                    "nickname",
                                                    "phone",
                                                    "sex",
                                                    "signature",
                                                    "age",
                                                    "constellation",
                                                    "country",
                                                    "city",
                                                    "hobby",
                                                    "roomTelephone",
                                                    "canSearchByPhone",
                                                    "hideRoomTelephone",
                                                    "canSearch"};
    return fields;
}

void CVXAccountManager::setupWithContainer(CVXModuleContainer& container) {
    auto lifecycle = container.accountLifecycle();
    if (!lifecycle) {
        return;
    }
    // The handlers hold a weak pointer, so being registered does not keep the manager alive, and a
    // handler that runs after it is gone does nothing.
    std::weak_ptr<CVXAccountManager> weak = shared_from_this();
    lifecycle->registerInitializationHandler(
        [weak](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
            if (auto self = weak.lock()) {
                self->synchronizeAccountInfo();
            }
        },
        platform::foundation::localizedString("STR_INITIAL_ACCOUNT"));
    lifecycle->registerFinalizationHandler(
        [weak](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
            if (auto self = weak.lock()) {
                self->p_forget();
            }
        },
        platform::foundation::localizedString("STR_FINALIZE_ACCOUNT"));
}

void CVXAccountManager::p_forget() {
    {
        std::lock_guard lock(mutex_);
        accountTarget_.reset();
        accountInfo_.reset();
    }
    // mutex_ is released before this wait for the module queue; holding both could deadlock with a
    // task on that queue that wants mutex_.
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] { blacklist_.reset(); });
}

std::shared_ptr<CVXAuthorizationIdentifier> CVXAccountManager::p_identity() {
    return CVXCurrentIdentity(managerProvider);
}

std::shared_ptr<CVXUser> CVXAccountManager::p_user(const std::string& identifier) {
    auto provider = managerProvider.lock();
    auto users = provider ? provider->managerForClass<CVXUserManager>() : nullptr;
    return users ? users->userForIdentifier(identifier) : nullptr;
}

// The lock is dropped while the identity is asked for, so another thread may fill the target
// meanwhile; the second test keeps the value that came first. A missing identity is not
// remembered, and the next call asks again.
std::optional<CVXInteractionTarget> CVXAccountManager::accountTarget() {
    {
        std::lock_guard lock(mutex_);
        if (accountTarget_) {
            return accountTarget_;
        }
    }
    auto identity = p_identity();
    if (!identity || identity->peer.empty()) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (!accountTarget_) {
        accountTarget_ = CVXInteractionTarget(kCVXTargetTypeUser, identity->peer);
    }
    return accountTarget_;
}

// Looks first at the held profile, then at the one stored for the user behind accountTarget. Null
// means that there is no identity, no user or no stored profile yet.
std::shared_ptr<CVXUserInfo> CVXAccountManager::accountInfo() {
    {
        std::lock_guard lock(mutex_);
        if (accountInfo_) {
            return accountInfo_->copy();
        }
    }
    // accountTarget locks mutex_ itself, and one thread cannot take a std::mutex twice, so the
    // locked block above must have ended by here.
    auto target = accountTarget();
    auto user = target ? p_user(*target->identifier()) : nullptr;
    auto stored = user ? user->info()->storedObject() : nullptr;
    if (!stored) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    if (!accountInfo_) {
        accountInfo_ = stored->copy();
    }
    return accountInfo_->copy();
}

// The profile passed in becomes the held one, so the caller must not change it afterwards; the
// store and the event get copies of their own.
void CVXAccountManager::p_commitInfo(const std::shared_ptr<CVXUserInfo>& info, const char* event,
                                     const StatusCallback& callback, const CVXStatusInfo& status) {
    {
        std::lock_guard lock(mutex_);
        accountInfo_ = info;
    }
    // A failed write is only logged: the new profile still counts in memory, and the callback
    // still reports the server's status. The record's key is the profile's loginname.
    if (auto store = dataStorager.lock()) {
        std::string key = info->property("loginname").toString();
        CVXLogIfNotStored(store->storeObject(CVXValue(info->copy()), key, kCVXRecordTypeUser),
                          "the account's profile");
    }
    // The caller hears of the success first, and reads the changed profile;
    // the announcement follows.
    if (callback) {
        callback(status);
    }
    CVXEventBus::sharedInstance()->publishEvent(
        event, CVXValue::map({{"account", CVXValue(info->copy())}}));
}

namespace {

// Replaces a null answer by noResponse, so the callbacks below read the status without a test.
// With the channel gone, done runs at once, before post returns.
void post(const std::weak_ptr<CVXRequestChannel>& channel, const CVXRequestPtr& request,
          std::function<void(const CVXResponsePtr&)> done) {
    auto requests = channel.lock();
    if (!requests) {
        return done(CVXResponse::noResponse());
    }
    requests->postRequest(request, [done = std::move(done)](CVXResponsePtr response) {
        done(response ? response : CVXResponse::noResponse());
    });
}

}  // namespace

void CVXAccountManager::updateInfoUsingBlock(const InfoBlock& block, StatusCallback callback) {
    auto info = accountInfo();
    if (!info) {
        // Without a held or stored profile the block starts from a fresh object, so fields can be
        // filled in before any profile was synchronized.
        info = CVXExpandoObject::expando();
    }
    if (block) {
        block(info);
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserUpdateInfo);
    for (const char* field : updatedFields()) {
        request->setProperty(field, info->property(field));
    }
    std::weak_ptr<CVXAccountManager> weak = shared_from_this();
    post(requestChannel, request,
         [weak, info, callback = std::move(callback)](const CVXResponsePtr& response) {
             // With the manager gone nothing is held or stored, even if the server accepted; the
             // callback hears the status all the same.
             auto self = weak.lock();
             if (!self || response->status().isError()) {
                 if (callback) {
                     callback(response->status());
                 }
                 return;
             }
             // A picture uploaded meanwhile stays.
             if (auto current = self->accountInfo()) {
                 info->setProperty("avatar", current->property("avatar"));
             }
             self->p_commitInfo(info, CVXEvent::AccountInfoUpdated, callback, response->status());
         });
}

void CVXAccountManager::updateAvatarImage(
    const std::shared_ptr<const platform::image::Image>& image, StatusCallback callback) {
    auto info = accountInfo();
    std::string peer = info ? info->property("peer").toString() : std::string();
    std::string loginname = info ? info->property("loginname").toString() : std::string();
    auto paths = CVXModuleService<CVXAvatarPathService>(managerProvider.lock().get());
    auto path = paths && !peer.empty() ? paths->avatarPathForIdentifier(peer, kCVXTargetTypeUser)
                                       : std::nullopt;
    auto png = image ? image->pngData() : std::nullopt;
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserUpdateAvatar);
    if (!loginname.empty()) {
        request->setProperty("loginname", loginname);
    }
    // The request names the file only after it was written. Without a path, a PNG or a successful
    // write the request still goes out, just without filePath.
    if (path && png) {
        std::error_code error;
        if (platform::foundation::writeFileAtomically(*path, std::string(png->begin(), png->end()),
                                                      error)) {
            request->setProperty("filePath", path->string());
        }
    }
    std::weak_ptr<CVXAccountManager> weak = shared_from_this();
    post(requestChannel, request,
         [weak, callback = std::move(callback)](const CVXResponsePtr& response) {
             auto self = weak.lock();
             // Reads the profile anew instead of reusing the copy from before the request, so a
             // profile update answered in the meantime is kept. A success without a profile to
             // change only calls back.
             auto current = self && !response->status().isError() ? self->accountInfo() : nullptr;
             if (!current) {
                 if (callback) {
                     callback(response->status());
                 }
                 return;
             }
             current->setProperty("avatar", response->body()->property("url"));
             self->p_commitInfo(current, CVXEvent::AccountAvatarUpdated, callback,
                                response->status());
         });
}

void CVXAccountManager::updatePasswordWithOldPassword(const std::string& oldPassword,
                                                      const std::string& newPassword,
                                                      StatusCallback callback) {
    auto identity = p_identity();
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserUpdatePass);
    if (identity && !identity->identifier.empty()) {
        request->setProperty("identifier", identity->identifier);
    }
    request->setProperty("passwordOld", oldPassword);
    request->setProperty("passwordNew", newPassword);
    request->setProperty("userType", 1);
    std::weak_ptr<CVXManagerProvider> provider = managerProvider;
    post(requestChannel, request,
         [provider, newPassword, callback = std::move(callback)](const CVXResponsePtr& response) {
             // The stored password is updated before the callback runs, so a callback that starts
             // an automatic login does not read the old one. After an error the stored password is
             // left alone.
             if (!response->status().isError()) {
                 auto managers = provider.lock();
                 if (auto authorization =
                         CVXModuleService<CVXAuthorizationService>(managers.get())) {
                     authorization->updateStoredPassword(newPassword);
                 }
             }
             if (callback) {
                 callback(response->status());
             }
         });
}

void CVXAccountManager::findPasswordWithUserName(const std::string& loginname,
                                                 const std::string& phone,
                                                 StatusCallback callback) {
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserFindPass);
    request->setProperty("username", loginname);
    request->setProperty("phone", phone);
    post(requestChannel, request, [callback = std::move(callback)](const CVXResponsePtr& response) {
        if (callback) {
            callback(response->status());
        }
    });
}

void CVXAccountManager::synchronizeAccountInfo() {
    auto identity = p_identity();
    auto user = identity && !identity->peer.empty() ? p_user(identity->peer) : nullptr;
    if (user) {
        user->info()->immediateSynchronize();
    }
}

// Fills the list from the stored identifiers. False leaves it unread, so the next call to
// blacklist tries again, while an empty store gives a list that is read and empty. Must run on the
// module queue, which guards blacklist_.
bool CVXAccountManager::p_loadBlacklist() {
    if (!CVX_ASSERT_ON_QUEUE(queueTag)) {
        return false;
    }
    auto store = dataStorager.lock();
    if (!store) {
        return false;
    }
    CVXStatusInfo error;
    CVXValue::List identifiers = store->objectsForType(kCVXRecordTypeBlacklist, error);
    if (error.isError()) {
        return false;
    }
    std::vector<std::shared_ptr<CVXUser>> users;
    // An identifier without a user is skipped: of three stored entries with one unknown, two are
    // listed, and the third stays in the store.
    for (const auto& identifier : identifiers) {
        if (auto user = p_user(identifier.toString())) {
            users.push_back(std::move(user));
        }
    }
    blacklist_.set(std::move(users));
    return true;
}

std::vector<std::shared_ptr<CVXUser>> CVXAccountManager::blacklist() {
    std::vector<std::shared_ptr<CVXUser>> copy;
    dispatchSyncOnQueue(moduleQueue, queueTag,
                        [&] { copy = blacklist_.copy([this] { return p_loadBlacklist(); }); });
    return copy;
}

void CVXAccountManager::addUserToBlacklistUsingIdentifier(const std::string& identifier) {
    auto user = p_user(identifier);
    if (!user) {
        return;
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        // A list that was read refuses a user already in it, and nothing else happens. An unread
        // one cannot tell and answers true, so the entry is stored under its identifier again, and
        // the first read finds it there.
        if (!blacklist_.addUnique(user)) {
            return;
        }
        auto friends = CVXModuleService<CVXFriendListService>(managerProvider.lock().get());
        if (friends && user->isFriend()) {
            // Not waited for on the module queue; the roster push follows.
            friends->removeFriendWithIdentifier(identifier, nullptr);
        }
        if (auto store = dataStorager.lock()) {
            CVXLogIfNotStored(
                store->storeObject(CVXValue(identifier), identifier, kCVXRecordTypeBlacklist),
                "a black list entry");
        }
    });
}

void CVXAccountManager::removeUserFromBlacklistUsingIdentifier(const std::string& identifier) {
    auto user = p_user(identifier);
    if (!user) {
        return;
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        // False only when a read list lacks the user. While the list is unread, the store is asked
        // to remove the entry without a check, so that the later read does not bring it back.
        if (!blacklist_.removeEqual(user)) {
            return;
        }
        if (auto store = dataStorager.lock()) {
            CVXLogIfNotStored(store->removeObjectForKey(identifier, kCVXRecordTypeBlacklist),
                              "the removal of a black list entry");
        }
    });
}
