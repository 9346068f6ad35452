/*
 * Limits how many blocks run at once by limiting the runners that take them. Adding a block
 * appends it to the waiting list and starts a runner on the global queue if fewer than `width_`
 * exist; each runner takes blocks from the front until none waits, then leaves. The counts and the
 * list change under one mutex in the shared state, and `idle` is signalled when nothing waits or
 * runs.
 */
#include "platform/dispatch/OperationQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform::dispatch {

// Shared with the runners, which may outlive the queue object by the block
// they are running.
struct OperationQueue::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Block> waiting;
    size_t running = 0;
    // Counted from the moment a runner is requested until it leaves, so it includes runners that
    // are between blocks.
    size_t runners = 0;
    std::string label;
};

namespace {

// One runner takes blocks until none waits: at most `width` runners exist, so
// at most `width` blocks run at once.
void runOperations(const std::shared_ptr<OperationQueue::State>& state);

}  // namespace

// A width of 0 becomes 1; otherwise no runner would ever start.
OperationQueue::OperationQueue(size_t width, std::string label)
    : width_(width == 0 ? 1 : width), state_(std::make_shared<State>()) {
    state_->label = std::move(label);
}

// Does not wait for blocks already running.
OperationQueue::~OperationQueue() {
    cancelAllOperations();
}

void OperationQueue::addOperationWithBlock(Block block) {
    if (!block) {
        return;
    }
    bool startRunner = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->waiting.push_back(std::move(block));
        // Decided under the lock that took the block in. A runner leaves only after finding the
        // list empty under that lock, so no block is left without one. With a width of 2, a third
        // block starts no runner and goes to whichever is free first.
        if (state_->runners < width_) {
            ++state_->runners;
            startRunner = true;
        }
    }
    if (startRunner) {
        // Captures the state and not `this`, as the queue object may be gone by then.
        globalQueue()->async([state = state_] { runOperations(state); });
    }
}

size_t OperationQueue::cancelAllOperations() {
    std::deque<Block> dropped;
    {
        std::lock_guard lock(state_->mutex);
        dropped.swap(state_->waiting);
        // With nothing running, emptying the list may be what waiters are waiting for; otherwise
        // the last running block signals.
        if (state_->running == 0) {
            state_->idle.notify_all();
        }
    }
    // Destroyed outside the lock: a block's captures may reach back here.
    return dropped.size();
}

size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size() + state_->running;
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, limit,
                                 [&] { return state_->waiting.empty() && state_->running == 0; });
}

namespace {

void runOperations(const std::shared_ptr<OperationQueue::State>& state) {
    for (;;) {
        Block block;
        {
            std::lock_guard lock(state->mutex);
            if (state->waiting.empty()) {
                --state->runners;
                if (state->running == 0) {
                    state->idle.notify_all();
                }
                return;
            }
            block = std::move(state->waiting.front());
            state->waiting.pop_front();
            // Raised under the same lock as the removal, so operationCount() never misses a block
            // in between.
            ++state->running;
        }
        block();
        // Frees the captures before the block counts as finished and outside the lock, so a waiter
        // that returns finds them released.
        block = nullptr;
        std::lock_guard lock(state->mutex);
        --state->running;
        if (state->running == 0 && state->waiting.empty()) {
            state->idle.notify_all();
        }
    }
}

}  // namespace

}  // namespace platform::dispatch
