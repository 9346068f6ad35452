/*
 * Delays and merges tasks by identifier: submitting stores a task in the identifier's item and
 * returns a handle, and starting the handle schedules a run. Each item counts its scheduled runs,
 * and a run that fires does the work only if it brings that count to zero. The item then reports
 * back, and the queue drops it unless a handle is still unstarted or another run is pending. The
 * map of items is touched only on taskQueue, while the counts are atomic because handles and runs
 * change them from other threads.
 */
#include "core/CVXMergedTaskQueue.h"

#include <chrono>

CVXTaskQueueItem::CVXTaskQueueItem(CVXQueue queue, double delay)
    : queueItemDispatchQueue(std::move(queue)), delayTime(delay) {}

CVXTaskQueueItem::~CVXTaskQueueItem() = default;

std::function<void()> CVXTaskQueueItem::taskBlock() const {
    std::lock_guard lock(blocksMutex_);
    return taskBlock_;
}

void CVXTaskQueueItem::setTaskBlock(std::function<void()> block) {
    std::lock_guard lock(blocksMutex_);
    taskBlock_ = std::move(block);
}

std::function<void(bool)> CVXTaskQueueItem::callbackBlock() const {
    std::lock_guard lock(blocksMutex_);
    return callbackBlock_;
}

void CVXTaskQueueItem::setCallbackBlock(std::function<void(bool)> block) {
    std::lock_guard lock(blocksMutex_);
    callbackBlock_ = std::move(block);
}

void CVXTaskQueueItem::setOnExecutedBlock(std::function<void()> block) {
    std::lock_guard lock(blocksMutex_);
    onExecutedCallback = std::move(block);
}

// With a delay of 0.5 s and starts at 0, 0.1 and 0.2 s the count reaches 3. The firings at 0.5 and
// 0.6 s lower it to 2 and 1 and return; the one at 0.7 s reaches 0 and runs the task it captured.
void CVXTaskQueueItem::execute() {
    requestCount.fetch_add(1);
    std::function<void()> task;
    std::function<void(bool)> callback;
    CVXQueue queue;
    {
        std::lock_guard lock(blocksMutex_);
        if (!queueItemDispatchQueue) {
            queueItemDispatchQueue = platform::dispatch::mainQueue();
        }
        queue = queueItemDispatchQueue;
        // Copied now, so a task or handler set later does not alter this run.
        task = taskBlock_;
        callback = callbackBlock_;
    }
    // A scheduled run does not keep its item alive; once the item is gone, the run does nothing.
    std::weak_ptr<CVXTaskQueueItem> weakItem = weak_from_this();
    auto delay = std::chrono::duration_cast<platform::dispatch::Duration>(
        std::chrono::duration<double>(delayTime));
    queue->after(delay, [weakItem, task, callback] {
        auto item = weakItem.lock();
        if (!item) {
            return;
        }
        if (item->requestCount.fetch_sub(1) - 1 > 0) {
            return;
        }
        if (task) {
            task();
        }
        if (callback) {
            callback(true);
        }
        // Comes after the task and its handler, so that the release check sees whatever they
        // submitted or started. The block is copied out and called without the lock.
        std::function<void()> onExecuted;
        {
            std::lock_guard lock(item->blocksMutex_);
            onExecuted = item->onExecutedCallback;
        }
        if (onExecuted) {
            onExecuted();
        }
    });
}

// Adds a count that no firing takes back, so pending runs can never reach zero: with two pending
// it becomes 3, and they leave 2 and then 1. The item cannot run again afterwards, which is why
// cancelAllTasks also removes it from the map.
void CVXTaskQueueItem::cancel() {
    if (requestCount.fetch_add(1) + 1 < 2) {
        return;
    }
    if (auto callback = callbackBlock()) {
        callback(false);
    }
}

CVXTaskExecuteCallback::CVXTaskExecuteCallback(const std::shared_ptr<CVXTaskQueueItem>& item)
    : queueItem(item) {
    item->unstarted.fetch_add(1);
}

CVXTaskExecuteCallback::~CVXTaskExecuteCallback() {
    release();
}

void CVXTaskExecuteCallback::release() {
    // The exchange lets the claim be given back just once, whether by the start or by the
    // destructor.
    if (started_.exchange(true)) {
        return;
    }
    if (auto item = queueItem.lock()) {
        item->unstarted.fetch_sub(1);
    }
}

CVXTaskExecuteCallback::HandlerSetter CVXTaskExecuteCallback::setCompletedHandler() {
    if (!completedHandlerSetter) {
        // The handle stores this function itself, so a strong capture would keep the handle alive
        // forever.
        std::weak_ptr<CVXTaskExecuteCallback> weakSelf = weak_from_this();
        completedHandlerSetter = [weakSelf](std::function<void(bool)> handler) {
            auto self = weakSelf.lock();
            if (self) {
                if (auto item = self->queueItem.lock()) {
                    item->setCallbackBlock(std::move(handler));
                }
            }
            return self;
        };
    }
    return completedHandlerSetter;
}

std::function<void()> CVXTaskExecuteCallback::startExecute() {
    // The caller must keep the handle until the returned function is called; with the handle gone
    // it starts nothing.
    std::weak_ptr<CVXTaskExecuteCallback> weakSelf = weak_from_this();
    return [weakSelf] {
        auto self = weakSelf.lock();
        if (!self || self->started_.load()) {
            return;
        }
        if (auto item = self->queueItem.lock()) {
            // Count the run before giving up the claim on the item, so that an
            // item whose last run just fired is not released under us.
            item->execute();
        }
        self->release();
    };
}

std::shared_ptr<CVXMergedTaskQueue> CVXMergedTaskQueue::create(double delay) {
    return std::make_shared<CVXMergedTaskQueue>(Passkey{}, delay);
}

// queueTag is declared before taskQueue, so it already holds its own address, unique to this
// object, when the queue is tagged with it.
CVXMergedTaskQueue::CVXMergedTaskQueue(Passkey, double delay)
    : delayTime(delay), taskQueue(CVXCreateTaggedQueue("queue.cvx.merged.task", queueTag)) {}

std::shared_ptr<CVXTaskExecuteCallback> CVXMergedTaskQueue::submitTaskWithId(
    const std::string& identifier, CVXQueue queue, std::function<void()> block) {
    if (identifier.empty() || !block) {
        return nullptr;
    }
    std::shared_ptr<CVXTaskExecuteCallback> handle;
    dispatchSyncOnQueue(taskQueue, queueTag, [&] {
        auto& item = tasks[identifier];
        if (!item) {
            // The queue matters only here; one passed with a later submission is ignored while the
            // item lives.
            item = std::make_shared<CVXTaskQueueItem>(std::move(queue), delayTime);
            std::weak_ptr<CVXMergedTaskQueue> weakSelf = weak_from_this();
            std::weak_ptr<CVXTaskQueueItem> weakItem = item;
            // The item owns this block, so capturing the item strongly would make a cycle.
            item->setOnExecutedBlock([weakSelf, weakItem, identifier] {
                auto self = weakSelf.lock();
                auto it = weakItem.lock();
                if (self && it) {
                    self->p_executed(identifier, it);
                }
            });
        }
        item->setTaskBlock(std::move(block));
        // Made inside the queue block, so the unstarted count is up before p_executed, which runs
        // on the same queue, can look at the item.
        handle = std::make_shared<CVXTaskExecuteCallback>(item);
    });
    return handle;
}

void CVXMergedTaskQueue::p_executed(const std::string& identifier,
                                    const std::shared_ptr<CVXTaskQueueItem>& item) {
    dispatchSyncOnQueue(taskQueue, queueTag, [&] {
        auto it = tasks.find(identifier);
        // After a cancel the identifier may already belong to a newer item, which an old run must
        // not remove.
        if (it == tasks.end() || it->second != item) {
            return;
        }
        // A submission handed out, or a run started, after this run fired keeps
        // the item: releasing it now would drop that work. Read the handed-out
        // count first: a start raises the run count before it lowers it.
        if (item->unstarted.load() > 0 || item->requestCount.load() > 0) {
            return;
        }
        tasks.erase(it);
    });
}

void CVXMergedTaskQueue::cancelAllTasks() {
    dispatchAsyncOnQueue(taskQueue, queueTag, [this, self = shared_from_this()] {
        // Completion handlers that hear false are called from this block, not on the item's own
        // queue.
        for (auto& [id, item] : tasks) {
            item->cancel();
        }
        tasks.clear();
    });
}
