/*
 * Gives a public account its synchronizable info record, joined from a fetcher that asks the
 * service and a persister that reads and writes the local store. The info object is built on first
 * use and shared through the process-wide cache under a key made from the identifier, so several
 * objects of one account can work on the same record. The three lazily made members are guarded by
 * one mutex. The blocks handed out hold weak references and copies instead of the account object.
 */
#include "modules/publics/CVXPublic.h"

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXCache.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "core/CVXModuleServices.h"
#include "modules/users/CVXUser.h"

namespace {

// The cache holds values; the info object rides in this box.
class CVXPublicInfoBox : public CVXObject {
public:
    explicit CVXPublicInfoBox(std::shared_ptr<CVXNormalSynchronizableObject> info)
        : info(std::move(info)) {}
    const std::shared_ptr<CVXNormalSynchronizableObject> info;
};

}  // namespace

CVXPublic::CVXPublic(const std::string& identifier,
                     std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                     std::weak_ptr<CVXManagerProvider> managerProvider)
    : CVXInteractionObject(std::move(managerProvider)),
      requestChannel(infrastructure ? infrastructure->requestChannel() : nullptr),
      dataStorager(infrastructure ? infrastructure->dataStorager() : nullptr) {
    setTarget(CVXInteractionTarget(kCVXTargetTypePublic, identifier));
}

std::shared_ptr<CVXNormalSynchronizableObject> CVXPublic::info() {
    {
        // The lock is released before the fetcher and persister are requested, because both take
        // this same non-recursive mutex; holding it across those calls would deadlock.
        std::lock_guard lock(mutex_);
        if (info_) {
            return info_;
        }
    }
    const std::string key = "public.info." + target().identifier().value_or("");
    auto fetcher = infoFetcher();
    auto persister = infoPersister();
    // On a cache hit the fetcher and persister made above stay unused by the info, which keeps
    // those it was created with. The block captures locals by reference, so it must run before
    // this call returns.
    CVXValue boxed = CVXCache::tryForKey(key, [&] {
        auto info = CVXNormalSynchronizableObject::create(fetcher, persister);
        info->setSyncEventName(CVXEvent::PublicSync);
        return CVXValue(std::make_shared<CVXPublicInfoBox>(info));
    });
    auto box = boxed.object<CVXPublicInfoBox>();
    std::lock_guard lock(mutex_);
    // Another thread may have set info_ while the lock was free; the first one stays, so later
    // calls on this object return the same info.
    if (!info_ && box) {
        info_ = box->info;
    }
    return info_;
}

std::shared_ptr<CVXObjectFetcher> CVXPublic::infoFetcher() {
    std::lock_guard lock(mutex_);
    if (infoFetcher_) {
        return infoFetcher_;
    }
    // Captures no `this`: the info lives in the cache and in other objects of the same identifier,
    // so its fetcher can outlive the account object that made it.
    auto block = [channel = requestChannel, weakProvider = std::weak_ptr(managerProvider()),
                  identifier = target().identifier().value_or("")](
                     const CVXFailBlock& fail, const CVXGoneBlock&) -> CVXSyncRecord {
        auto requests = channel.lock();
        if (!requests) {
            fail("no request channel");
            return nullptr;
        }
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypePublicQueryInfo);
        request->setProperty("identifier", identifier);
        CVXResponsePtr response = requests->sendRequest(request);
        if (!response || response->status().isError()) {
            fail(response ? response->status().errorInfo() : "no response");
            return nullptr;
        }
        const auto& body = response->body();
        // An answer without an identifier gives no record but is not reported as a failure, unlike
        // a missing channel or an error status.
        if (!body || body->property("identifier").toString().empty()) {
            return nullptr;
        }
        // Hands on a copy, so later changes to the record do not reach the response's body.
        auto record = body->copy();
        // Written before the record is compared and announced, so the
        // descriptor rebuilt on the sync event finds the new picture.
        auto provider = weakProvider.lock();
        CVXDownloadAvatar(record->property("avatar").toString(), identifier, kCVXTargetTypePublic,
                          provider.get());
        return record;
    };
    infoFetcher_ = std::make_shared<CVXCachedFetcher>(
        CVXBlockFetcher::fetcherUsingBlock(std::move(block)), kInfoFetchExpiry);
    return infoFetcher_;
}

std::shared_ptr<CVXObjectPersister> CVXPublic::infoPersister() {
    std::lock_guard lock(mutex_);
    if (infoPersister_) {
        return infoPersister_;
    }
    auto store = dataStorager;
    const std::string identifier = target().identifier().value_or("");
    auto write = [store](const CVXSyncRecord& record, const CVXFailBlock& fail, bool remove) {
        auto storager = store.lock();
        // The key comes from the record itself, while reading uses the account's identifier; the
        // two must agree for a stored record to be found again. A null record, an empty key or a
        // store that is gone ends the write silently, without calling fail.
        std::string key = record ? record->property("identifier").toString() : "";
        if (!storager || key.empty()) {
            return;
        }
        CVXStatusInfo status =
            remove ? storager->removeObjectForKey(key, kCVXRecordTypePublic)
                   : storager->storeObject(CVXValue(record), key, kCVXRecordTypePublic);
        if (status.isError()) {
            fail(status.errorInfo());
        }
    };
    infoPersister_ =
        CVXBlockPersister::create()
            ->setFetchBlock([store, identifier](const CVXFailBlock& fail) -> CVXSyncRecord {
                auto storager = store.lock();
                if (!storager || identifier.empty()) {
                    return nullptr;
                }
                CVXStatusInfo error;
                CVXValue stored = storager->objectForKey(identifier, kCVXRecordTypePublic, error);
                // A store error is reported through fail; a store that is gone or an empty
                // identifier just yields no record.
                if (error.isError()) {
                    fail(error.errorInfo());
                    return nullptr;
                }
                return stored.object<CVXExpandoObject>();
            })
            ->setStoreBlock([write](const CVXSyncRecord& record, const CVXFailBlock& fail) {
                write(record, fail, false);
            })
            ->setRemoveBlock([write](const CVXSyncRecord& record, const CVXFailBlock& fail) {
                write(record, fail, true);
            });
    return infoPersister_;
}
