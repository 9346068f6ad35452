/*
 * Exercises tag-based queue dispatch, the semaphore and the queue checks with real threads and
 * queues. Each dispatch case builds an Owner, whose tag lets the helpers tell whether the caller
 * is already on its queue, and records what ran in locals captured by reference. The cases
 * therefore join a thread or pass a blocking call through the queue before they read those locals.
 * The check cases send blocks through onMainQueue, which drains the main queue on the test's own
 * thread, and branch on kQueueChecksAbort between expecting the process to die and expecting an
 * answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/CVXDispatch.h"
#include "core/CVXSemaphore.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

namespace {
struct Owner {
    // The tag is the address of this very member, so two live owners have different tags. It must
    // stay declared before queue, because members initialise in declaration order and the queue is
    // created from it.
    const void* queueTag = &queueTag;
    CVXQueue queue = CVXCreateTaggedQueue("test.owner", queueTag);
};
}  // namespace

TEST(CVXDispatch, AsyncFromInsideItsQueueRunsBeforeTheCallReturns) {
    Owner o;
    bool innerRan = false;
    bool ranBeforeReturn = false;
    dispatchSyncOnQueue(o.queue, o.queueTag, [&] {
        // The caller is already on the queue, so the block has to run inline. A deferred block
        // would still be pending at the next line and leave ranBeforeReturn false.
        dispatchAsyncOnQueue(o.queue, o.queueTag, [&] { innerRan = true; });
        ranBeforeReturn = innerRan;
    });
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(CVXDispatch, NestedSyncReentersInlineFromTheQueueAndFromAnotherThread) {
    Owner o;
    int depth = 0;
    auto nest = [&] {
        dispatchSyncOnQueue(o.queue, o.queueTag, [&] {
            ++depth;
            dispatchSyncOnQueue(o.queue, o.queueTag, [&] {
                ++depth;
                dispatchSyncOnQueue(o.queue, o.queueTag, [&] { ++depth; });
            });
        });
    };
    // From a thread that is not on the queue: the outer call waits, the
    // nested ones run inline.
    std::thread other(nest);
    // The join orders the thread's increments before the read below, which is why depth can be a
    // plain int.
    other.join();
    EXPECT_EQ(depth, 3);
    // From a block already running on the queue.
    o.queue->sync([&] { nest(); });
    // Each run of nest adds 3, so 3 becomes 6. A helper that waited for its own queue here would
    // hang instead.
    EXPECT_EQ(depth, 6);
}

TEST(CVXDispatch, AsyncFromElsewhereIsDeferredToTheQueue) {
    Owner o;
    std::atomic<bool> onQueue{false};
    CVXSemaphore started;
    CVXSemaphore release;
    // This block occupies the queue until it is released, so the block dispatched next cannot run
    // before onQueue is checked for false.
    o.queue->async([&] {
        started.signalSuccess();
        (void)release.wait(5);
    });
    ASSERT_TRUE(started.wait(5));
    dispatchAsyncOnQueue(o.queue, o.queueTag, [&] { onQueue = CVXIsOnQueue(o.queueTag); });
    EXPECT_FALSE(onQueue.load());
    release.signalSuccess();
    // An empty synchronous block lines up behind the deferred one, so its return means that
    // onQueue has been written.
    dispatchSyncOnQueue(o.queue, o.queueTag, [] {});
    EXPECT_TRUE(onQueue.load());
}

TEST(CVXDispatch, TagsOfOtherQueuesAreNotRecognised) {
    Owner a;
    Owner b;
    // Starts as true so that the test also fails if the block never runs.
    bool aFromB = true;
    b.queue->sync([&] { aFromB = CVXIsOnQueue(a.queueTag); });
    EXPECT_FALSE(aFromB);
}

TEST(CVXSemaphore, AnswersFromTheSignalsItGot) {
    struct Case {
        const char* name;
        std::vector<char> signals;  // 's' success, 'f' failure
        bool expected;
    };
    const std::vector<Case> cases = {
        {"success", {'s'}, true},
        {"failure", {'f'}, false},
        {"success then failure", {'s', 'f'}, false},
        {"failure then success", {'f', 's'}, false},
        {"success twice", {'s', 's'}, true},
    };
    for (const auto& c : cases) {
        CVXSemaphore s;
        for (char sig : c.signals) {
            sig == 's' ? s.signalSuccess() : s.signalFailure();
        }
        // One failure decides the answer whatever the order of the signals. Asking three times
        // shows that a wait does not use the signals up; if it did, the last wait, which has no
        // limit, would hang.
        EXPECT_EQ(s.wait(0), c.expected) << c.name;
        EXPECT_EQ(s.wait(0), c.expected) << c.name << " (asked again)";
        EXPECT_EQ(s.wait(-1), c.expected) << c.name << " (no limit)";
    }
}

TEST(CVXSemaphore, TimesOutPollsAndWaitsForASignal) {
    CVXSemaphore s;
    EXPECT_FALSE(s.wait(0));
    EXPECT_FALSE(s.wait(0.02));
    std::thread t([&] {
        std::this_thread::sleep_for(10ms);
        s.signalSuccess();
    });
    // The two waits that timed out above must not count as failures, or this one would answer
    // false.
    EXPECT_TRUE(s.wait(-1));
    t.join();
}

TEST(CVXSemaphore, ResetStartsAFreshRoundWithoutStrandingAWaiter) {
    CVXSemaphore s;
    s.signalFailure();
    s.reset();
    EXPECT_FALSE(s.wait(0));

    // -1 stands for no answer yet, so a waiter that gave up (0) can be told from one that is still
    // waiting.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = s.wait(10) ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    s.reset();  // while the waiter waits
    std::this_thread::sleep_for(5ms);
    s.signalSuccess();
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.load() != -1; }, 5s));
    waiter.join();
    EXPECT_EQ(result.load(), 1);
}

TEST(CVXSemaphore, EveryWaiterWakesOnOneSignal) {
    CVXSemaphore s;
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            // A signal that only one waiter could take would leave woke at 1. A thread that
            // arrives after the signal still counts, since the signal stays set.
            if (s.wait(10)) {
                woke.fetch_add(1);
            }
        });
    }
    std::this_thread::sleep_for(10ms);
    s.signalSuccess();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woke.load(), 4);
}

namespace {
// Runs the block on the main queue, drained here, and returns what it gave.
bool onMainQueue(const std::function<bool()>& block) {
    // Three states are needed: -1 until the block has run, then 0 or 1, so that a block returning
    // false still ends the drain loop.
    std::atomic<int> result{-1};
    platform::dispatch::mainQueue()->async([&] { result = block() ? 1 : 0; });
    EXPECT_TRUE(platform::dispatch::runMainQueueUntil([&] { return result >= 0; }, 10s));
    return result == 1;
}

// An operation off its owner's queue and a wait on the main queue are faults
// of the program: with queue checks the process stops there, otherwise the
// check answers so the caller refuses.
#ifdef CORVEX_QUEUE_CHECKS
constexpr bool kQueueChecksAbort = true;
#else
constexpr bool kQueueChecksAbort = false;
#endif
}  // namespace

TEST(CVXQueueChecks, AnOperationOffItsQueueIsCaught) {
    // The threadsafe style runs the test binary afresh for the dying statement instead of only
    // forking a process that may already have queue threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Owner o;
    bool onQueue = false;
    dispatchSyncOnQueue(o.queue, o.queueTag, [&] { onQueue = CVX_ASSERT_ON_QUEUE(o.queueTag); });
    EXPECT_TRUE(onQueue);
    if (kQueueChecksAbort) {
        EXPECT_DEATH((void)CVX_ASSERT_ON_QUEUE(o.queueTag), "");
    } else {
        EXPECT_FALSE(CVX_ASSERT_ON_QUEUE(o.queueTag));
    }
}

TEST(CVXQueueChecks, TheMainQueueNeverWaitsForTheNetworkNorLong) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_FALSE(CVXRefuseOnMainQueue("a test"));  // off the main queue: allowed
    // A short wait on the main queue passes unremarked, as does a long one
    // elsewhere.
    EXPECT_FALSE(onMainQueue([] {
        CVXMainQueueWaitWatch watch("a short wait");
        std::this_thread::sleep_for(5ms);
        return false;
    }));
    {
        CVXMainQueueWaitWatch watch("a long wait off the main queue");
        std::this_thread::sleep_for(150ms);
    }
    if (kQueueChecksAbort) {
        EXPECT_DEATH(onMainQueue([] { return CVXRefuseOnMainQueue("a test"); }), "");
        EXPECT_DEATH(onMainQueue([] {
                         // Nothing signals this semaphore: the wait on the main queue is itself
                         // the fault that has to stop the process.
                         CVXSemaphore never;
                         return never.wait(0.3);
                     }),
                     "");
    } else {
        EXPECT_TRUE(onMainQueue([] { return CVXRefuseOnMainQueue("a test"); }));
    }
}
