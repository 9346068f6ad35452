#pragma once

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
