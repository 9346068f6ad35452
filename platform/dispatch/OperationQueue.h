// A queue of blocks that runs at most `width` of them at once on the global
// queue, in the order they were added, with cancel-all. Safe from any
// thread. Blocks still waiting when the queue is cancelled or destroyed
// never run; those already running finish on their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/dispatch/Queue.h"

namespace platform::dispatch {

class OperationQueue {
public:
    explicit OperationQueue(size_t width, std::string label = "operation.queue");
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    size_t maxConcurrentOperationCount() const { return width_; }
    void addOperationWithBlock(Block block);
    // Drops every block not yet started; answers how many were dropped.
    size_t cancelAllOperations();
    // Blocks waiting plus blocks running.
    size_t operationCount() const;
    // Waits until nothing waits or runs, at most `limit`; false on time-out.
    bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds limit);

    // Shared with the blocks' runners.
    struct State;

private:
    const size_t width_;
    std::shared_ptr<State> state_;
};

}  // namespace platform::dispatch
