#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/CVXDataStorager.h"
#include "tests/storage/StoreTestSupport.h"

using storetest::chatMessage;
using storetest::StoreFixture;

namespace {

namespace fs = std::filesystem;

// While it lives, no file of this process grows past `bytes`: a write past
// the limit fails as it does on a full disk, instead of raising the signal
// that would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
        if (active_) {
            setrlimit(RLIMIT_FSIZE, &saved_);
            signal(SIGXFSZ, savedSignal_);
            active_ = false;
        }
    }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    sighandler_t savedSignal_ = SIG_DFL;
    bool active_ = false;
};

uintmax_t sizeOrZero(const fs::path& path) {
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

class CVXStoreFullDiskTest : public StoreFixture {};

}  // namespace

TEST_F(CVXStoreFullDiskTest, ABurstOnAFullDiskReportsItsFailuresAndKeepsEveryAcknowledgedRow) {
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 150;
    std::mutex mutex;
    std::set<std::string> acknowledged;
    std::set<std::string> refused;
    std::string firstFailure;
    {
        CVXCoreDataStorager store;
        EXPECT_STORED(store.storeObject(chatMessage("before", "peer", 1, "x"), "before",
                                        kCVXRecordTypeMessage));
        acknowledged.insert("before");
        fs::path db = file("default");
        uintmax_t largest = std::max(sizeOrZero(db), sizeOrZero(db.string() + "-wal"));
        // Room for a few saves of the burst, then the disk is full.
        FileSizeLimit limit(largest + (128 << 10));
        ASSERT_TRUE(limit.active());

        std::vector<std::thread> writers;
        for (int t = 0; t < kWriters; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < kPerWriter; ++i) {
                    std::string key = "w" + std::to_string(t) + "." + std::to_string(i);
                    CVXStatusInfo status =
                        store.storeObject(chatMessage(key, "peer", 100 + i, std::string(1500, 'x')),
                                          key, kCVXRecordTypeMessage);
                    std::lock_guard lock(mutex);
                    if (status.isError()) {
                        refused.insert(key);
                        if (firstFailure.empty()) {
                            firstFailure = status.errorInfo();
                        }
                    } else {
                        acknowledged.insert(key);
                    }
                }
            });
        }
        for (auto& w : writers) {
            w.join();
        }
        // A failed save leaves nothing behind to be tried again by every
        // later write.
        int64_t unsaved = -1;
        EXPECT_STORED(store.executeBlock([&] { unsaved = store.numberOfUnsavedChanges(); }));
        EXPECT_EQ(unsaved, 0);

        // Once there is room again, writes are saved again.
        limit.lift();
        EXPECT_STORED(store.storeObject(chatMessage("after", "peer", 1, "x"), "after",
                                        kCVXRecordTypeMessage));
        acknowledged.insert("after");
    }
    EXPECT_GT(acknowledged.size(), 2u) << "the limit left no room for any write";
    ASSERT_FALSE(refused.empty()) << "the limit never filled the disk";
    EXPECT_NE(firstFailure.find("saved"), std::string::npos) << firstFailure;

    // The reopened file holds exactly the acknowledged rows.
    auto check = committed("default", "PRAGMA integrity_check");
    ASSERT_FALSE(check.empty());
    EXPECT_EQ(check[0]["integrity_check"], CVXValue("ok"));
    std::set<std::string> kept;
    for (auto& row : committed("default", "SELECT identifier FROM MessageEntity")) {
        kept.insert(row["identifier"].toString());
    }
    EXPECT_EQ(kept, acknowledged);
}
