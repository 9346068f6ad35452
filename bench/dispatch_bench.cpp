#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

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
        q->sync([] {});
        benchmark::DoNotOptimize(ran.load());
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_SerialQueuePostAndDrain)->Unit(benchmark::kMillisecond)->UseRealTime();

// dispatchSyncOnQueue from a block already on the queue: runs inline.
void BM_SyncInlineOnCurrentQueue(benchmark::State& state) {
    struct Owner {
        const void* queueTag = &queueTag;
        CVXQueue queue = CVXCreateTaggedQueue("bench.inline", queueTag);
    } owner;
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
        ran.store(0);
        bus->publishEvent("bench.event", CVXValue::map({{"type", "added"}}));
        while (ran.load() != 10) {
        }
    }
}
BENCHMARK(BM_PublishToTenSubscribers)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
