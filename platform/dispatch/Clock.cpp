/*
 * Keeps all pending timers in one heap and fires those that fall due, from a detached thread under
 * a real clock or from the caller of VirtualClock::advance() under a virtual one. scheduleAfter()
 * adds entries, setClock() shifts them to another clock's time, and both ways of firing meet in
 * fireDue(). The scheduler's mutex guards the heap and the current clock, and is released before a
 * callback runs. A virtual clock's time has its own mutex, which may be taken while the
 * scheduler's is held, so never take them the other way round.
 */
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace platform::dispatch {

namespace {

struct TimerEntry {
    SteadyTime deadline;
    // Order of adding; breaks ties between equal deadlines.
    uint64_t seq;
    std::function<void()> fire;
    Duration interval;  // zero: fires once
    // Shared with whoever may cancel; null when nobody can.
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// The standard heap functions keep the greatest element in front, so comparing by "later" puts the
// earliest deadline there. With equal deadlines, seq 3 fires before seq 5.
struct EntryLater {
    bool operator()(const TimerEntry& a, const TimerEntry& b) const {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.seq > b.seq;
    }
};

// Keeps every pending delayed block in deadline order. With the real clock
// one thread sleeps until the earliest deadline; a virtual clock fires them
// from advance().
class TimerScheduler {
public:
    static TimerScheduler& instance() {
        static TimerScheduler* s = new TimerScheduler();  // outlives static destruction
        return *s;
    }

    std::shared_ptr<Clock> clock() {
        std::lock_guard lock(mutex_);
        return clock_;
    }

    void setClock(std::shared_ptr<Clock> next) {
        if (!next) {
            next = std::make_shared<RealClock>();
        }
        {
            std::lock_guard lock(mutex_);
            SteadyTime oldNow = clock_->now();
            SteadyTime newNow = next->now();
            for (auto& e : heap_) {
                // Keeps the remaining wait: an entry due at 50 on a clock reading 30 becomes due
                // at 120 on one reading 100.
                e.deadline = newNow + (e.deadline - oldNow);
            }
            std::make_heap(heap_.begin(), heap_.end(), EntryLater{});
            clock_ = std::move(next);
        }
        // The timer thread may be waiting without limit under a virtual clock, or until a deadline
        // of the old clock, and must look again.
        cv_.notify_all();
    }

    void add(Duration delay, std::function<void()> fire, Duration interval,
             std::shared_ptr<std::atomic<bool>> cancelled) {
        bool earliest;
        {
            std::lock_guard lock(mutex_);
            uint64_t seq = nextSeq_++;
            // A negative delay counts as zero: due at once.
            heap_.push_back(TimerEntry{clock_->now() + std::max(delay, Duration::zero()), seq,
                                       std::move(fire), interval, std::move(cancelled)});
            std::push_heap(heap_.begin(), heap_.end(), EntryLater{});
            earliest = heap_.front().seq == seq;
        }
        // The timer thread sleeps until the earliest deadline: only a new
        // earliest one changes that (a message's time-out, added per message,
        // seldom does, and a wake-up each would cost a thread switch).
        if (earliest) {
            cv_.notify_all();
        }
    }

    // Fires, in deadline order, every entry due at `until`; `onEach` sees the
    // deadline of each entry before it fires (a virtual clock moves to it).
    template <class OnEach>
    void fireDue(SteadyTime until, OnEach onEach) {
        // The lock is taken afresh for each entry, so a timer added by a callback fires in this
        // same call if it is due by `until`.
        for (;;) {
            TimerEntry entry;
            {
                std::lock_guard lock(mutex_);
                if (heap_.empty() || heap_.front().deadline > until) {
                    return;
                }
                std::pop_heap(heap_.begin(), heap_.end(), EntryLater{});
                entry = std::move(heap_.back());
                heap_.pop_back();
                // Cancelled entries stay in the heap until their turn and are dropped here. A
                // repeating one is not pushed again, which ends the series.
                if (entry.cancelled && *entry.cancelled) {
                    continue;
                }
                if (entry.interval > Duration::zero()) {
                    // A copy, since `entry` still has to fire below. The next deadline counts from
                    // the last deadline, not from now, so repeats do not drift and missed ones are
                    // made up: first due at 10 with an interval of 10, reaching 35 fires for 10,
                    // 20 and 30.
                    TimerEntry again = entry;
                    again.deadline += entry.interval;
                    again.seq = nextSeq_++;
                    heap_.push_back(std::move(again));
                    std::push_heap(heap_.begin(), heap_.end(), EntryLater{});
                }
            }
            onEach(entry.deadline);
            // Called without the lock, so the callback may schedule timers itself.
            entry.fire();
        }
    }

private:
    TimerScheduler() : clock_(std::make_shared<RealClock>()) {
        std::thread([this] {
            pthread_setname_np(pthread_self(), "cvx.timer");
            run();
        }).detach();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A virtual clock's deadlines mean nothing to a real sleep, so the thread waits for
            // add() or setClock() to wake it.
            if (heap_.empty() || clock_->isVirtual()) {
                cv_.wait(lock);
                continue;
            }
            // Copied out of the heap because wait_until() releases the lock and keeps a reference
            // to the deadline, while add() may reallocate the vector.
            SteadyTime deadline = heap_.front().deadline;
            if (clock_->now() < deadline) {
                cv_.wait_until(lock, deadline);
                continue;
            }
            // fireDue() locks the same mutex itself and would deadlock if it were still held.
            lock.unlock();
            fireDue(std::chrono::steady_clock::now(), [](SteadyTime) {});
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::shared_ptr<Clock> clock_;
    std::vector<TimerEntry> heap_;
    uint64_t nextSeq_ = 0;
};

}  // namespace

struct VirtualClock::State {
    std::mutex mutex;
    SteadyTime now = std::chrono::steady_clock::now();
    SystemTime systemStart;
    SteadyTime steadyStart;
};

VirtualClock::VirtualClock(SystemTime start) : state_(std::make_shared<State>()) {
    state_->systemStart = start;
    state_->steadyStart = state_->now;
}

SteadyTime VirtualClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

SystemTime VirtualClock::systemNow() const {
    std::lock_guard lock(state_->mutex);
    // Wall time moves in step with steady time: a clock started at 12:00:00 and advanced by 90 s
    // reads 12:01:30.
    return state_->systemStart +
           std::chrono::duration_cast<SystemTime::duration>(state_->now - state_->steadyStart);
}

void VirtualClock::advance(Duration d) {
    SteadyTime target;
    {
        std::lock_guard lock(state_->mutex);
        target = state_->now + d;
    }
    auto& scheduler = TimerScheduler::instance();
    // Only the clock in use fires timers; any other just moves its own time.
    bool current = scheduler.clock().get() == this;
    if (current) {
        scheduler.fireDue(target, [this](SteadyTime deadline) {
            std::lock_guard lock(state_->mutex);
            // The clock stands at each deadline while its entry fires, so new delays count from
            // there: in an advance by 20, a timer due at 5 that adds a delay of 10 sees that one
            // fire at 15. Taking the maximum stops an overdue entry from turning time back.
            state_->now = std::max(state_->now, deadline);
        });
    }
    std::lock_guard lock(state_->mutex);
    // Covers the stretch after the last timer; a negative `d` leaves the time unchanged.
    state_->now = std::max(state_->now, target);
}

std::shared_ptr<Clock> clock() {
    return TimerScheduler::instance().clock();
}

void setClock(std::shared_ptr<Clock> c) {
    TimerScheduler::instance().setClock(std::move(c));
}

namespace detail {
// Queue::after() comes through here with a zero interval and a `fire` that merely submits its
// block to the queue.
void scheduleAfter(Duration delay, Duration interval, std::function<void()> fire,
                   std::shared_ptr<std::atomic<bool>> cancelled) {
    TimerScheduler::instance().add(delay, std::move(fire), interval, std::move(cancelled));
}
}  // namespace detail

}  // namespace platform::dispatch
