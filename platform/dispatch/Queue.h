// Dispatch queues in place of libdispatch: serial queues that share one
// elastic worker pool, the global concurrent queue and the main queue, which
// runs only where a run loop drains it (see RunLoop.h).
// Queues are shared (QueuePtr); a block holds its queue alive while it waits.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"

namespace platform::dispatch {

using Block = std::function<void()>;
class Queue;
using QueuePtr = std::shared_ptr<Queue>;

class Queue : public std::enable_shared_from_this<Queue> {
public:
    enum class Kind { Serial, Concurrent, Main };

    // A serial queue runs its blocks one at a time, in submission order.
    static QueuePtr createSerial(std::string label);

    virtual ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }

    // Submits the block and returns at once.
    void async(Block block);
    // Runs the block on the queue and returns after it ran. A block already
    // running on this queue (or a concurrent queue) runs it inline; so does
    // an idle serial queue, on the calling thread, holding the queue meanwhile.
    void sync(const Block& block);
    // Submits the block once `delay` has passed on the current clock.
    void after(Duration delay, Block block);
    // Submits the block once the time `due` answers has come. `due` is asked
    // again on the clock's thread whenever its last answer passes, so a
    // deadline that keeps moving later (a pause that a burst keeps
    // extending) costs no trip through this queue. It must be cheap and
    // safe to call from any thread.
    void afterDeadline(std::function<SteadyTime()> due, Block block);

    // Queue-specific entries, looked up from blocks running on the queue.
    void setSpecific(const void* key, void* value);
    void* getSpecific(const void* key) const;

    // The entry for `key` of the queue the calling block runs on, or null.
    static void* currentSpecific(const void* key);
    // The queue the calling block runs on, or null outside any queue.
    static Queue* current();

protected:
    Queue(std::string label, Kind kind);

private:
    friend class QueueAccess;
    bool p_runInlineIfIdle(const Block& block);
    struct Impl;
    std::string label_;
    Kind kind_;
    std::unique_ptr<Impl> impl_;
};

// The main queue: drained by the run loop of the application or of a test.
QueuePtr mainQueue();
// The global concurrent queue of default priority.
QueuePtr globalQueue();

}  // namespace platform::dispatch
