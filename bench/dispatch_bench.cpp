/*
 * Times the dispatch queue and the event bus: posting to a serial queue and draining it, a
 * synchronous call made from the queue's own block, and one event reaching ten subscribers. The
 * publication is repeated on a minimal bus with its own thread pool, using the same event,
 * argument and counting handlers, so the two figures can be compared. Completion is seen either
 * through a final synchronous block on the serial queue or by spinning on an atomic counter that
 * the handlers raise.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CVXDispatch.h"
#include "core/CVXEventBus.h"

namespace {

// Posts 100,000 blocks to one serial queue and waits until all have run.
void BM_SerialQueuePostAndDrain(benchmark::State& state) {
    constexpr int kBlocks = 100000;
    auto q = platform::dispatch::Queue::createSerial("bench.serial");
    for (auto _ : state) {
        std::atomic<int> ran{0};
        for (int i = 0; i < kBlocks; ++i) {
            q->async([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        }
        // The queue is serial, so this empty block runs after all those posted before it. It must
        // stay: the blocks hold a reference to ran, which ends with the iteration.
        q->sync([] {});
        benchmark::DoNotOptimize(ran.load());
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_SerialQueuePostAndDrain)->Unit(benchmark::kMillisecond)->UseRealTime();

// dispatchSyncOnQueue from a block already on the queue: runs inline.
void BM_SyncInlineOnCurrentQueue(benchmark::State& state) {
    struct Owner {
        // The tag is its own address, hence unique to this owner. It is declared before queue
        // because queue's initializer uses it.
        const void* queueTag = &queueTag;
        CVXQueue queue = CVXCreateTaggedQueue("bench.inline", queueTag);
    } owner;
    // The whole loop runs inside one block, so every call below is made from the queue itself. A
    // call that waited for its turn instead would never return, as this block occupies the queue.
    owner.queue->sync([&] {
        int n = 0;
        for (auto _ : state) {
            dispatchSyncOnQueue(owner.queue, owner.queueTag, [&n] { ++n; });
        }
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(BM_SyncInlineOnCurrentQueue);

// One event to 10 subscribers, until all ten handlers have run.
void BM_PublishToTenSubscribers(benchmark::State& state) {
    auto bus = CVXEventBus::create();
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) {
        bus->subscribeEvent("bench.event",
                            [&](const std::string&, const CVXValue&) { ran.fetch_add(1); });
    }
    for (auto _ : state) {
        // Reset before publishing; a later reset could wipe out handlers that had already run, and
        // the wait for ten would never end.
        ran.store(0);
        bus->publishEvent("bench.event", CVXValue::map({{"type", "added"}}));
        // Spins rather than sleeps, so no wake-up delay enters the figure.
        while (ran.load() != 10) {
        }
    }
}
BENCHMARK(BM_PublishToTenSubscribers)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// The floor for the publication above: a bare bus (handlers by event name in
// a map, read under a lock) over a plain pool of as many threads as cores
// that wait on a condition variable, one task per subscriber.
class BarePool {
public:
    BarePool() {
        // hardware_concurrency() may return 0 when unknown; the pool then has four threads, its
        // minimum.
        unsigned n = std::max(4u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            threads_.emplace_back([this] { loop(); });
        }
    }
    ~BarePool() {
        {
            // Set under the lock so that a worker about to wait cannot miss it.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) {
            t.join();
        }
    }
    void submit(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
                // Empty here means stopping, so tasks still queued at shutdown are run before the
                // workers leave.
                if (tasks_.empty()) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Run outside the lock, so other workers can take tasks meanwhile.
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

class BareBus {
public:
    using Handler = std::function<void(const std::string&, const CVXValue&)>;
    void subscribe(const std::string& event, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[event].push_back(std::make_shared<Handler>(std::move(handler)));
    }
    void publish(const std::string& event, CVXValue argument) {
        std::vector<std::shared_ptr<Handler>> targets;
        {
            std::lock_guard lock(mutex_);
            // Copies only the handler pointers, so submitting needs no lock. An event without
            // subscribers gains an empty entry.
            targets = handlers_[event];
        }
        // One copy of name and argument serves all the tasks and lives until the last of them is
        // gone.
        auto shared = std::make_shared<const std::pair<std::string, CVXValue>>(event, argument);
        for (auto& handler : targets) {
            pool_.submit([handler, shared] { (*handler)(shared->first, shared->second); });
        }
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::shared_ptr<Handler>>> handlers_;
    // Declared last, so destroyed first: its workers are joined while the other members still
    // exist.
    BarePool pool_;
};

void BM_BareBusPublishToTenSubscribers(benchmark::State& state) {
    BareBus bus;
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) {
        bus.subscribe("bench.event",
                      [&](const std::string&, const CVXValue&) { ran.fetch_add(1); });
    }
    for (auto _ : state) {
        ran.store(0);
        bus.publish("bench.event", CVXValue::map({{"type", "added"}}));
        while (ran.load() != 10) {
        }
    }
}
BENCHMARK(BM_BareBusPublishToTenSubscribers)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
