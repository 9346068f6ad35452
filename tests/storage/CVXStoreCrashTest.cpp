#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/CVXDataStorager.h"
#include "tests/storage/StoreTestSupport.h"
#include "tests/support/ChildProcess.h"

using storetest::chatMessage;
using storetest::StoreFixture;

namespace {

constexpr int kBatch = 20;
constexpr const char* kDirVariable = "CORVEX_CRASH_HOME";
constexpr const char* kFdVariable = "CORVEX_CRASH_FD";

std::string keyOf(int batch, int i) {
    return "b" + std::to_string(batch) + "." + std::to_string(i);
}

// In a writer half: the descriptor to report on that the crash test gave it,
// with the home it gave set; -1 when the crash test did not start it.
int writerOutput() {
    const char* home = std::getenv(kDirVariable);
    const char* fd = std::getenv(kFdVariable);
    if (!home || !fd) {
        return -1;
    }
    platform::foundation::FilePaths::setHome(home);
    return std::atoi(fd);
}

class CVXStoreCrashTest : public StoreFixture {
protected:
    // Runs a writer half (a test of CVXStoreCrashChild) in a fresh process
    // until it has reported `least` values, kills it while it writes, and
    // answers every value it reported. With `least` 0 it lets the writer end
    // by itself, and expects it to end well.
    std::vector<int32_t> runWriter(const std::string& writer, size_t least) {
        std::vector<int32_t> reported;
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return reported;
        }
        testsupport::ChildProcess child;
        bool started =
            child.start({"/proc/self/exe", "--gtest_filter=CVXStoreCrashChild." + writer,
                         "--gtest_also_run_disabled_tests"},
                        "/dev/null",
                        {.env = {std::string(kDirVariable) + "=" + home.string(),
                                 std::string(kFdVariable) + "=" + std::to_string(pipeFds[1])},
                         .keepFd = pipeFds[1]});
        close(pipeFds[1]);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (started && (least == 0 ? !child.exited() : reported.size() < least) &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{pipeFds[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                int32_t n;
                if (read(pipeFds[0], &n, sizeof n) != sizeof n) {
                    break;
                }
                reported.push_back(n);
            }
        }
        if (started && least == 0) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return child.exited(); }));
            EXPECT_TRUE(WIFEXITED(child.exitStatus()) && WEXITSTATUS(child.exitStatus()) == 0);
        } else if (started) {
            child.kill();
            EXPECT_TRUE(WIFSIGNALED(child.exitStatus()) && WTERMSIG(child.exitStatus()) == SIGKILL);
        } else {
            ADD_FAILURE() << "the writer did not start";
        }
        int32_t n;
        while (read(pipeFds[0], &n, sizeof n) == sizeof n) {
            reported.push_back(n);
        }
        close(pipeFds[0]);
        return reported;
    }
};

}  // namespace

// The writer half, run in a fresh process by the test below (a forked copy of
// a threaded process cannot be trusted to run its queues). It writes batches
// of messages and reports each batch once the store has saved it.
TEST(CVXStoreCrashChild, DISABLED_WriteUntilKilled) {
    int out = writerOutput();
    if (out < 0) {
        GTEST_SKIP() << "run only by the crash test";
    }
    CVXCoreDataStorager store;
    for (int batch = 0; batch < 100000; ++batch) {
        // The block returns once its writes are saved.
        CVXStatusInfo saved = store.executeBlock([&] {
            for (int i = 0; i < kBatch; ++i) {
                EXPECT_STORED(store.storeObject(
                    chatMessage(keyOf(batch, i), "peer", batch * kBatch + i, std::string(200, 'x')),
                    keyOf(batch, i), kCVXRecordTypeMessage));
            }
        });
        if (saved.isError()) {
            _exit(1);
        }
        int32_t done = batch;
        if (write(out, &done, sizeof done) != sizeof done) {
            _exit(1);
        }
    }
    _exit(0);
}

TEST_F(CVXStoreCrashTest, AStoreKilledMidBurstReopensWithEveryCommittedRow) {
    // Let it commit a few batches, then kill it while it is writing.
    auto reported = runWriter("DISABLED_WriteUntilKilled", 3);
    int32_t lastCommitted =
        reported.empty() ? -1 : *std::max_element(reported.begin(), reported.end());
    ASSERT_GE(lastCommitted, 2) << "the writer did not get going";

    // The file opens cleanly and holds every reported batch, whole.
    auto check = committed("default", "PRAGMA integrity_check");
    ASSERT_FALSE(check.empty());
    EXPECT_EQ(check[0]["integrity_check"], CVXValue("ok"));
    CVXCoreDataStorager store;
    CVXStatusInfo error;
    auto all = store.objectsForType(kCVXRecordTypeMessage, error);
    ASSERT_FALSE(error.isError()) << error.errorInfo();
    EXPECT_EQ(all.size() % kBatch, 0u);
    std::set<std::string> keys;
    for (const auto& v : all) {
        auto m = v.object<CVXChatMessage>();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->summary(), std::string(200, 'x'));
        keys.insert(m->identifier());
    }
    for (int batch = 0; batch <= lastCommitted; ++batch) {
        for (int i = 0; i < kBatch; ++i) {
            EXPECT_TRUE(keys.count(keyOf(batch, i))) << keyOf(batch, i);
        }
    }
    // And it takes new writes.
    error = store.storeObject(chatMessage("after", "peer", 1, "x"), "after", kCVXRecordTypeMessage);
    EXPECT_FALSE(error.isError());
}

// The same with messages arriving one by one, each written by a scheduled
// block as the archiver does: the store shares their saves, and a message is
// reported only once its save has ended.
TEST(CVXStoreCrashChild, DISABLED_ScheduleUntilKilled) {
    int out = writerOutput();
    if (out < 0) {
        GTEST_SKIP() << "run only by the crash test";
    }
    CVXCoreDataStorager store;
    std::atomic<int32_t> reported{0};
    for (int32_t i = 0; i < 1000000; ++i) {
        // At most a few hundred waiting, as a burst from the server brings.
        while (i - reported.load() > 300) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        store.scheduleBlock(
            [&store, i] {
                bool added = false;
                auto key = keyOf(0, i);
                if (store
                        .storeObjectIfAbsent(chatMessage(key, "peer", i, std::string(200, 'x')),
                                             key, kCVXRecordTypeMessage, added)
                        .isError()) {
                    _exit(1);
                }
            },
            [out, i, &reported](const CVXStatusInfo& saved) {
                if (saved.isError() || write(out, &i, sizeof i) != sizeof i) {
                    _exit(1);
                }
                reported.fetch_add(1);
            });
    }
    _exit(0);
}

TEST_F(CVXStoreCrashTest, MessagesReportedSavedOneByOneSurviveAKill) {
    auto reported = runWriter("DISABLED_ScheduleUntilKilled", 500);
    ASSERT_GE(reported.size(), 500u) << "the writer did not get going";

    auto check = committed("default", "PRAGMA integrity_check");
    ASSERT_FALSE(check.empty());
    EXPECT_EQ(check[0]["integrity_check"], CVXValue("ok"));
    std::set<std::string> keys;
    for (const auto& row : committed("default", "SELECT identifier FROM MessageEntity")) {
        keys.insert(row.at("identifier").toString());
    }
    for (int32_t i : reported) {
        EXPECT_TRUE(keys.count(keyOf(0, i))) << keyOf(0, i);
    }
}

// A quick exit (how the application leaves on SIGTERM without a window) runs
// no destructors: the writes still waiting for their save are saved first.
TEST(CVXStoreCrashChild, DISABLED_ScheduleThenQuickExit) {
    if (writerOutput() < 0) {
        GTEST_SKIP() << "run only by the crash test";
    }
    auto* store = new CVXCoreDataStorager();  // left alive, as at an exit
    for (int i = 0; i < kBatch * 10; ++i) {
        auto key = keyOf(1, i);
        store->scheduleBlock(
            [store, key, i] {
                (void)store->storeObject(chatMessage(key, "peer", i, "x"), key,
                                         kCVXRecordTypeMessage);
            },
            nullptr);
    }
    std::quick_exit(0);
}

TEST_F(CVXStoreCrashTest, AQuickExitSavesWhatWaitsForItsSave) {
    (void)runWriter("DISABLED_ScheduleThenQuickExit", 0);
    std::set<std::string> keys;
    for (const auto& row : committed("default", "SELECT identifier FROM MessageEntity")) {
        keys.insert(row.at("identifier").toString());
    }
    for (int i = 0; i < kBatch * 10; ++i) {
        EXPECT_TRUE(keys.count(keyOf(1, i))) << keyOf(1, i);
    }
}
