#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/CVXDispatch.h"
#include "core/CVXEventBus.h"
#include "core/CVXObjectFetcher.h"

// The local copy of one server record, kept in step with the server.
class CVXSynchronizableObject {
public:
    using SynchronizedBlock =
        std::function<void(const CVXSyncRecord& newObject, const CVXSyncRecord& oldObject)>;
    using ErroredBlock = std::function<void(const std::string& reason)>;

    virtual ~CVXSynchronizableObject() = default;
    virtual CVXSyncRecord storedObject() = 0;
    virtual void synchronized(SynchronizedBlock block) = 0;
    virtual void errored(ErroredBlock block) = 0;
    virtual void synchronize() = 0;
    virtual void immediateSynchronize() = 0;
};

// Loads its copy lazily from the persister, fetches the server's copy on
// request, stores the difference and announces it on the shared event bus
// with {"type": "added" | "modified" | "removed", "new", "old"}.
//
// All state, the fetcher, the persister and the callbacks belong to the
// object's own serial queue; storedObject() and immediateSynchronize() wait
// for it (inline when called on it, so callbacks may use them).
//
// A fetch that learns nothing (no record, no error, no "gone" answer) is a
// failure: the stored copy stays. Only the server's "gone" answer removes it.
class CVXNormalSynchronizableObject
    : public CVXSynchronizableObject,
      public std::enable_shared_from_this<CVXNormalSynchronizableObject> {
public:
    using ChangeComparer =
        std::function<bool(const CVXSyncRecord& newObject, const CVXSyncRecord& oldObject)>;

    static std::shared_ptr<CVXNormalSynchronizableObject> create(
        CVXSyncRecord object, std::shared_ptr<CVXObjectFetcher> fetcher,
        std::shared_ptr<CVXObjectPersister> persister);
    static std::shared_ptr<CVXNormalSynchronizableObject> create(
        std::shared_ptr<CVXObjectFetcher> fetcher, std::shared_ptr<CVXObjectPersister> persister) {
        return create(nullptr, std::move(fetcher), std::move(persister));
    }

    CVXSyncRecord storedObject() override;
    void synchronized(SynchronizedBlock block) override;
    void errored(ErroredBlock block) override;
    // Returns at once; runs after any synchronization already scheduled.
    void synchronize() override;
    void immediateSynchronize() override;

    void setChangeComparer(ChangeComparer comparer);
    // Set it right after creating the object, before the first synchronization.
    void setSyncEventName(std::string name);
    const std::string& syncEventName() const { return syncEventName_; }

    bool checkChangeWithNewObject(const CVXSyncRecord& newObject,
                                  const CVXSyncRecord& originalObject) const;
    void didSynchronizedWithNewObject(const CVXSyncRecord& newObject,
                                      const CVXSyncRecord& originalObject);

    struct Passkey {
    private:
        friend class CVXNormalSynchronizableObject;
        Passkey() = default;
    };
    CVXNormalSynchronizableObject(Passkey, CVXSyncRecord object,
                                  std::shared_ptr<CVXObjectFetcher> fetcher,
                                  std::shared_ptr<CVXObjectPersister> persister);

private:
    void p_performSynchronize();
    void p_reportError(const std::string& reason);
    CVXSyncRecord p_storedObject();

    CVXSyncRecord storedObject_;
    std::shared_ptr<CVXObjectFetcher> fetcher;
    std::shared_ptr<CVXObjectPersister> persister;
    ChangeComparer changeComparer;
    SynchronizedBlock synchronizedCallback;
    ErroredBlock erroredCallback;
    const void* queueTag = &queueTag;
    CVXQueue synchronizeQueue;
    std::string syncEventName_;
};
