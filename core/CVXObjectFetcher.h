#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/CVXExpandoObject.h"
#include "core/CVXStatusInfo.h"

// The records a synchronizable object keeps: property bags, compared by
// isEqual. A null pointer is "no record".
using CVXSyncRecord = std::shared_ptr<CVXExpandoObject>;

// Error code of the block fetcher and the block persister; the reason given
// to their fail block is the error's text.
inline constexpr int64_t kCVXObjectFetcherErrorCode = 1000;
inline constexpr int64_t kCVXObjectPersisterErrorCode = 1000;

// Where the server's copy of one record comes from.
//
// A fetch ends one of three ways: a record; an error; or "gone", the server's
// own answer that the record no longer exists (`isGone` set, no record, no
// error). A null record without "gone" and without an error means nothing was
// learned (no response): callers must not read it as a removal.
class CVXObjectFetcher {
public:
    virtual ~CVXObjectFetcher() = default;
    virtual CVXSyncRecord fetchWithError(CVXStatusInfo* error, bool* isGone = nullptr) = 0;
};

// Where the local copy lives.
class CVXObjectPersister {
public:
    virtual ~CVXObjectPersister() = default;
    virtual CVXSyncRecord fetchWithError(CVXStatusInfo* error) = 0;
    virtual void storeObject(const CVXSyncRecord& object, CVXStatusInfo* error) = 0;
    virtual void removeObject(const CVXSyncRecord& object, CVXStatusInfo* error) = 0;
};

using CVXFailBlock = std::function<void(const std::string& reason)>;
// Called by a fetch block when the server answered that the record is gone.
using CVXGoneBlock = std::function<void()>;

// A fetcher over a block. The block reports a failure through the fail block
// (the last reason wins) and a removal through the gone block.
class CVXBlockFetcher : public CVXObjectFetcher {
public:
    using FetchBlock =
        std::function<CVXSyncRecord(const CVXFailBlock& fail, const CVXGoneBlock& gone)>;
    static std::shared_ptr<CVXBlockFetcher> fetcherUsingBlock(FetchBlock block);
    explicit CVXBlockFetcher(FetchBlock block) : fetchBlock(std::move(block)) {}

    CVXSyncRecord fetchWithError(CVXStatusInfo* error, bool* isGone = nullptr) override;

private:
    FetchBlock fetchBlock;
};

// A persister over three blocks, each optional: a missing block does nothing
// and reports no error. Set them in a chain:
//   persister->setFetchBlock(f)->setStoreBlock(s)->setRemoveBlock(r);
class CVXBlockPersister : public CVXObjectPersister,
                          public std::enable_shared_from_this<CVXBlockPersister> {
public:
    using FetchBlock = std::function<CVXSyncRecord(const CVXFailBlock& fail)>;
    using StoreBlock = std::function<void(const CVXSyncRecord& object, const CVXFailBlock& fail)>;
    using RemoveBlock = StoreBlock;

    static std::shared_ptr<CVXBlockPersister> create() {
        return std::make_shared<CVXBlockPersister>();
    }
    std::shared_ptr<CVXBlockPersister> setFetchBlock(FetchBlock block);
    std::shared_ptr<CVXBlockPersister> setStoreBlock(StoreBlock block);
    std::shared_ptr<CVXBlockPersister> setRemoveBlock(RemoveBlock block);

    CVXSyncRecord fetchWithError(CVXStatusInfo* error) override;
    void storeObject(const CVXSyncRecord& object, CVXStatusInfo* error) override;
    void removeObject(const CVXSyncRecord& object, CVXStatusInfo* error) override;

private:
    FetchBlock fetchBlock;
    StoreBlock storeBlock;
    RemoveBlock removeBlock;
};

// Answers from memory for `expireTime` seconds after a successful fetch (a
// negative time never expires). Used from one queue only: no lock.
class CVXCachedFetcher : public CVXObjectFetcher {
public:
    CVXCachedFetcher(std::shared_ptr<CVXObjectFetcher> fetcher, double expireTime)
        : innerFetcher(std::move(fetcher)), expireTime(expireTime) {}

    // After a failed or empty refetch the previous record comes back together
    // with the inner fetcher's error, and the next call fetches again. A
    // "gone" answer forgets the remembered record and is passed on.
    CVXSyncRecord fetchWithError(CVXStatusInfo* error, bool* isGone = nullptr) override;

private:
    CVXSyncRecord p_performFetchWithError(CVXStatusInfo* error, bool* isGone);

    std::shared_ptr<CVXObjectFetcher> innerFetcher;
    double expireTime;
    bool isFetched = false;
    CVXSyncRecord lastFetchedObject;
    std::chrono::steady_clock::time_point lastFetchedTime;
};
