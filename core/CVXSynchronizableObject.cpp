/*
 * Keeps one record in step between a fetcher and a persister. Both ways to synchronize end in
 * p_performSynchronize on the object's serial queue: fetch, compare with the stored copy, persist,
 * replace the copy in memory, announce. A failed fetch or persist is reported and ends the run
 * before the copy changes or listeners hear of it.
 */
#include "core/CVXSynchronizableObject.h"

#include "core/CVXEvents.h"
#include "platform/foundation/Bundle.h"

std::shared_ptr<CVXNormalSynchronizableObject> CVXNormalSynchronizableObject::create(
    CVXSyncRecord object, std::shared_ptr<CVXObjectFetcher> fetcher,
    std::shared_ptr<CVXObjectPersister> persister) {
    // Shared ownership is required: synchronize and immediateSynchronize reach the object through
    // weak_from_this, which is empty for an object no shared_ptr owns.
    return std::make_shared<CVXNormalSynchronizableObject>(
        Passkey(), std::move(object), std::move(fetcher), std::move(persister));
}

CVXNormalSynchronizableObject::CVXNormalSynchronizableObject(
    Passkey, CVXSyncRecord object, std::shared_ptr<CVXObjectFetcher> fetcher,
    std::shared_ptr<CVXObjectPersister> persister)
    : storedObject_(std::move(object)),
      fetcher(std::move(fetcher)),
      persister(std::move(persister)),
      synchronizeQueue(CVXCreateTaggedQueue("queue.synchronizable.object", queueTag)),
      syncEventName_(CVXEvent::ObjSync) {}

CVXSyncRecord CVXNormalSynchronizableObject::storedObject() {
    CVXSyncRecord result;
    // The capture by reference relies on this call waiting until the block has run.
    dispatchSyncOnQueue(synchronizeQueue, queueTag, [&] { result = p_storedObject(); });
    return result;
}

CVXSyncRecord CVXNormalSynchronizableObject::p_storedObject() {
    // A null copy is not remembered as "already looked up": while there is no record, each call
    // asks the persister again.
    if (!storedObject_ && persister) {
        CVXStatusInfo error;
        storedObject_ = persister->fetchWithError(&error);
        if (error.isError()) {
            p_reportError(error.errorInfo());
        }
    }
    return storedObject_;
}

void CVXNormalSynchronizableObject::synchronized(SynchronizedBlock block) {
    // Assigned on the queue, so another thread cannot replace the callback while a run is calling
    // it.
    dispatchSyncOnQueue(synchronizeQueue, queueTag,
                        [&] { synchronizedCallback = std::move(block); });
}

void CVXNormalSynchronizableObject::errored(ErroredBlock block) {
    dispatchSyncOnQueue(synchronizeQueue, queueTag, [&] { erroredCallback = std::move(block); });
}

void CVXNormalSynchronizableObject::setChangeComparer(ChangeComparer comparer) {
    dispatchSyncOnQueue(synchronizeQueue, queueTag, [&] { changeComparer = std::move(comparer); });
}

void CVXNormalSynchronizableObject::setSyncEventName(std::string name) {
    // Written on the calling thread while didSynchronizedWithNewObject reads it on the queue,
    // hence the rule to set it before the first synchronization.
    syncEventName_ = std::move(name);
}

void CVXNormalSynchronizableObject::synchronize() {
    // A waiting block does not keep the object alive: if the last owner lets go first, the run is
    // skipped. Once locked, the object lives until the run ends.
    std::weak_ptr<CVXNormalSynchronizableObject> weakSelf = weak_from_this();
    synchronizeQueue->async([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->p_performSynchronize();
        }
    });
}

void CVXNormalSynchronizableObject::immediateSynchronize() {
    std::weak_ptr<CVXNormalSynchronizableObject> weakSelf = weak_from_this();
    dispatchSyncOnQueue(synchronizeQueue, queueTag, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->p_performSynchronize();
        }
    });
}

void CVXNormalSynchronizableObject::p_reportError(const std::string& reason) {
    if (erroredCallback) {
        erroredCallback(reason);
    }
}

void CVXNormalSynchronizableObject::p_performSynchronize() {
    if (!fetcher) {
        return;
    }
    CVXStatusInfo error;
    bool gone = false;
    CVXSyncRecord fresh = fetcher->fetchWithError(&error, &gone);
    // An error outranks "gone": when a fetcher sets both, the stored copy stays.
    if (error.isError()) {
        p_reportError(error.errorInfo());
        return;
    }
    if (!fresh && !gone) {
        // A time-out looks like this: taking it for a removal would erase the
        // stored copy on every unanswered request.
        p_reportError(platform::foundation::localizedString("ERROR_SYNC_NO_RESPONSE"));
        return;
    }
    // Must come before the store below: when nothing is in memory yet, the old record is read from
    // the persister, which would by then hold the new one.
    CVXSyncRecord old = p_storedObject();
    if (!checkChangeWithNewObject(fresh, old)) {
        return;
    }
    CVXStatusInfo persistError;
    if (fresh) {
        if (persister) {
            persister->storeObject(fresh, &persistError);
        }
    } else if (persister) {
        // The old record is not null here, because checkChangeWithNewObject answers false for two
        // nulls and the run has ended.
        persister->removeObject(old, &persistError);
    }
    if (persistError.isError()) {
        p_reportError(persistError.errorInfo());
        return;
    }
    // Only reached when persisting reported no error. After a failure the old copy stays, so the
    // next run compares against it again and can retry.
    storedObject_ = fresh;
    didSynchronizedWithNewObject(fresh, old);
}

bool CVXNormalSynchronizableObject::checkChangeWithNewObject(
    const CVXSyncRecord& newObject, const CVXSyncRecord& originalObject) const {
    if (!newObject && !originalObject) {
        return false;
    }
    if (!newObject || !originalObject) {
        return true;
    }
    // The comparer is asked only when both records exist and answers true for "changed", the
    // opposite sense of isEqual.
    if (changeComparer) {
        return changeComparer(newObject, originalObject);
    }
    return !newObject->isEqual(*originalObject);
}

void CVXNormalSynchronizableObject::didSynchronizedWithNewObject(
    const CVXSyncRecord& newObject, const CVXSyncRecord& originalObject) {
    CVXValue argument;
    const char* type = "modified";
    if (newObject && !originalObject) {
        type = "added";
    } else if (!newObject && originalObject) {
        type = "removed";
    }
    argument.set("type", type);
    if (newObject) {
        argument.set("new", CVXValue(newObject));
    }
    if (originalObject) {
        argument.set("old", CVXValue(originalObject));
    }
    // The bus hears of the change before the synchronized callback does; storedObject_ already
    // holds the new record for both.
    CVXEventBus::sharedInstance()->publishEvent(syncEventName_, argument);
    if (synchronizedCallback) {
        synchronizedCallback(newObject, originalObject);
    }
}
