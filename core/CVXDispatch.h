#pragma once

#include <chrono>
#include <utility>

#include "platform/dispatch/Queue.h"

using CVXQueue = platform::dispatch::QueuePtr;

// Every owner of a serial queue keeps a `queueTag` field holding its own
// address and marks its queue with it; a block already running on that queue
// then runs nested calls inline instead of waiting on itself.
inline bool CVXIsOnQueue(const void* tag) {
    return tag && platform::dispatch::Queue::currentSpecific(tag) == tag;
}

// Creates a serial queue marked with `tag` (key and value both the tag).
inline CVXQueue CVXCreateTaggedQueue(std::string label, const void* tag) {
    CVXQueue q = platform::dispatch::Queue::createSerial(std::move(label));
    q->setSpecific(tag, const_cast<void*>(tag));
    return q;
}

// Runs the block on the queue and returns after it ran; inline when the
// caller already runs on the queue marked with `tag`.
template <class F>
void dispatchSyncOnQueue(CVXQueue queue, const void* tag, F&& block) {
    if (CVXIsOnQueue(tag) || !queue) {
        std::forward<F>(block)();
        return;
    }
    queue->sync(platform::dispatch::Block(std::forward<F>(block)));
}

// Submits the block and returns at once; when the caller already runs on the
// queue marked with `tag` the block has run before this returns.
template <class F>
void dispatchAsyncOnQueue(CVXQueue queue, const void* tag, F&& block) {
    if (CVXIsOnQueue(tag) || !queue) {
        std::forward<F>(block)();
        return;
    }
    queue->async(platform::dispatch::Block(std::forward<F>(block)));
}

// Where an operation must run on its owner's queue (the one marked with
// `tag`): true there. Elsewhere builds with queue checks (the ci, fuzz and
// tsan presets) abort; other builds log the place and return false, so the
// caller refuses the operation instead of touching state off its queue.
bool CVXCheckOnQueue(const void* tag, const char* where);
#define CVX_STRINGIFY_(x) #x
#define CVX_STRINGIFY(x) CVX_STRINGIFY_(x)
#define CVX_ASSERT_ON_QUEUE(tag) CVXCheckOnQueue((tag), __FILE__ ":" CVX_STRINGIFY(__LINE__))

// True for a block running on the main queue.
bool CVXIsOnMainQueue();

// For operations that wait for the network: true (and the operation must
// refuse) when called on the main queue, which draws the screens and must
// never wait for a server. Builds with queue checks abort there; others log.
bool CVXRefuseOnMainQueue(const char* operation);

// Around a blocking wait: on the main queue, a wait longer than
// kCVXMainQueueWaitLimit is logged, and in builds with queue checks aborts.
inline constexpr std::chrono::milliseconds kCVXMainQueueWaitLimit{100};
class CVXMainQueueWaitWatch {
public:
    explicit CVXMainQueueWaitWatch(const char* what);
    ~CVXMainQueueWaitWatch();
    CVXMainQueueWaitWatch(const CVXMainQueueWaitWatch&) = delete;
    CVXMainQueueWaitWatch& operator=(const CVXMainQueueWaitWatch&) = delete;

private:
    const char* what_;
    bool onMain_;
    std::chrono::steady_clock::time_point start_;
};
