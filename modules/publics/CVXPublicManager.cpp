/*
 * Keeps the list of followed public accounts, one live object per identifier, and brings list,
 * account infos and article history up to date from the service. The list is stored as roster
 * records marked with the public type and read into memory on first use. Both the list and the map
 * of live objects are touched on the module queue only, while requests and store writes are waited
 * for on the caller's thread. A synchronization replaces the stored records first and drops the
 * in-memory state last, so that the next read rebuilds it.
 */
#include "modules/publics/CVXPublicManager.h"

#include <future>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXDataStorager.h"
#include "core/CVXGuid.h"
#include "core/CVXMessage.h"
#include "platform/foundation/Bundle.h"

CVX_REGISTER_MODULE(CVXPublicManager)

namespace {

// Made once and never destroyed: store work still running on a pool thread
// while the process exits reads it.
const CVXValue& publicRosterType() {
    // The same value marks the roster records when they are written and selects them when they are
    // read or removed, so the two sides cannot drift apart.
    static const CVXValue* const type = new CVXValue(static_cast<uint64_t>(kCVXRecordTypePublic));
    return *type;
}

// Runs `block` where the store keeps records of `type` and waits for the save
// of what it wrote: a failure of the block's own writes or of the save.
CVXStatusInfo writeTogether(CVXDataStorager& store, CVXFourCC type,
                            const std::function<CVXStatusInfo()>& block) {
    // The outcome and the promise are shared because both callbacks need them and a std::promise
    // cannot be copied into a std::function.
    auto outcome = std::make_shared<CVXStatusInfo>();
    auto saved = std::make_shared<std::promise<CVXStatusInfo>>();
    auto future = saved->get_future();
    store.scheduleBlockForType(
        type, [outcome, block] { *outcome = block(); },
        [outcome, saved](const CVXStatusInfo& status) {
            // The block's own error wins over the save's status, since a save can succeed although
            // the block stopped halfway.
            saved->set_value(outcome->isError() ? *outcome : status);
        });
    // Blocks the calling thread until the completion has run. This is what lets callers pass
    // blocks that capture their locals by reference, and why a thread the completion depends on
    // must not call it.
    return future.get();
}

// Meant for a response that is missing or carries an error: the first becomes a status of its own,
// the second keeps the service's.
CVXStatusInfo failed(const CVXResponsePtr& response) {
    return response ? response->status() : CVXStatusInfo::failedWithInfo("no response");
}

// The stored chat message of one article of the history answer.
std::shared_ptr<CVXChatMessage> articleMessage(const CVXExpandoObject& article,
                                               const std::string& peer) {
    auto content = std::make_shared<CVXArticleContent>();
    content->setIdentifier(article.property("identifier").toString());
    content->setTitle(article.property("title").toString());
    content->setBody(article.property("content").toString());
    content->setImageUrl(article.property("imageUrl").toString());
    content->setDetailUrl(article.property("detailUrl").toString());
    auto message = std::make_shared<CVXChatMessage>();
    // Every call makes a new identifier, so the same article gets another key at each
    // synchronization. The old articles must therefore be removed before storing, or they would
    // pile up as duplicates.
    message->setIdentifier(CVXGuid::guid());
    message->setPeer(peer);
    message->setTime(article.property("date").toDate());
    message->setIsGroupMessage(false);
    message->setIsPublicMessage(true);
    message->setContent(content);
    return message;
}

bool isArticle(const CVXValue& stored) {
    auto message = stored.object<CVXChatMessage>();
    return message && message->content()->type() == kCVXContentTypeArticle;
}

}  // namespace

CVXPublicManager::CVXPublicManager(const CVXModuleArgs& args) : CVXModule(args) {}

void CVXPublicManager::setupWithContainer(CVXModuleContainer& container) {
    // The followed list in memory is the account's.
    CVXRegisterAccountFinalization(container, shared_from_this(), &CVXPublicManager::forgetAccount,
                                   platform::foundation::localizedString("STR_FINALIZE_PUBLIC"));
    auto updater =
        CVXDescriptorFacade::facade()->registerProvider(shared_from_this(), kCVXTargetTypePublic);
    descriptorMediator = CVXPublicDescriptorMediator::create();
    descriptorMediator->setUpdater(updater);
    descriptorMediator->setPlatformInfrastructure(platformInfrastructure);
    descriptorMediator->setManagerProvider(managerProvider);
    descriptorMediator->start();
    // Starts with no live objects, so accounts handed out from here on are built with the present
    // infrastructure and provider.
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] { createdPublics.clear(); });
}

void CVXPublicManager::forgetAccount() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        createdPublics.clear();
        // An empty optional means "not read yet", which differs from an empty list: the next
        // publics() call goes to the store again. Account objects that callers still hold live on,
        // but are no longer the ones handed out.
        publics_.reset();
    });
}

void CVXPublicManager::teardownWithContainer(CVXModuleContainer&) {
    // There is no mediator when set-up has not run.
    if (descriptorMediator) {
        descriptorMediator->stop();
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        createdPublics.clear();
        publics_.reset();
    });
}

// Also called from p_loadPublics, which is already on the module queue, so it relies on
// dispatchSyncOnQueue running the block in place there.
std::shared_ptr<CVXPublic> CVXPublicManager::publicForIdentifier(const std::string& identifier) {
    std::shared_ptr<CVXPublic> account;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        // The map holds weak references, so it keeps no account alive. A missing entry and an
        // expired one look the same here, and both get a new object.
        auto& slot = createdPublics[identifier];
        account = slot.lock();
        if (!account) {
            account =
                std::make_shared<CVXPublic>(identifier, platformInfrastructure, managerProvider);
            slot = account;
        }
        // Forget the identifiers whose objects have all gone.
        if (createdPublics.size() > 64 && createdPublics.size() % 64 == 0) {
            std::erase_if(createdPublics, [](const auto& entry) { return entry.second.expired(); });
        }
    });
    return account;
}

// Leaves publics_ unset when the store is gone or fails, so the next publics() call tries again. A
// successful read without records sets an empty list, which is not read again.
void CVXPublicManager::p_loadPublics() {
    if (!CVX_ASSERT_ON_QUEUE(queueTag)) {
        return;
    }
    auto store = dataStorager.lock();
    if (!store) {
        return;
    }
    CVXStatusInfo error;
    CVXValue::List records =
        store->objectsForType(kCVXRecordTypeRoster, "type", publicRosterType(), error);
    if (error.isError()) {
        return;
    }
    std::vector<std::shared_ptr<CVXPublic>> list;
    for (const auto& value : records) {
        auto record = value.object<CVXExpandoObject>();
        std::string identifier = record ? record->property("identifier").toString() : "";
        if (!identifier.empty()) {
            list.push_back(publicForIdentifier(identifier));
        }
    }
    // These are strong references, so the listed accounts stay alive, and keep their identity,
    // until the list is reset.
    publics_ = std::move(list);
}

// Returns a copy, so the caller can walk it without the module queue while the list is replaced.
// An empty result means either no followed accounts or an unreadable store.
std::vector<std::shared_ptr<CVXPublic>> CVXPublicManager::publics() {
    std::vector<std::shared_ptr<CVXPublic>> copy;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        if (!publics_) {
            p_loadPublics();
        }
        if (publics_) {
            copy = *publics_;
        }
    });
    return copy;
}

std::vector<CVXInteractionTarget> CVXPublicManager::publicTargets() {
    std::vector<CVXInteractionTarget> targets;
    for (const auto& account : publics()) {
        targets.push_back(account->target());
    }
    return targets;
}

// Blocks on the network and the store. The returned status covers the request and the stored list,
// not the infos and histories refreshed afterwards.
CVXStatusInfo CVXPublicManager::synchronizePublics() {
    auto channel = requestChannel.lock();
    auto store = dataStorager.lock();
    if (!channel || !store) {
        return CVXStatusInfo::failedWithInfo("no request channel or store");
    }
    // The answer comes first: a request that fails or times out leaves the
    // stored list as it was.
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypePublicQueryList);
    request->setProperty("pageIndex", 0);
    request->setProperty("pageSize", kPageSize);
    CVXResponsePtr response = channel->sendRequest(request);
    if (!response || response->status().isError()) {
        return failed(response);
    }
    std::vector<std::string> identifiers;
    const CVXValue& objects = response->body()->property("objects");
    // A successful answer whose "objects" is not a list counts as an empty one, and the write
    // below then removes the stored public accounts.
    for (size_t i = 0; objects.isList() && i < objects.size(); ++i) {
        auto record = objects[i].object<CVXExpandoObject>();
        std::string identifier = record ? record->property("identifier").toString() : "";
        if (!identifier.empty()) {
            identifiers.push_back(std::move(identifier));
        }
    }
    CVXStatusInfo status = writeTogether(*store, kCVXRecordTypeRoster, [&] {
        // Filters by type because the roster holds other kinds of records too. With A and B stored
        // and B and C in the answer, A and B are removed, then B and C stored.
        CVXStatusInfo removed =
            store->removeObjectsForType(kCVXRecordTypeRoster, "type", publicRosterType());
        if (removed.isError()) {
            return removed;
        }
        for (const auto& identifier : identifiers) {
            auto record = CVXExpandoObject::expando();
            record->setProperty("identifier", identifier);
            record->setProperty("type", publicRosterType());
            CVXStatusInfo written =
                store->storeObject(CVXValue(record), identifier, kCVXRecordTypeRoster);
            if (written.isError()) {
                return written;
            }
        }
        return CVXStatusInfo();
    });
    if (status.isError()) {
        return status;
    }
    // Runs after the list is saved. The history's status is dropped on purpose: one account whose
    // articles cannot be read must not stop the others or fail the list.
    for (const auto& identifier : identifiers) {
        auto account = publicForIdentifier(identifier);
        account->info()->immediateSynchronize();
        (void)synchronizeHistoryForPublic(account);
    }
    // The next read rebuilds both from the store.
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        // Has to come after the write: resetting earlier would let a concurrent publics() call
        // load the old records again and keep them.
        publics_.reset();
        createdPublics.clear();
    });
    return CVXStatusInfo();
}

CVXStatusInfo CVXPublicManager::synchronizeHistoryForPublic(
    const std::shared_ptr<CVXPublic>& account) {
    auto channel = requestChannel.lock();
    auto store = dataStorager.lock();
    // A null account becomes a target without an identifier, so the check below catches it
    // together with a missing channel or store.
    const auto target = account ? account->target() : CVXInteractionTarget(0, std::nullopt);
    if (!channel || !store || !target.identifier()) {
        return CVXStatusInfo::failedWithInfo("no request channel, store or public account");
    }
    const std::string peer = *target.identifier();
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypePublicQueryHistory);
    request->setProperty("publicName", target.loginname());
    request->setProperty("pageIndex", 0);
    request->setProperty("pageSize", kPageSize);
    request->setProperty("type", 1);
    CVXResponsePtr response = channel->sendRequest(request);
    // Returning here leaves the stored articles as they were, because nothing is removed before a
    // good answer has arrived.
    if (!response || response->status().isError()) {
        return failed(response);
    }
    std::vector<std::shared_ptr<CVXChatMessage>> articles;
    const CVXValue& objects = response->body()->property("objects");
    for (size_t i = 0; objects.isList() && i < objects.size(); ++i) {
        if (auto article = objects[i].object<CVXExpandoObject>()) {
            articles.push_back(articleMessage(*article, peer));
        }
    }
    // Only the articles are replaced: the rest of the account's
    // conversation (its welcome message, the passenger's own words) stays.
    return writeTogether(*store, kCVXRecordTypeMessage, [&] {
        CVXStatusInfo error;
        // Reads the whole conversation and picks out the articles by content type. With a welcome
        // message and three articles stored and two articles in the answer, three are removed and
        // two added, leaving three messages.
        CVXValue::List stored = store->objectsForType(kCVXRecordTypeMessage, "peer", peer, error);
        if (error.isError()) {
            return error;
        }
        for (const auto& value : stored) {
            if (!isArticle(value)) {
                continue;
            }
            // Messages are stored under their own identifier, so that identifier is also the key
            // to remove them by.
            CVXStatusInfo removed = store->removeObjectForKey(
                value.object<CVXMessage>()->identifier(), kCVXRecordTypeMessage);
            if (removed.isError()) {
                return removed;
            }
        }
        for (const auto& message : articles) {
            CVXStatusInfo written =
                store->storeObject(CVXValue(message), message->identifier(), kCVXRecordTypeMessage);
            if (written.isError()) {
                return written;
            }
        }
        return CVXStatusInfo();
    });
}

// Falls back to the login name from the address when there is no stored record or its name is
// empty, so a non-empty identifier does not depend on the info having been fetched.
std::optional<std::string> CVXPublicManager::nameForIdentifier(const std::string& identifier) {
    if (identifier.empty()) {
        return std::nullopt;
    }
    auto info = publicForIdentifier(identifier)->info()->storedObject();
    std::string name = info ? info->property("name").toString() : std::string();
    return name.empty() ? CVXInteractionTarget(kCVXTargetTypePublic, identifier).loginname() : name;
}

// Gives null when the path service or the path is missing; the default picture is not substituted
// here.
CVXImageRef CVXPublicManager::avatarForIdentifier(const std::string& identifier) {
    if (identifier.empty()) {
        return nullptr;
    }
    auto paths = CVXModuleService<CVXAvatarPathService>(managerProvider.lock().get());
    auto path =
        paths ? paths->avatarPathForIdentifier(identifier, kCVXTargetTypePublic) : std::nullopt;
    return path ? platform::image::Image::fromFile(*path) : nullptr;
}

CVXImageRef CVXPublicManager::defaultAvatar() {
    return CVXBundleImage("public_avatar_default");
}
