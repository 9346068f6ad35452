#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/CVXDispatch.h"

// One identifier's pending work in a merged task queue.
class CVXTaskQueueItem : public std::enable_shared_from_this<CVXTaskQueueItem> {
public:
    CVXTaskQueueItem(CVXQueue queue, double delayTime);
    ~CVXTaskQueueItem();

    // Starts a run: the task taken now runs `delayTime` seconds later unless a
    // later start (or a cancel) comes first.
    void execute();
    // Keeps every pending run from calling the task; tells the completion
    // handler (false) when a run was pending.
    void cancel();
    void setOnExecutedBlock(std::function<void()> block);

    std::function<void()> taskBlock() const;
    void setTaskBlock(std::function<void()> block);
    std::function<void(bool)> callbackBlock() const;
    void setCallbackBlock(std::function<void(bool)> block);

private:
    friend class CVXMergedTaskQueue;
    friend class CVXTaskExecuteCallback;
    std::atomic<int32_t> requestCount{0};
    // Submissions handed out whose start has not come yet; while any is out
    // the item stays in its queue's map, so a late start is never lost.
    std::atomic<int32_t> unstarted{0};
    std::function<void()> onExecutedCallback;
    CVXQueue queueItemDispatchQueue;
    double delayTime;
    mutable std::mutex blocksMutex_;
    std::function<void()> taskBlock_;
    std::function<void(bool)> callbackBlock_;
};

// The handle a submitter gets: set the completion handler, then start.
class CVXTaskExecuteCallback : public std::enable_shared_from_this<CVXTaskExecuteCallback> {
public:
    explicit CVXTaskExecuteCallback(const std::shared_ptr<CVXTaskQueueItem>& queueItem);
    ~CVXTaskExecuteCallback();

    using HandlerSetter =
        std::function<std::shared_ptr<CVXTaskExecuteCallback>(std::function<void(bool)>)>;
    // A function that stores the completion handler and returns this handle.
    HandlerSetter setCompletedHandler();
    // A function that starts the run (once; further calls start nothing).
    std::function<void()> startExecute();

private:
    void release();
    std::weak_ptr<CVXTaskQueueItem> queueItem;
    HandlerSetter completedHandlerSetter;
    std::atomic<bool> started_{false};
};

// Coalesces bursts of work per identifier: of the tasks started under one
// identifier within `delayTime` of each other only the last runs, `delayTime`
// after it was started.
class CVXMergedTaskQueue : public std::enable_shared_from_this<CVXMergedTaskQueue> {
public:
    // Merged queues are always shared: their scheduled work refers back to them.
    static std::shared_ptr<CVXMergedTaskQueue> create(double delayTime = 0);

    struct Passkey {
    private:
        friend class CVXMergedTaskQueue;
        friend class CVXTaskExecuteCallback;
        Passkey() = default;
    };
    CVXMergedTaskQueue(Passkey, double delayTime);

    // Tasks of an identifier run on the queue given at its first submission
    // (the main queue when none). Returns no handle, and records nothing, when
    // the identifier or the task is missing.
    std::shared_ptr<CVXTaskExecuteCallback> submitTaskWithId(const std::string& identifier,
                                                             CVXQueue queue,
                                                             std::function<void()> block);
    void cancelAllTasks();

private:
    void p_executed(const std::string& identifier, const std::shared_ptr<CVXTaskQueueItem>& item);

    std::map<std::string, std::shared_ptr<CVXTaskQueueItem>> tasks;
    double delayTime;
    const void* queueTag = &queueTag;
    CVXQueue taskQueue;
};
