#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/dispatch/Clock.h"

namespace testsupport {

// Polls until the condition holds or the time-out passes; a guard against
// hanging tests, not a measure of speed. The pause between looks grows from
// a tenth of a millisecond to two: what comes at once is seen at once, and a
// long wait does not spend the processor that the awaited work needs (many
// conditions ask a module's queue or read a store).
inline bool waitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::chrono::microseconds pause(100);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
    }
    return true;
}

// Installs a virtual clock for the life of the scope.
class ScopedVirtualClock {
public:
    ScopedVirtualClock()
        : previous_(platform::dispatch::clock()),
          clock_(std::make_shared<platform::dispatch::VirtualClock>()) {
        platform::dispatch::setClock(clock_);
    }
    ~ScopedVirtualClock() { platform::dispatch::setClock(previous_); }
    platform::dispatch::VirtualClock& operator*() { return *clock_; }
    platform::dispatch::VirtualClock* operator->() { return clock_.get(); }

private:
    std::shared_ptr<platform::dispatch::Clock> previous_;
    std::shared_ptr<platform::dispatch::VirtualClock> clock_;
};

}  // namespace testsupport
