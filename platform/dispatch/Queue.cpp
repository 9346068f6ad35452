#include "platform/dispatch/Queue.h"

#include "platform/dispatch/IdleRun.h"
#include "platform/dispatch/SpinWindow.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/log/Log.h"

namespace platform::dispatch {

namespace {

thread_local Queue* tlsCurrentQueue = nullptr;

class CurrentQueueScope {
public:
    explicit CurrentQueueScope(Queue* q) : previous_(tlsCurrentQueue) { tlsCurrentQueue = q; }
    ~CurrentQueueScope() { tlsCurrentQueue = previous_; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    Queue* previous_;
};

// A block must not take the worker down with it: report and go on.
void runGuarded(const Block& block, const std::string& label) {
    try {
        block();
    } catch (const std::exception& e) {
        platform::log::error(platform::log::Platform,
                             "block on queue " + label + " threw: " + e.what());
    } catch (...) {
        platform::log::error(platform::log::Platform,
                             "block on queue " + label + " threw an unknown exception");
    }
}

// A short critical section guard that spins instead of sleeping: the pool's
// work list is held for a few instructions, and a futex round trip per hand-off
// would cost more than the work itself.
class SpinLock {
public:
    void lock() {
        for (;;) {
            if (!flag_.exchange(true, std::memory_order_acquire)) {
                return;
            }
            while (flag_.load(std::memory_order_relaxed)) {
                __builtin_ia32_pause();
            }
        }
    }
    void unlock() { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

// The kernel's futex, for the two waits that hand-offs cost most: a worker
// idle until the next block, and the main thread idle until the next block
// for it. The standard semaphore and condition variable spin, yield their
// processor or take a lock around the wait, each a system call or a lock
// that the waking thread contends for; on a virtual machine those cost more
// than the wait they spare.
void futexWake(uint32_t* word, int count) {
    ::syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Sleeps while `*word` holds `expected`, for at most `limit` (none: no
// limit). It may return early; callers look again.
void futexWait(uint32_t* word, uint32_t expected, std::optional<std::chrono::nanoseconds> limit) {
    timespec wait{};
    if (limit) {
        auto left = std::max(*limit, std::chrono::nanoseconds::zero());
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        wait = {static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
    }
    ::syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, limit ? &wait : nullptr, nullptr, 0);
}

// A wake-up for one sleeping thread: one permit.
class WakeUp {
public:
    void give() {
        if (std::atomic_ref<uint32_t>(permit_).exchange(1, std::memory_order_release) == 0) {
            futexWake(&permit_, 1);
        }
    }
    // Takes the permit; false when none came within `limit`.
    bool takeWithin(std::chrono::nanoseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (std::atomic_ref<uint32_t>(permit_).exchange(0, std::memory_order_acquire) == 1) {
                return true;
            }
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds::zero()) {
                return false;
            }
            futexWait(&permit_, 0, left);
        }
    }
    void take() {
        while (!takeWithin(std::chrono::hours(1))) {
        }
    }

private:
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t permit_ = 0;
};

// A worker's piece of work: a serial queue to drain, or one block of a
// concurrent queue. A drain needs no closure of its own: one allocation
// less per hand-off, freed on another thread than the one that made it.
struct PoolWork {
    QueuePtr queue;
    Block block;  // none: drain `queue`
};
void runPoolWork(PoolWork& work);

// Elastic worker pool: as many threads as cores for ordinary work; when
// every thread is busy and work waits with no progress (blocks that block,
// such as a request waiting for its reply), a watchdog adds threads. Threads
// beyond the core count leave after a while idle.
class Pool {
public:
    static Pool& instance() {
        // Never destroyed: worker threads may still run during static destruction.
        static Pool* pool = new Pool();
        return *pool;
    }

    void submit(PoolWork work) {
        bool spawn = false;
        bool wakeSleeper = false;
        bool wakeWatchdog = false;
        {
            std::lock_guard lock(workLock_);
            work_.push_back(std::move(work));
            pending_.store(work_.size());
            size_t idle = idle_.load();
            if (work_.size() > idle && threads_ < coreThreads_) {
                ++threads_;
                spawn = true;
            } else {
                // Spinning threads take the work themselves; wake a sleeper
                // only when there is more work than spinners.
                size_t sleepers = sleepers_.load();
                wakeSleeper = sleepers > 0 && work_.size() + sleepers > idle;
            }
            wakeWatchdog = idle == 0;
        }
        measureIdleSpell();
        if (spawn) {
            startWorker();
        }
        if (wakeSleeper) {
            wakeOne();
        }
        if (wakeWatchdog) {
            wakeWatchdogThread();
        }
    }

private:
    static constexpr size_t kMaxThreads = 1024;
    static constexpr auto kStallCheck = std::chrono::milliseconds(2);
    static constexpr auto kIdleExit = std::chrono::seconds(10);

    Pool() : coreThreads_(std::max<size_t>(4, std::thread::hardware_concurrency())) {
        std::thread([this] {
            pthread_setname_np(pthread_self(), "cvx.watchdog");
            watchdogLoop();
        }).detach();
    }

    void wakeWatchdogThread() {
        std::lock_guard lock(watchdogMutex_);
        if (!watchdogAwake_) {
            watchdogAwake_ = true;
            watchdogCv_.notify_one();
        }
    }

    void watchdogLoop() {
        uint64_t lastCompleted = completed_.load();
        std::unique_lock lock(watchdogMutex_);
        for (;;) {
            if (pending_.load() == 0) {
                watchdogAwake_ = false;
                watchdogCv_.wait(lock, [this] { return watchdogAwake_; });
                lastCompleted = completed_.load();
                continue;
            }
            watchdogCv_.wait_for(lock, kStallCheck);
            size_t add = 0;
            {
                std::lock_guard wl(workLock_);
                if (!work_.empty() && idle_.load() == 0 && completed_.load() == lastCompleted) {
                    add = std::min<size_t>({work_.size(), 16, kMaxThreads - threads_});
                    threads_ += add;
                }
            }
            for (size_t i = 0; i < add; ++i) {
                startWorker();
            }
            lastCompleted = completed_.load();
        }
    }

    void startWorker() {
        std::thread([this] {
            // Named for whoever looks at the process's threads.
            pthread_setname_np(pthread_self(), "cvx.pool");
            workerLoop();
        }).detach();
    }

    // Takes the next block, or nothing when the list is empty.
    bool take(PoolWork& work) {
        bool wakeWatchdog = false;
        {
            std::lock_guard lock(workLock_);
            if (work_.empty()) {
                return false;
            }
            work = std::move(work_.front());
            work_.pop_front();
            pending_.store(work_.size());
            wakeWatchdog = !work_.empty() && idle_.load() == 0;
        }
        if (wakeWatchdog) {
            wakeWatchdogThread();
        }
        return true;
    }

    void workerLoop() {
        PoolWork work;
        for (;;) {
            if (take(work)) {
                runPoolWork(work);
                work = {};  // release the queue and captures before waiting again
                completed_.fetch_add(1);
                continue;
            }
            idle_.fetch_add(1);
            bool gotWork = waitForWork();
            idle_.fetch_sub(1);
            if (!gotWork) {
                std::lock_guard lock(workLock_);
                if (work_.empty() && threads_ > coreThreads_) {
                    --threads_;
                    return;
                }
            }
        }
    }

    // One idle thread at a time spins, the one idle the shortest time: it
    // takes the next block without a wake-up, and more spinners would only
    // burn cores that the threads with work (and the processes beside us)
    // need. How long it spins is learned from how soon work follows a thread
    // going idle (measured in submit()).
    bool waitForWork() {
        uint64_t turn = spinTurn_.fetch_add(1) + 1;
        auto start = std::chrono::steady_clock::now();
        idleSince_.store(start.time_since_epoch().count());
        auto until = start + spin_.current();
        for (int i = 0;; ++i) {
            if (pending_.load(std::memory_order_relaxed) > 0) {
                return true;
            }
            if ((i & 63) == 63) {
                if (spinTurn_.load(std::memory_order_relaxed) != turn ||
                    std::chrono::steady_clock::now() >= until) {
                    break;
                }
            }
            __builtin_ia32_pause();
        }
        return sleepForWork();
    }

    void measureIdleSpell() {
        // A plain read first: most submits find it measured already, and an
        // exchange on every submit would bounce the cache line between cores.
        if (idleSince_.load(std::memory_order_relaxed) == 0) {
            return;
        }
        auto since = idleSince_.exchange(0);
        if (since != 0) {
            auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            spin_.spellEnded(SpinWindow::Duration(now - since));
        }
    }

    // A sleeping worker waits on a wake-up of its own. The sleepers form
    // a stack: the one that went to sleep last is woken first, as its
    // processor is the likeliest still to be awake and its caches warm, and
    // a worker taken off the stack no longer counts as a sleeper, so a
    // second hand-off wakes a second worker instead of the same one again.
    struct Sleeper {
        WakeUp wake;
        bool woken = false;  // under sleepMutex_
    };

    bool sleepForWork() {
        thread_local Sleeper self;
        {
            std::lock_guard lock(sleepMutex_);
            sleepers_.fetch_add(1);
            // After counting itself: a submit that read the count before
            // stored pending_ before, and is seen here.
            if (pending_.load() > 0) {
                sleepers_.fetch_sub(1);
                return true;
            }
            self.woken = false;
            sleeping_.push_back(&self);
        }
        bool woke = self.wake.takeWithin(kIdleExit);
        if (!woke) {
            bool taken = false;
            {
                std::lock_guard lock(sleepMutex_);
                taken = self.woken;
                if (!taken) {
                    sleeping_.erase(std::find(sleeping_.begin(), sleeping_.end(), &self));
                    sleepers_.fetch_sub(1);
                }
            }
            if (taken) {
                // Woken as the wait ran out: the permit is on its way, and
                // must not be left for the next sleep.
                self.wake.take();
                woke = true;
            }
        }
        return woke || pending_.load() > 0;
    }

    void wakeOne() {
        Sleeper* sleeper = nullptr;
        {
            std::lock_guard lock(sleepMutex_);
            if (sleeping_.empty()) {
                return;
            }
            sleeper = sleeping_.back();
            sleeping_.pop_back();
            sleeper->woken = true;
            sleepers_.fetch_sub(1);
        }
        sleeper->wake.give();
    }

    SpinLock workLock_;
    std::deque<PoolWork> work_;
    const size_t coreThreads_;
    size_t threads_ = 0;
    std::atomic<size_t> pending_{0};
    std::atomic<size_t> idle_{0};        // threads spinning or sleeping for work
    std::atomic<size_t> sleepers_{0};    // of which sleeping on sleepCv_
    std::atomic<uint64_t> spinTurn_{0};  // the latest idle thread's turn spins
    std::atomic<std::chrono::steady_clock::rep> idleSince_{0};  // 0: measured already
    // Hand-offs that follow each other within a short spell are caught by
    // spinning; longer ones only while a reply is due (see SpinWindow).
    SpinWindow spin_{SpinWindow::Duration::zero(), std::chrono::microseconds(20),
                     std::chrono::microseconds(400)};
    std::atomic<uint64_t> completed_{0};

    std::mutex sleepMutex_;
    std::vector<Sleeper*> sleeping_;  // under sleepMutex_

    std::mutex watchdogMutex_;
    std::condition_variable watchdogCv_;
    bool watchdogAwake_ = false;
};

// The main run loop's wake-up: a counter that every hand-off to an idle main
// queue moves on, on which the main thread sleeps when it has nothing to do.
// Only a hand-off that finds it asleep makes the system call that wakes it.
struct MainLoopSignal {
    static MainLoopSignal& instance() {
        static MainLoopSignal* s = new MainLoopSignal();
        return *s;
    }
    uint32_t generation() { return std::atomic_ref<uint32_t>(generation_).load(); }
    void notify() {
        // Both sequentially consistent, as in waitPast: either the sleeper
        // sees the new count, or this sees the sleeper.
        std::atomic_ref<uint32_t>(generation_).fetch_add(1);
        if (sleepers_.load() > 0) {
            futexWake(&generation_, INT_MAX);
        }
        if (hasWake_.load(std::memory_order_acquire)) {
            std::shared_ptr<const std::function<void()>> hook;
            {
                std::lock_guard lock(wakeMutex_);
                hook = wake_;
            }
            if (hook) {
                (*hook)();
            }
        }
    }
    // Sleeps until the count moves on from `seen`, or `limit` passes.
    void waitPast(uint32_t seen, std::optional<std::chrono::nanoseconds> limit) {
        sleepers_.fetch_add(1);
        if (generation() == seen) {
            futexWait(&generation_, seen, limit);
        }
        sleepers_.fetch_sub(1);
    }
    void setWake(std::function<void()> wake) {
        std::lock_guard lock(wakeMutex_);
        wake_ = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
        hasWake_.store(wake_ != nullptr, std::memory_order_release);
    }
    std::atomic<bool> stop{false};

private:
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t generation_ = 0;
    std::atomic<int> sleepers_{0};
    std::atomic<bool> hasWake_{false};
    std::mutex wakeMutex_;
    std::shared_ptr<const std::function<void()>> wake_;  // under wakeMutex_
};

}  // namespace

struct Queue::Impl {
    mutable std::mutex mutex;
    std::deque<Block> blocks;
    bool scheduled = false;
    // Specifics are read on every nested call and set a few times in a
    // queue's life: readers take the published table without the lock; a
    // change publishes a new table, and the old ones stay until the queue
    // goes, since a reader may still hold one.
    using Specifics = std::vector<std::pair<const void*, void*>>;
    std::atomic<const Specifics*> specifics{nullptr};
    std::vector<std::unique_ptr<const Specifics>> specificTables;  // under mutex
};

class QueueAccess {
public:
    // Runs queued blocks; a serial queue yields the worker after a batch so
    // that one busy queue cannot hold a pool thread forever.
    static void drain(const QueuePtr& q, size_t maxBlocks) {
        CurrentQueueScope scope(q.get());
        for (size_t n = 0;; ++n) {
            Block block;
            {
                std::lock_guard lock(q->impl_->mutex);
                if (q->impl_->blocks.empty()) {
                    q->impl_->scheduled = false;
                    return;
                }
                if (n == maxBlocks) {
                    break;  // stays scheduled; resubmitted below
                }
                block = std::move(q->impl_->blocks.front());
                q->impl_->blocks.pop_front();
            }
            runGuarded(block, q->label_);
        }
        scheduleDrain(q);
    }

    static void scheduleDrain(const QueuePtr& q) {
        if (q->kind_ == Queue::Kind::Main) {
            MainLoopSignal::instance().notify();
        } else {
            Pool::instance().submit({q, nullptr});
        }
    }

    static void enqueue(const QueuePtr& q, Block block) {
        if (q->kind_ == Queue::Kind::Concurrent) {
            Pool::instance().submit({q, std::move(block)});
            return;
        }
        bool needSchedule = false;
        {
            std::lock_guard lock(q->impl_->mutex);
            q->impl_->blocks.push_back(std::move(block));
            if (!q->impl_->scheduled) {
                q->impl_->scheduled = true;
                needSchedule = true;
            }
        }
        // A queue already scheduled is drained to its end, this block
        // included: the main loop was woken when it was scheduled.
        if (needSchedule) {
            scheduleDrain(q);
        }
    }

    static void run(PoolWork& work) {
        if (!work.block) {
            drain(work.queue, 256);
            return;
        }
        CurrentQueueScope scope(work.queue.get());
        runGuarded(work.block, work.queue->label_);
    }

    static bool runIfIdle(Queue& q, const Block& block) {
        return q.kind_ == Queue::Kind::Serial && block && q.p_runInlineIfIdle(block);
    }

    // Main queue: run whatever is queued now; returns whether anything ran.
    static bool drainMainOnce() {
        QueuePtr q = mainQueue();
        bool ran = false;
        CurrentQueueScope scope(q.get());
        for (;;) {
            Block block;
            {
                std::lock_guard lock(q->impl_->mutex);
                if (q->impl_->blocks.empty()) {
                    q->impl_->scheduled = false;
                    return ran;
                }
                block = std::move(q->impl_->blocks.front());
                q->impl_->blocks.pop_front();
            }
            runGuarded(block, q->label_);
            ran = true;
        }
    }
};

namespace {
void runPoolWork(PoolWork& work) {
    QueueAccess::run(work);
}
}  // namespace

Queue::Queue(std::string label, Kind kind)
    : label_(std::move(label)), kind_(kind), impl_(std::make_unique<Impl>()) {}

Queue::~Queue() = default;

QueuePtr Queue::createSerial(std::string label) {
    return QueuePtr(new Queue(std::move(label), Kind::Serial));
}

void Queue::async(Block block) {
    if (!block) {
        return;
    }
    QueueAccess::enqueue(shared_from_this(), std::move(block));
}

void Queue::sync(const Block& block) {
    if (!block) {
        return;
    }
    if (kind_ == Kind::Concurrent || tlsCurrentQueue == this) {
        CurrentQueueScope scope(this);
        runGuarded(block, label_);
        return;
    }
    if (kind_ == Kind::Serial && p_runInlineIfIdle(block)) {
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    QueueAccess::enqueue(shared_from_this(), [&] {
        runGuarded(block, label_);
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

// An idle serial queue is taken by the calling thread for the block, as a
// worker would take it: nothing queued before is skipped, blocks submitted
// meanwhile wait behind it, and the caller is spared two thread switches.
bool Queue::p_runInlineIfIdle(const Block& block) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->scheduled) {
            return false;  // running or with blocks waiting: the block queues behind them
        }
        impl_->scheduled = true;
    }
    {
        CurrentQueueScope scope(this);
        runGuarded(block, label_);
    }
    bool more = false;
    {
        std::lock_guard lock(impl_->mutex);
        more = !impl_->blocks.empty();
        impl_->scheduled = more;
    }
    if (more) {
        QueueAccess::scheduleDrain(shared_from_this());
    }
    return true;
}

bool runIfIdle(Queue& queue, const Block& block) {
    return QueueAccess::runIfIdle(queue, block);
}

void Queue::after(Duration delay, Block block) {
    if (!block) {
        return;
    }
    detail::scheduleAfter(
        delay, Duration::zero(),
        [queue = shared_from_this(), block = std::move(block)] { queue->async(block); });
}

namespace {
// A delayed block whose deadline may move: judged on the clock's thread,
// handed to its queue only once the deadline holds.
struct MovingDeadline : std::enable_shared_from_this<MovingDeadline> {
    QueuePtr queue;
    std::function<SteadyTime()> due;
    Block block;

    void arm(SteadyTime at) {
        detail::scheduleAfter(at - clock()->now(), Duration::zero(),
                              [self = shared_from_this()] { self->check(); });
    }
    void check() {
        SteadyTime at = due();
        if (at > clock()->now()) {
            arm(at);
            return;
        }
        queue->async(std::move(block));
    }
};
}  // namespace

void Queue::afterDeadline(std::function<SteadyTime()> due, Block block) {
    if (!block || !due) {
        return;
    }
    auto deadline = std::make_shared<MovingDeadline>();
    deadline->queue = shared_from_this();
    deadline->due = std::move(due);
    deadline->block = std::move(block);
    deadline->arm(deadline->due());
}

void Queue::setSpecific(const void* key, void* value) {
    std::lock_guard lock(impl_->mutex);
    const Impl::Specifics* current = impl_->specifics.load(std::memory_order_relaxed);
    auto next = std::make_unique<Impl::Specifics>(current ? *current : Impl::Specifics());
    auto it =
        std::find_if(next->begin(), next->end(), [key](const auto& e) { return e.first == key; });
    if (it != next->end()) {
        if (value) {
            it->second = value;
        } else {
            next->erase(it);
        }
    } else if (value) {
        next->emplace_back(key, value);
    }
    impl_->specifics.store(next.get(), std::memory_order_release);
    impl_->specificTables.push_back(std::move(next));
}

void* Queue::getSpecific(const void* key) const {
    const Impl::Specifics* table = impl_->specifics.load(std::memory_order_acquire);
    if (table) {
        for (const auto& [k, v] : *table) {
            if (k == key) {
                return v;
            }
        }
    }
    return nullptr;
}

void* Queue::currentSpecific(const void* key) {
    Queue* q = tlsCurrentQueue;
    return q ? q->getSpecific(key) : nullptr;
}

Queue* Queue::current() {
    return tlsCurrentQueue;
}

namespace {
class SpecialQueue : public Queue {
public:
    SpecialQueue(std::string label, Kind kind) : Queue(std::move(label), kind) {}
};
}  // namespace

QueuePtr mainQueue() {
    static QueuePtr* q =
        new QueuePtr(std::make_shared<SpecialQueue>("com.apple.main-thread", Queue::Kind::Main));
    return *q;
}

QueuePtr globalQueue() {
    static QueuePtr* q = new QueuePtr(
        std::make_shared<SpecialQueue>("com.apple.root.default-qos", Queue::Kind::Concurrent));
    return *q;
}

void drainMainQueue() {
    QueueAccess::drainMainOnce();
}

bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto& signal = MainLoopSignal::instance();
    for (;;) {
        uint32_t seen = signal.generation();
        QueueAccess::drainMainOnce();
        if (done && done()) {
            return true;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // Conditions may change on other queues without any main-queue work,
        // so wake at least every few milliseconds to check again.
        signal.waitPast(
            seen, std::min<std::chrono::nanoseconds>(deadline - now, std::chrono::milliseconds(2)));
    }
}

void runMainLoop() {
    auto& signal = MainLoopSignal::instance();
    for (;;) {
        uint32_t seen = signal.generation();
        if (signal.stop.exchange(false)) {
            return;
        }
        QueueAccess::drainMainOnce();
        signal.waitPast(seen, std::nullopt);
    }
}

void setMainQueueWakeHandler(std::function<void()> wake) {
    MainLoopSignal::instance().setWake(std::move(wake));
}

void stopMainLoop() {
    auto& signal = MainLoopSignal::instance();
    signal.stop = true;
    signal.notify();
}

}  // namespace platform::dispatch
