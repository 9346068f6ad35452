// A counting semaphore with timed waits, usable from any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/dispatch/Clock.h"

namespace platform::dispatch {

class Semaphore {
public:
    explicit Semaphore(long count = 0) : count_(count) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    // Waits for a signal; no timeout waits forever, a zero timeout only polls.
    // Returns false when the time ran out (real time).
    bool wait(std::optional<Duration> timeout = std::nullopt);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long count_;
};

// Runs a function once per guard, whichever thread gets there first; the
// others wait until it has run.
class Once {
public:
    template <class F>
    void run(F&& f) {
        std::call_once(flag_, std::forward<F>(f));
    }

private:
    std::once_flag flag_;
};

}  // namespace platform::dispatch
