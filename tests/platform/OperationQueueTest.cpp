#include "platform/dispatch/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/support/TestSupport.h"

using platform::dispatch::OperationQueue;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

// Holds every block that enters until opened, counting how many run at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> finished{0};
    std::vector<int> started;

    void enter(int index) {
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        {
            std::unique_lock lock(mutex);
            started.push_back(index);
            cv.wait(lock, [&] { return open; });
        }
        // Counted once the gate is no longer touched: a test may end (and
        // its gate go) as soon as it sees the count.
        --inside;
        ++finished;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    size_t startedCount() {
        std::lock_guard lock(mutex);
        return started.size();
    }
};

}  // namespace

// Twelve blocking blocks on a queue of width 5: five run, the rest wait in
// order; all finish once the gate opens, never more than five at once.
TEST(OperationQueueTest, RunsAtMostItsWidthAtOnceInOrder) {
    OperationQueue queue(5);
    Gate gate;
    for (int i = 0; i < 12; ++i) {
        queue.addOperationWithBlock([&gate, i] { gate.enter(i); });
    }
    ASSERT_TRUE(waitUntil([&] { return gate.startedCount() == 5; }, 5s));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gate.startedCount(), 5u);
    EXPECT_EQ(queue.operationCount(), 12u);
    gate.release();
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
    EXPECT_EQ(gate.finished.load(), 12);
    EXPECT_EQ(gate.most.load(), 5);
    // The first five added ran first; the waiting ones ran after them. (Five
    // workers take the waiting ones in order, but which of them reaches the
    // gate first is the scheduler's choice.)
    std::lock_guard lock(gate.mutex);
    std::vector<int> first(gate.started.begin(), gate.started.begin() + 5);
    std::vector<int> later(gate.started.begin() + 5, gate.started.end());
    std::sort(first.begin(), first.end());
    std::sort(later.begin(), later.end());
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(later, (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));
}

// Cancel-all drops the waiting blocks (they never run) and leaves the running
// ones to finish; so does destroying the queue.
TEST(OperationQueueTest, CancelAllAndDestructionDropWaitingBlocks) {
    Gate gate;
    std::atomic<int> ranLater{0};
    {
        OperationQueue queue(2);
        for (int i = 0; i < 2; ++i) {
            queue.addOperationWithBlock([&gate, i] { gate.enter(i); });
        }
        for (int i = 0; i < 4; ++i) {
            queue.addOperationWithBlock([&] { ++ranLater; });
        }
        ASSERT_TRUE(waitUntil([&] { return gate.startedCount() == 2; }, 5s));
        EXPECT_EQ(queue.cancelAllOperations(), 4u);
        EXPECT_EQ(queue.operationCount(), 2u);
        EXPECT_FALSE(queue.waitUntilAllOperationsAreFinished(10ms));
        for (int i = 0; i < 3; ++i) {
            queue.addOperationWithBlock([&] { ++ranLater; });
        }
    }  // destroyed with two running and three waiting
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.finished.load() == 2; }, 5s));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ranLater.load(), 0);
}
