#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/TaskRunner.h"
#include "tests/support/TestSupport.h"

using namespace platform::dispatch;
using namespace std::chrono_literals;
using testsupport::waitUntil;

TEST(TaskRunner, RunsPostedWorkInOrderOnItsThreadAndDrainsItAtStop) {
    std::vector<int> order;
    std::atomic<bool> allOnRunner{true};
    {
        TaskRunner runner("test.runner");
        Semaphore gate;
        runner.post([&] { gate.wait(); });
        for (int i = 0; i < 100; ++i) {
            runner.post([&, i] {
                if (!runner.isCurrent()) allOnRunner = false;
                order.push_back(i);
            });
        }
        EXPECT_FALSE(runner.isCurrent());
        gate.signal();
        runner.stop();
        EXPECT_FALSE(runner.post([] {}));
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnRunner);
}

TEST(TaskRunner, SleepsWhenIdleAndWakesForADescriptorOrAPost) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::atomic<int> steps{0};
    std::atomic<int> readable{0};
    TaskRunner runner("test.poll", [&](const std::vector<TaskRunner::Watch>& ready,
                                       std::vector<TaskRunner::Watch>& watches) {
        ++steps;
        if (TaskRunner::readiness(ready, pipeFds[0]) & POLLIN) {
            char c;
            if (::read(pipeFds[0], &c, 1) == 1) ++readable;
        }
        watches.push_back({pipeFds[0], POLLIN});
        return TaskRunner::forever();
    });
    ASSERT_TRUE(waitUntil([&] { return steps.load() >= 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(steps.load(), 2) << "an idle runner must sleep, not spin";

    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    EXPECT_TRUE(waitUntil([&] { return readable.load() == 1; }));

    std::atomic<bool> ran{false};
    runner.post([&] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }));
    runner.stop();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// A post writes the wake-up descriptor only while the thread waits or is
// about to: one that comes as the thread passes from its work to its wait,
// or while it runs a closure that posts again, must still be run. Each round
// posts from here after a pause that sweeps that edge, and twice from inside.
TEST(TaskRunner, PostsRacingTheThreadIntoItsWaitAllRun) {
    TaskRunner runner("test.edge");
    std::atomic<int> ran{0};
    for (int round = 0; round < 2000; ++round) {
        runner.post([&] { runner.post([&] { runner.post([&] { ++ran; }); }); });
        // Watched without sleeping, so that the next post follows the
        // runner's last closure by no more than the pause.
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (ran.load() != round + 1 && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_EQ(ran.load(), round + 1) << "round " << round << ": a post was not run";
        auto pause = std::chrono::nanoseconds(round % 40 * 250);
        for (auto until = std::chrono::steady_clock::now() + pause;
             std::chrono::steady_clock::now() < until;) {
        }
    }
}

TEST(TaskRunner, HonoursTheStepsDeadline) {
    std::atomic<int> steps{0};
    TaskRunner runner("test.deadline",
                      [&](const std::vector<TaskRunner::Watch>&, std::vector<TaskRunner::Watch>&) {
                          ++steps;
                          return std::chrono::milliseconds(5);
                      });
    EXPECT_TRUE(waitUntil([&] { return steps.load() >= 5; }, 15s));
}

TEST(TaskRunner, AClosureMayStopItsOwnRunner) {
    auto runner = std::make_unique<TaskRunner>("test.self");
    std::atomic<bool> done{false};
    // The runner may be gone before post() returns on this thread.
    runner->post([&] {
        runner.reset();
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
}
