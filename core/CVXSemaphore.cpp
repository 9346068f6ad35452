#include "core/CVXSemaphore.h"

#include <chrono>

#include "core/CVXDispatch.h"

void CVXSemaphore::reset() {
    std::lock_guard lock(mutex_);
    atomicFlags.store(0);
}

void CVXSemaphore::signal(uint32_t bit) {
    // Notified under the lock, and waits read the flags only under it: a
    // waiter that returns may destroy the semaphore at once, so the signalling
    // thread must be done with it by the time the waiter can see the flag.
    std::lock_guard lock(mutex_);
    atomicFlags.fetch_or(bit, std::memory_order_seq_cst);
    cv_.notify_all();
}

void CVXSemaphore::signalSuccess() {
    signal(kSuccess);
}

void CVXSemaphore::signalFailure() {
    signal(kFailure);
}

bool CVXSemaphore::wait(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    if (uint32_t flags = atomicFlags.load(); flags != 0) {
        return flags == kSuccess;
    }
    // Blocking request sends wait here: never long on the main queue.
    CVXMainQueueWaitWatch watch("a blocking request");
    auto signalled = [this] { return atomicFlags.load() != 0; };
    if (timeoutSeconds < 0) {
        cv_.wait(lock, signalled);
    } else if (!cv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), signalled)) {
        return false;
    }
    return atomicFlags.load() == kSuccess;
}
