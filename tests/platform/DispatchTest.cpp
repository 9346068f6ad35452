#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/dispatch/IdleRun.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/SpinWindow.h"
#include "platform/dispatch/Timer.h"
#include "tests/support/TestSupport.h"

using namespace platform::dispatch;
using namespace std::chrono_literals;
using testsupport::waitUntil;

TEST(Dispatch, SerialQueueRunsBlocksOneAtATimeInOrder) {
    auto q = Queue::createSerial("test.serial");
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 1000; ++i) {
        q->async([&, i] {
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            seen.push_back(i);
            running.fetch_sub(1);
        });
    }
    q->sync([] {});
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_FALSE(overlapped);
}

// A sync on an idle serial queue runs on the caller's thread, holding the
// queue: a block submitted meanwhile waits for it and still runs after it.
TEST(Dispatch, SyncOnAnIdleSerialQueueHoldsTheQueueWhileItRuns) {
    auto q = Queue::createSerial("test.inline");
    std::atomic<bool> inSync{false};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> laterRan{false};
    std::thread::id ranOn;
    q->sync([&] {
        ranOn = std::this_thread::get_id();
        inSync = true;
        std::thread other([&] {
            q->async([&] {
                overlapped = inSync.load();
                laterRan = true;
            });
        });
        other.join();
        std::this_thread::sleep_for(20ms);
        inSync = false;
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(waitUntil([&] { return laterRan.load(); }, 5s));
    EXPECT_FALSE(overlapped);
}

// Only an idle serial queue is taken by the caller; a busy one, the main
// queue and the concurrent queue leave the block to be queued, unrun.
TEST(Dispatch, RunIfIdleTakesOnlyAnIdleSerialQueue) {
    auto q = Queue::createSerial("test.if-idle");
    std::thread::id ranOn;
    Queue* ranIn = nullptr;
    EXPECT_TRUE(runIfIdle(*q, [&] {
        ranOn = std::this_thread::get_id();
        ranIn = Queue::current();
    }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(ranIn, q.get());

    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    q->async([&] {
        holding = true;
        waitUntil([&] { return release.load(); }, 5s);
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }, 5s));
    std::atomic<int> ran{0};
    auto count = [&] { ++ran; };
    EXPECT_FALSE(runIfIdle(*q, count));
    // From a block on the queue itself the queue is busy too.
    bool nested = true;
    release = true;
    q->sync([&] { nested = runIfIdle(*q, count); });
    EXPECT_FALSE(nested);
    EXPECT_FALSE(runIfIdle(*mainQueue(), count));
    EXPECT_FALSE(runIfIdle(*globalQueue(), count));
    EXPECT_EQ(ran.load(), 0);
    // Idle again once the blocks have run.
    EXPECT_TRUE(waitUntil([&] { return runIfIdle(*q, count); }, 5s));
    EXPECT_EQ(ran.load(), 1);
}

TEST(Dispatch, QueueSpecificIsSeenOnlyFromBlocksOnThatQueue) {
    static int key;
    auto q = Queue::createSerial("test.specific");
    q->setSpecific(&key, &key);
    EXPECT_EQ(Queue::currentSpecific(&key), nullptr);
    void* inside = nullptr;
    std::string label;
    q->sync([&] {
        inside = Queue::currentSpecific(&key);
        label = Queue::current()->label();
    });
    EXPECT_EQ(inside, &key);
    EXPECT_EQ(label, "test.specific");
    void* onGlobal = &key;
    globalQueue()->sync([&] { onGlobal = Queue::currentSpecific(&key); });
    EXPECT_EQ(onGlobal, nullptr);
}

TEST(Dispatch, QueueSpecificsChangeWhileBlocksReadThem) {
    static int tag;
    static int other;
    static int value;
    auto q = Queue::createSerial("test.specifics");
    q->setSpecific(&tag, &tag);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    // Blocks keep reading one entry while the queue's other entries come
    // and go and the entry itself is replaced by the same value.
    std::function<void()> read = [&] {
        if (Queue::currentSpecific(&tag) != &tag) {
            wrong.fetch_add(1);
        }
        reads.fetch_add(1);
        if (!stop.load()) {
            q->async(read);
        }
    };
    q->async(read);
    for (int i = 0; i < 2000; ++i) {
        q->setSpecific(&other, i % 2 ? &value : nullptr);
        q->setSpecific(&tag, &tag);
    }
    EXPECT_TRUE(waitUntil([&] { return reads.load() > 10; }, 5s));
    stop = true;
    // A block that read the flag before it was set queues one more reader
    // behind the first wait; it stops, and the second wait follows it.
    q->sync([] {});
    q->sync([] {});
    EXPECT_EQ(wrong.load(), 0);

    // Replaced, removed and set again, as seen from the queue.
    auto seen = [&](const void* key) {
        void* v = nullptr;
        q->sync([&] { v = Queue::currentSpecific(key); });
        return v;
    };
    q->setSpecific(&other, &value);
    EXPECT_EQ(seen(&other), &value);
    q->setSpecific(&other, &tag);
    EXPECT_EQ(seen(&other), &tag);
    EXPECT_EQ(seen(&tag), &tag);
    q->setSpecific(&tag, nullptr);
    EXPECT_EQ(seen(&tag), nullptr);
    EXPECT_EQ(seen(&other), &tag);
    q->setSpecific(&tag, &value);
    EXPECT_EQ(seen(&tag), &value);
}

TEST(Dispatch, HundredsOfQueuesShareAFewThreadsAndAllRun) {
    std::vector<QueuePtr> queues;
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> ran{0};
    for (int i = 0; i < 500; ++i) {
        queues.push_back(Queue::createSerial("test.many." + std::to_string(i)));
    }
    for (auto& q : queues) {
        for (int j = 0; j < 10; ++j) {
            q->async([&] {
                {
                    std::lock_guard lock(m);
                    threads.insert(std::this_thread::get_id());
                }
                ran.fetch_add(1);
            });
        }
    }
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 5000; }));
    EXPECT_LT(threads.size(), 100u);
}

TEST(Dispatch, BlockedBlocksDoNotStarveOtherQueues) {
    // Many queues each blocked on a semaphore that a later block releases:
    // the pool must grow rather than deadlock.
    constexpr int kBlocked = 64;
    Semaphore release;
    std::atomic<int> finished{0};
    std::vector<QueuePtr> queues;
    for (int i = 0; i < kBlocked; ++i) {
        auto q = Queue::createSerial("test.blocked");
        queues.push_back(q);
        q->async([&] {
            release.wait(10s);
            finished.fetch_add(1);
        });
    }
    auto releaser = Queue::createSerial("test.releaser");
    releaser->async([&] {
        for (int i = 0; i < kBlocked; ++i) {
            release.signal();
        }
    });
    EXPECT_TRUE(waitUntil([&] { return finished.load() == kBlocked; }));
}

// Idle workers spin briefly and then sleep; a block handed over while they
// pass from one to the other must still reach one of them. Each round hands
// out a block that holds its worker until a second block has run, then the
// second one after a pause that sweeps the spin-to-sleep edge: a lost wake-up
// leaves the second block waiting while no worker looks.
TEST(Dispatch, BlocksHandedToWorkersGoingToSleepAllRun) {
    auto queue = globalQueue();
    for (int round = 0; round < 600; ++round) {
        auto secondRan = std::make_shared<std::atomic<bool>>(false);
        auto firstSawIt = std::make_shared<std::atomic<int>>(0);  // 1 saw it, 2 gave up
        // A lost wake-up leaves the second block until a sleeping worker's
        // idle time-out, ten seconds: the first block gives up well before.
        queue->async([secondRan, firstSawIt] {
            bool saw = waitUntil([&] { return secondRan->load(); }, 5s);
            firstSawIt->store(saw ? 1 : 2);
        });
        auto pause = std::chrono::microseconds(round % 60);
        for (auto until = std::chrono::steady_clock::now() + pause;
             std::chrono::steady_clock::now() < until;) {
        }
        queue->async([secondRan] { secondRan->store(true); });
        ASSERT_TRUE(waitUntil([&] { return firstSawIt->load() != 0; }));
        ASSERT_EQ(firstSawIt->load(), 1) << "round " << round << ": the second block waited";
        // Let every worker fall idle again before the next round.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 10));
    }
}

TEST(Dispatch, AThrowingBlockDoesNotStopTheQueue) {
    auto q = Queue::createSerial("test.throw");
    bool after = false;
    q->async([] { throw std::runtime_error("boom"); });
    q->sync([&] { after = true; });
    EXPECT_TRUE(after);
}

TEST(Dispatch, MainQueueRunsOnlyWhereTheRunLoopDrainsIt) {
    std::atomic<bool> ran{false};
    std::thread::id where;
    mainQueue()->async([&] {
        where = std::this_thread::get_id();
        ran = true;
    });
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(runMainQueueUntil([&] { return ran.load(); }, 30s));
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_FALSE(runMainQueueUntil([] { return false; }, 20ms));
}

// Blocks handed over from several threads, while the main loop sleeps, while
// it drains and while one of its blocks runs, all run there; the loop ends
// when asked from another thread.
TEST(Dispatch, TheMainLoopRunsEveryBlockHandedOverWhileItSleepsOrRuns) {
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::atomic<int> ran{0};
    std::atomic<bool> offThread{false};
    auto main = std::this_thread::get_id();
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                mainQueue()->async([&, slow = i % 500 == 0] {
                    offThread = offThread || std::this_thread::get_id() != main;
                    if (slow) {
                        std::this_thread::sleep_for(200us);  // more arrive meanwhile
                    }
                    if (++ran == kThreads * kEach) {
                        stopMainLoop();
                    }
                });
                if ((i + t) % 97 == 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50 + i % 300));
                }
            }
        });
    }
    std::atomic<bool> gaveUp{false};
    std::thread watchdog([&] {
        if (!waitUntil([&] { return ran.load() == kThreads * kEach; }, 20s)) {
            gaveUp = true;
            stopMainLoop();
        }
    });
    runMainLoop();
    for (auto& s : senders) {
        s.join();
    }
    watchdog.join();
    EXPECT_FALSE(gaveUp.load()) << ran.load() << " of " << kThreads * kEach << " ran";
    EXPECT_EQ(ran.load(), kThreads * kEach);
    EXPECT_FALSE(offThread.load());
}

TEST(Dispatch, DelayedBlocksAndTimersFollowTheVirtualClock) {
    testsupport::ScopedVirtualClock clock;
    auto q = Queue::createSerial("test.timers");
    std::atomic<int> once{0};
    std::atomic<int> ticks{0};
    q->after(500ms, [&] { once.fetch_add(1); });
    auto timer = Timer::create(q, 60s, [&] { ticks.fetch_add(1); });
    timer->start();

    clock->advance(499ms);
    q->sync([] {});
    EXPECT_EQ(once.load(), 0);
    clock->advance(1ms);
    q->sync([] {});
    EXPECT_EQ(once.load(), 1);

    clock->advance(10min);
    q->sync([] {});
    EXPECT_EQ(ticks.load(), 10);
    timer->cancel();
    clock->advance(10min);
    q->sync([] {});
    EXPECT_EQ(ticks.load(), 10);
    EXPECT_EQ(once.load(), 1);
}

TEST(Dispatch, ABlockWithAMovingDeadlineRunsOnceTheLatestDeadlineHasCome) {
    testsupport::ScopedVirtualClock clock;
    auto q = Queue::createSerial("test.deadline");
    std::atomic<int> asked{0};
    std::atomic<int> ran{0};
    std::atomic<SteadyTime::rep> due{(clock->now() + 10ms).time_since_epoch().count()};
    q->afterDeadline(
        [&] {
            asked.fetch_add(1);
            return SteadyTime(SteadyTime::duration(due.load()));
        },
        [&] { ran.fetch_add(1); });

    // Moved later twice before the first deadline comes: nothing runs early,
    // and the clock's thread asks again instead of waking the queue.
    due = (clock->now() + 15ms).time_since_epoch().count();
    clock->advance(10ms);
    q->sync([] {});
    EXPECT_EQ(ran.load(), 0);
    due = (clock->now() + 20ms).time_since_epoch().count();
    clock->advance(5ms);
    q->sync([] {});
    EXPECT_EQ(ran.load(), 0);
    clock->advance(14ms);
    q->sync([] {});
    EXPECT_EQ(ran.load(), 0);
    clock->advance(1ms);
    q->sync([] {});
    EXPECT_EQ(ran.load(), 1);
    int askedWhenRun = asked.load();

    // Once run it is gone: a deadline moved afterwards changes nothing.
    due = (clock->now() + 5ms).time_since_epoch().count();
    clock->advance(1min);
    q->sync([] {});
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(asked.load(), askedWhenRun);
}

TEST(Dispatch, DelayedBlockRunsOnTheRealClock) {
    auto q = Queue::createSerial("test.after");
    std::atomic<bool> ran{false};
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point at;
    q->after(30ms, [&] {
        at = std::chrono::steady_clock::now();
        ran = true;
    });
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_GE(at - start, 30ms);
}

TEST(Dispatch, SemaphoreCountsAndTimesOut) {
    Semaphore s(1);
    EXPECT_TRUE(s.wait(0ms));
    EXPECT_FALSE(s.wait(0ms));
    EXPECT_FALSE(s.wait(20ms));
    std::thread t([&] {
        std::this_thread::sleep_for(10ms);
        s.signal();
    });
    EXPECT_TRUE(s.wait(5s));
    t.join();
}

TEST(Dispatch, OnceRunsOnceAcrossThreads) {
    Once once;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { once.run([&] { runs.fetch_add(1); }); });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(runs.load(), 1);
}

// Spells in microseconds, each followed by the window it leaves (floor 50,
// ceiling 200): covering a short spell with a margin, never beyond the
// ceiling, keeping what it has for shorter ones, narrowing on long ones.
TEST(Dispatch, SpinWindowLearnsHowLongIdleSpellsLast) {
    using us = std::chrono::microseconds;
    platform::dispatch::SpinWindow window(us(50), us(200));
    EXPECT_EQ(window.current(), us(50));
    const std::vector<std::pair<int, int>> steps = {
        {100, 150},   // widened to the spell and a half
        {10, 150},    // a shorter spell keeps the window
        {180, 200},   // capped by the ceiling
        {5000, 150},  // a spell no spinning covers narrows it by a quarter
        {5000, 112}, {120, 180},
    };
    for (auto [spell, expected] : steps) {
        window.spellEnded(us(spell));
        EXPECT_EQ(std::chrono::duration_cast<us>(window.current()).count(), expected)
            << "after a spell of " << spell << " us";
    }
    for (int i = 0; i < 20; ++i) {
        window.spellEnded(platform::dispatch::SpinWindow::Duration::max());
    }
    EXPECT_EQ(window.current(), us(50));
}

// Beyond its ceiling a window learns spells only while a reply is due: a
// steady stream of work that nobody waits for, arriving a little too slowly
// for a short spin, must not keep a thread spinning between its items.
TEST(Dispatch, SpinWindowSpinsThroughLongSpellsOnlyWhileAReplyIsDue) {
    using us = std::chrono::microseconds;
    using platform::dispatch::SpinWindow;
    SpinWindow window(SpinWindow::Duration::zero(), us(10), us(400));
    window.spellEnded(us(6));
    EXPECT_EQ(window.current(), us(9));
    window.spellEnded(us(100));  // longer than a spin is worth: narrowed
    EXPECT_LT(window.current(), us(9));
    SpinWindow::expectReply(std::chrono::seconds(2));
    ASSERT_TRUE(SpinWindow::replyDue());
    window.spellEnded(us(100));
    EXPECT_EQ(window.current(), us(150));
    window.spellEnded(us(300));
    EXPECT_EQ(window.current(), us(400));
}
