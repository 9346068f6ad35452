// Repeating timers on a queue, driven by the current clock (Clock.h).
// A timer stops when cancelled or destroyed; its block runs on its queue.
#pragma once

#include <atomic>
#include <memory>

#include "platform/dispatch/Queue.h"

namespace platform::dispatch {

class Timer {
public:
    // The block runs every `interval` after start(), the first time one
    // interval after it.
    static std::shared_ptr<Timer> create(QueuePtr queue, Duration interval, Block block);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start();
    void cancel();
    bool isRunning() const;

private:
    Timer(QueuePtr queue, Duration interval, Block block);
    QueuePtr queue_;
    Duration interval_;
    Block block_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::atomic<bool> started_{false};
};

}  // namespace platform::dispatch
