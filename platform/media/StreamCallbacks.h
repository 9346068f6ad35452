// The finished and interruption callbacks of a recorder or a player, posted
// to the queue given at creation (the main queue when none). Thread-safe;
// the callbacks are copied out before they are posted.
#pragma once

#include <functional>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace platform::media {

class StreamCallbacks {
public:
    void setQueue(dispatch::QueuePtr queue) {
        std::lock_guard lock(mutex_);
        queue_ = std::move(queue);
    }
    void setFinished(std::function<void(bool)> callback) {
        std::lock_guard lock(mutex_);
        finished_ = std::move(callback);
    }
    void setInterrupted(std::function<void()> callback) {
        std::lock_guard lock(mutex_);
        interrupted_ = std::move(callback);
    }

    void postFinished(bool successfully) {
        std::lock_guard lock(mutex_);
        if (finished_) {
            target()->async([callback = finished_, successfully] { callback(successfully); });
        }
    }
    void postInterrupted() {
        std::lock_guard lock(mutex_);
        if (interrupted_) {
            target()->async(interrupted_);
        }
    }

private:
    dispatch::QueuePtr target() const { return queue_ ? queue_ : dispatch::mainQueue(); }
    std::mutex mutex_;
    dispatch::QueuePtr queue_;
    std::function<void(bool)> finished_;
    std::function<void()> interrupted_;
};

}  // namespace platform::media
