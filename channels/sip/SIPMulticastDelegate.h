// Delegates held weakly, each with the queue it is called on. Thread-safe;
// calls go asynchronously, in registration order, to every live delegate.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/Queue.h"

// A call works on a copy of the list taken under the mutex, so queueing happens without the lock
// and a change to the list affects later calls only. An entry whose delegate has died stays until
// the next remove or removeAll; a delegate added twice is called twice.
template <class D>
class SIPMulticastDelegate {
public:
    void add(std::weak_ptr<D> delegate, platform::dispatch::QueuePtr queue) {
        std::lock_guard lock(mutex_);
        entries_.emplace_back(std::move(delegate),
                              queue ? std::move(queue) : platform::dispatch::globalQueue());
    }
    void remove(const std::shared_ptr<D>& delegate) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const auto& e) {
            auto live = e.first.lock();
            return !live || live == delegate;
        });
    }
    void removeAll() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    template <class F>
    void invoke(F call) {
        std::vector<std::pair<std::weak_ptr<D>, platform::dispatch::QueuePtr>> entries;
        {
            std::lock_guard lock(mutex_);
            entries = entries_;
        }
        for (auto& [weak, queue] : entries) {
            queue->async([weak = weak, call] {
                // The weak pointer is locked when the block runs: a delegate that died after
                // queueing is skipped, one merely removed since then still gets the call.
                if (auto delegate = weak.lock()) {
                    call(*delegate);
                }
            });
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::weak_ptr<D>, platform::dispatch::QueuePtr>> entries_;
};
