/*
 * Wraps plain callables as fetchers and persisters of sync records, and adds a cache with an
 * expiry time in front of another fetcher. A block reports through callbacks that write into an
 * Outcome local to the calling method, which reads it once the block returns. Blocks must
 * therefore report before returning and must not keep the callbacks.
 */
#include "core/CVXObjectFetcher.h"

#include "platform/dispatch/Clock.h"

namespace {

// Collects what a block reported: the last failure reason wins.
struct Outcome {
    std::optional<std::string> reason;
    bool gone = false;
    CVXFailBlock failBlock() {
        return [this](const std::string& r) { reason = r; };
    }
};

void setError(CVXStatusInfo* error, int64_t code, const std::string& reason) {
    if (!error) {
        return;
    }
    *error = CVXStatusInfo::failedWithInfo(reason);
    // Set last, since the assignment above replaces the whole status.
    error->setErrorCode(code);
}

}  // namespace

std::shared_ptr<CVXBlockFetcher> CVXBlockFetcher::fetcherUsingBlock(FetchBlock block) {
    return std::make_shared<CVXBlockFetcher>(std::move(block));
}

CVXSyncRecord CVXBlockFetcher::fetchWithError(CVXStatusInfo* error, bool* isGone) {
    if (isGone) {
        *isGone = false;
    }
    if (!fetchBlock) {
        return nullptr;
    }
    Outcome outcome;
    CVXSyncRecord answer = fetchBlock(outcome.failBlock(), [&outcome] { outcome.gone = true; });
    if (outcome.reason && error) {
        setError(error, kCVXObjectFetcherErrorCode, *outcome.reason);
        return nullptr;
    }
    // A record outweighs a gone report: the flag is raised only when the block returned nothing.
    if (outcome.gone && !answer && isGone) {
        *isGone = true;
    }
    return answer;
}

std::shared_ptr<CVXBlockPersister> CVXBlockPersister::setFetchBlock(FetchBlock block) {
    fetchBlock = std::move(block);
    // Returning the shared pointer allows chained setters, but the persister must already be owned
    // by a shared_ptr.
    return shared_from_this();
}

std::shared_ptr<CVXBlockPersister> CVXBlockPersister::setStoreBlock(StoreBlock block) {
    storeBlock = std::move(block);
    return shared_from_this();
}

std::shared_ptr<CVXBlockPersister> CVXBlockPersister::setRemoveBlock(RemoveBlock block) {
    removeBlock = std::move(block);
    return shared_from_this();
}

CVXSyncRecord CVXBlockPersister::fetchWithError(CVXStatusInfo* error) {
    if (!fetchBlock) {
        return nullptr;
    }
    Outcome outcome;
    CVXSyncRecord answer = fetchBlock(outcome.failBlock());
    // A reported reason discards any record the block also returned, even when the caller passed
    // no error.
    if (outcome.reason) {
        setError(error, kCVXObjectPersisterErrorCode, *outcome.reason);
        return nullptr;
    }
    return answer;
}

void CVXBlockPersister::storeObject(const CVXSyncRecord& object, CVXStatusInfo* error) {
    // Without a block this does nothing and leaves error untouched, so the caller sees no
    // difference from success.
    if (!storeBlock) {
        return;
    }
    Outcome outcome;
    storeBlock(object, outcome.failBlock());
    if (outcome.reason) {
        setError(error, kCVXObjectPersisterErrorCode, *outcome.reason);
    }
}

void CVXBlockPersister::removeObject(const CVXSyncRecord& object, CVXStatusInfo* error) {
    if (!removeBlock) {
        return;
    }
    Outcome outcome;
    removeBlock(object, outcome.failBlock());
    if (outcome.reason) {
        setError(error, kCVXObjectPersisterErrorCode, *outcome.reason);
    }
}

CVXSyncRecord CVXCachedFetcher::fetchWithError(CVXStatusInfo* error, bool* isGone) {
    if (isGone) {
        *isGone = false;
    }
    const auto now = platform::dispatch::clock()->now();
    bool fetch = !isFetched;
    // A negative expireTime means the record never expires. With 60, an age of 60 seconds is still
    // served from the cache and 61 fetches again.
    if (!fetch && expireTime >= 0) {
        const auto age = std::chrono::duration<double>(now - lastFetchedTime).count();
        fetch = age > expireTime;
    }
    if (fetch) {
        return p_performFetchWithError(error, isGone);
    }
    return lastFetchedObject;
}

CVXSyncRecord CVXCachedFetcher::p_performFetchWithError(CVXStatusInfo* error, bool* isGone) {
    // Taken before the fetch, so its duration counts towards the age: started at 100 and finished
    // at 105 with an expireTime of 60, the record expires after 160.
    const auto started = platform::dispatch::clock()->now();
    // A local flag, so removal is noticed even when the caller passes no isGone.
    bool gone = false;
    CVXSyncRecord answer =
        innerFetcher ? innerFetcher->fetchWithError(error, &gone) : CVXSyncRecord();
    if (answer) {
        lastFetchedObject = answer;
        isFetched = true;
        lastFetchedTime = started;
    } else if (gone) {
        // Handing back the remembered record would undo the server's removal.
        lastFetchedObject.reset();
        // Makes the next call fetch again instead of serving the emptied cache.
        isFetched = false;
        if (isGone) {
            *isGone = true;
        }
        return nullptr;
    }
    // When the fetch gave neither a record nor a removal, this is the older record, or null if
    // there was none. lastFetchedTime stays as it was, so an expired record is fetched again on
    // the next call.
    return lastFetchedObject;
}
