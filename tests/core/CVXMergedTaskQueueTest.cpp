/*
 * Tests a queue that merges work by identifier: a submission records a task and returns a handle,
 * and starting the handle arms a delay after which the latest task runs once. Starting again
 * within the delay pushes the run back. The fixture drives this with a virtual clock, so time
 * moves only when a test advances it, and then drains the serial item queue so that results can be
 * checked at once. The last two tests run on real time, one of them with many threads submitting
 * together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CVXMergedTaskQueue.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

class MergedTaskQueueTest : public ::testing::Test {
protected:
    void advance(platform::dispatch::Duration d) {
        clock->advance(d);
        flush();
    }
    // Lets every block already handed to the item queue run.
    void flush() {
        // The queue is serial, so an empty synchronous block returns only after the blocks queued
        // before it have finished.
        queue->sync([] {});
    }
    // Cancelling is asynchronous on the merged queue; a submission is
    // synchronous there, so once one returns the cancel has been done.
    void cancelAll() {
        merged->cancelAllTasks();
        // The barrier task is never started, so it adds no run of its own.
        merged->submitTaskWithId("barrier", queue, [] {});
    }
    void start(const std::string& id, std::function<void()> task,
               std::function<void(bool)> done = nullptr) {
        auto handle = merged->submitTaskWithId(id, queue, std::move(task));
        ASSERT_TRUE(handle);
        if (done) {
            // The handler is attached before the start, so the run cannot finish without it.
            handle->setCompletedHandler()(std::move(done));
        }
        handle->startExecute()();
    }

    // Declared first, so the virtual clock is in place before the queues are built and outlives
    // them on destruction.
    testsupport::ScopedVirtualClock clock;
    CVXQueue queue = platform::dispatch::Queue::createSerial("test.merged.items");
    // The delay is in seconds, so 0.5 matches the 500ms steps in the tests.
    std::shared_ptr<CVXMergedTaskQueue> merged = CVXMergedTaskQueue::create(0.5);
};

}  // namespace

TEST_F(MergedTaskQueueTest, ABurstRunsOnlyItsLastTaskOnceAfterTheDelay) {
    std::vector<int> ran;
    std::vector<bool> completions;
    // The starts fall at 0, 100, 200, 300 and 400 ms. Each one restarts the delay, so the single
    // run is due at 900 ms: the steps below stop at 899, where nothing has run, and then reach
    // 900.
    for (int i = 1; i <= 5; ++i) {
        start(
            "group.add", [&ran, i] { ran.push_back(i); },
            [&completions](bool ok) { completions.push_back(ok); });
        if (i < 5) {
            advance(100ms);
        }
    }
    advance(499ms);
    EXPECT_TRUE(ran.empty());
    advance(1ms);
    EXPECT_EQ(ran, std::vector<int>{5});
    EXPECT_EQ(completions, std::vector<bool>{true});
    advance(5s);
    EXPECT_EQ(ran, std::vector<int>{5});
}

TEST_F(MergedTaskQueueTest, IdentifiersRunIndependently) {
    std::vector<std::string> ran;
    start("a", [&] { ran.push_back("a"); });
    // "a" is due at 500 ms and "b", started at 300 ms, at 800 ms. Starting "b" must not push "a"
    // back.
    advance(300ms);
    start("b", [&] { ran.push_back("b"); });
    advance(200ms);
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    advance(300ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MergedTaskQueueTest, AnUnstartedSubmissionReplacesTheTaskOfTheNextStart) {
    std::vector<int> ran;
    auto first = merged->submitTaskWithId("x", queue, [&] { ran.push_back(1); });
    auto second = merged->submitTaskWithId("x", queue, [&] { ran.push_back(2); });
    // Submitting alone arms no timer, however long one waits.
    advance(1s);
    EXPECT_TRUE(ran.empty());
    // Both handles stand for the same identifier, so starting the first runs the task submitted
    // second.
    first->startExecute()();
    advance(1s);
    EXPECT_EQ(ran, std::vector<int>{2});
}

TEST_F(MergedTaskQueueTest, CancelAllStopsPendingRunsAndTellsTheirHandlers) {
    std::vector<bool> completions;
    bool ran = false;
    start(
        "x", [&] { ran = true; }, [&](bool ok) { completions.push_back(ok); });
    cancelAll();
    advance(1s);
    EXPECT_FALSE(ran);
    // A cancelled run reports false to its handler, exactly once.
    EXPECT_EQ(completions, std::vector<bool>{false});

    // A fresh start under the same identifier runs.
    start("x", [&] { ran = true; });
    advance(1s);
    EXPECT_TRUE(ran);

    // Nothing pending: no handler is called.
    completions.clear();
    auto idle = merged->submitTaskWithId("idle", queue, [] {});
    idle->setCompletedHandler()([&](bool ok) { completions.push_back(ok); });
    cancelAll();
    advance(1s);
    EXPECT_TRUE(completions.empty());
}

TEST_F(MergedTaskQueueTest, MissingIdentifierOrTaskRecordsNothing) {
    EXPECT_EQ(merged->submitTaskWithId("", queue, [] {}), nullptr);
    EXPECT_EQ(merged->submitTaskWithId("x", queue, nullptr), nullptr);
}

// A task handed over after an identifier's last run fired, but before the
// item was released, must still run.
TEST_F(MergedTaskQueueTest, WorkArrivingAroundTheLastRunIsNeverLost) {
    std::vector<std::string> ran;

    // Submitted before the run fires, started after it.
    start("x", [&] { ran.push_back("A"); });
    // "x" already has a started run, so this submission does not displace "A"; it waits for a
    // start of its own.
    auto late = merged->submitTaskWithId("x", queue, [&] { ran.push_back("B"); });
    advance(500ms);
    late->startExecute()();
    advance(500ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));

    // Submitted and started by the task itself, while its run is in progress.
    ran.clear();
    // A submission waits on the merged queue, so the inner start would hang if that queue were
    // blocked while the task runs.
    start("y", [&] {
        ran.push_back("C");
        start("y", [&] { ran.push_back("D"); });
    });
    // Two steps are needed: "D" is started only when "C" runs, at 500 ms, and its own delay begins
    // there.
    advance(500ms);
    advance(500ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"C", "D"}));
}

TEST(MergedTaskQueue, WithoutDelayRunsAsSoonAsTheQueueIsFree) {
    auto merged = CVXMergedTaskQueue::create();
    auto queue = platform::dispatch::Queue::createSerial("test.merged.nodelay");
    // Atomic because the item queue's thread writes it while this thread polls it.
    std::atomic<bool> ran{false};
    merged->submitTaskWithId("x", queue, [&] { ran = true; })->startExecute()();
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }, 5s));
}

TEST(MergedTaskQueue, ConcurrentBurstsEndWithTheLastTaskOfEveryIdentifier) {
    auto merged = CVXMergedTaskQueue::create(0.001);
    auto queue = platform::dispatch::Queue::createSerial("test.merged.stress");
    constexpr int kIds = 8;
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::mutex m;
    std::map<int, int> lastRun;
    std::atomic<int> runs{0};
    auto submit = [&](int id, int value) {
        merged
            ->submitTaskWithId("id." + std::to_string(id), queue,
                               [&, id, value] {
                                   std::lock_guard lock(m);
                                   lastRun[id] = value;
                                   runs.fetch_add(1);
                               })
            ->startExecute()();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // Each thread walks through all the identifiers from a different offset, so the
                // threads keep meeting on the same ones.
                submit((t + r) % kIds, 1);
                // The pause is as long as the delay, which gives some runs a chance to fire in the
                // middle of the burst.
                if (r % 97 == 0) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
    }
    // All the bursts must be over before the closing submissions, or a 1 could rightly follow a 2.
    for (auto& th : threads) {
        th.join();
    }
    for (int id = 0; id < kIds; ++id) {
        submit(id, 2);
    }
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        for (int id = 0; id < kIds; ++id) {
            // An identifier that has not run yet reads as 0 here, which also means waiting longer.
            if (lastRun[id] != 2) {
                return false;
            }
        }
        return true;
    }));
    // The 8 closing tasks have run by now, so more than 8 shows that some of the burst ran too.
    // Staying below 16000, the number of burst submissions, shows that merging took place.
    EXPECT_GT(runs.load(), kIds);
    EXPECT_LT(runs.load(), kThreads * kRounds);
}
