/*
 * Repeats a block on a queue: each tick from the clock only posts a closure there, so the block
 * never runs on the clock's side. Ticks and posted closures hold copies of the queue, the block
 * and the shared flag, not the Timer.
 */
#include "platform/dispatch/Timer.h"

#include <algorithm>

namespace platform::dispatch {

// An interval below 1 ms, zero or negative included, becomes 1 ms.
Timer::Timer(QueuePtr queue, Duration interval, Block block)
    : queue_(std::move(queue)),
      interval_(std::max(interval, Duration(std::chrono::milliseconds(1)))),
      block_(std::move(block)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

std::shared_ptr<Timer> Timer::create(QueuePtr queue, Duration interval, Block block) {
    return std::shared_ptr<Timer>(new Timer(std::move(queue), interval, std::move(block)));
}

Timer::~Timer() {
    cancel();
}

void Timer::start() {
    // Only the first start() schedules; nothing clears the flag, so cancelling is final.
    if (started_.exchange(true) || *cancelled_) {
        return;
    }
    // The block checks the flag too: a fire already queued when the timer is
    // cancelled must not run.
    auto cancelled = cancelled_;
    detail::scheduleAfter(
        interval_, interval_,
        [queue = queue_, cancelled, block = block_] {
            queue->async([cancelled, block] {
                if (!*cancelled) {
                    block();
                }
            });
        },
        cancelled_);
}

void Timer::cancel() {
    *cancelled_ = true;
}

bool Timer::isRunning() const {
    return started_ && !*cancelled_;
}

}  // namespace platform::dispatch
