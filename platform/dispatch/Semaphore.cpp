/*
 * Banks signals as a count under the mutex, so one sent before any wait still lets a later wait
 * through.
 */
#include "platform/dispatch/Semaphore.h"

namespace platform::dispatch {

void Semaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    cv_.notify_one();
}

bool Semaphore::wait(std::optional<Duration> timeout) {
    std::unique_lock lock(mutex_);
    // Rechecked on every wake-up, which may be spurious or come after another waiter took the
    // count.
    auto ready = [this] { return count_ > 0; };
    if (!timeout) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, *timeout, ready)) {
        return false;
    }
    --count_;
    return true;
}

}  // namespace platform::dispatch
