// Local notifications: delivered when due on a clock the test moves, kept in
// their file across a restart without the ones that passed meanwhile, and a
// damaged file read as empty rather than stopping the scheduler.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/foundation/FilePaths.h"
#include "platform/foundation/LocalNotifications.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::foundation;
using namespace std::chrono_literals;

// Filled by the delivery handler while the test thread polls it, so each method takes the mutex
// and a delivery may come from another thread.
struct Received {
    std::mutex mutex;
    std::vector<LocalNotification> list;
    void add(const LocalNotification& n) {
        std::lock_guard lock(mutex);
        list.push_back(n);
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return list.size();
    }
    // Returns a copy made under the lock, in order of arrival, so comparing it with a list checks
    // the order of delivery as well as the texts.
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& n : list) {
            out.push_back(n.alertBody);
        }
        return out;
    }
};

// Counts from the dispatch clock that the tests advance, not from the machine's own, so a date
// made after an advance starts at the moved time. The result is in seconds since the epoch, and a
// negative argument gives a date already past.
double secondsFromNow(double s) {
    return std::chrono::duration<double>(
               platform::dispatch::clock()->systemNow().time_since_epoch())
               .count() +
           s;
}

// The id goes only into userInfo, as the caller's own data. The identifier that cancel takes is
// the number schedule returns.
LocalNotification notice(std::string body, double inSeconds, std::string id = "a") {
    LocalNotification n;
    n.alertBody = std::move(body);
    n.alertAction = "查看";
    n.soundName = LocalNotificationDefaultSoundName;
    n.fireDate = secondsFromNow(inSeconds);
    n.userInfo = CVXValue::map({{"type", "schedule"}, {"identifier", std::move(id)}});
    return n;
}

struct LocalNotifications : ::testing::Test {
    testsupport::ScopedTempHome home;
    testsupport::ScopedVirtualClock clock;
    Received received;

    // Stands for one start of the process: a second call in the same test reads back what the
    // first scheduler left on disk. The handler captures the fixture, so a scheduler must not
    // outlive it.
    std::shared_ptr<LocalNotificationScheduler> open() {
        auto s = LocalNotificationScheduler::open(LocalNotificationScheduler::defaultPath());
        s->setDeliveryHandler([this](const LocalNotification& n) { received.add(n); });
        return s;
    }
};

// The notices are added out of order (120, 30, 60), so finding "early" at the front shows that the
// list is sorted by due time and not by insertion.
TEST_F(LocalNotifications, FireWhenDueInTimeOrderAndNotAfterCancel) {
    auto s = open();
    s->schedule(notice("late", 120));
    auto cancelled = s->schedule(notice("cancelled", 30));
    s->schedule(notice("early", 60));
    s->cancel(cancelled);
    ASSERT_EQ(s->scheduled().size(), 2u);
    EXPECT_EQ(s->scheduled().front().alertBody, "early");

    // One second short of the first due time. The short real sleep gives a mistaken delivery time
    // to reach the handler, since advancing the clock takes no real time itself.
    clock->advance(59s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(received.size(), 0u) << "nothing is due yet";

    clock->advance(1s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 1; }, 5s));
    // The clock has now moved 59 + 1 + 60 = 120 seconds, the moment "late" is due.
    clock->advance(60s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 2; }, 5s));
    EXPECT_EQ(received.bodies(), (std::vector<std::string>{"early", "late"}));
    EXPECT_TRUE(s->scheduled().empty()) << "a delivered notice leaves the list";

    // One whose time has come already goes out without the clock moving.
    s->schedule(notice("now", -5));
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 3; }, 5s));
}

TEST_F(LocalNotifications, SurviveARestartWithoutThoseThatPassedMeanwhile) {
    // Declared outside the block because the first scheduler ends with it. After that only this
    // number and the file remain to compare with.
    uint64_t kept = 0;
    {
        auto s = open();
        s->schedule(notice("missed", 60, "x"));
        kept = s->schedule(notice("kept", 600, "y"));
    }
    clock->advance(120s);  // no process runs while the first one is due
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(received.size(), 0u);

    auto s = open();
    auto list = s->scheduled();
    ASSERT_EQ(list.size(), 1u);
    // The identifier has to survive the restart, or a number kept by a caller would no longer name
    // its notice.
    EXPECT_EQ(list[0].identifier, kept);
    EXPECT_EQ(list[0].alertBody, "kept");
    EXPECT_EQ(list[0].alertAction, "查看");
    EXPECT_EQ(list[0].soundName, LocalNotificationDefaultSoundName);
    EXPECT_EQ(list[0].userInfo, CVXValue::map({{"type", "schedule"}, {"identifier", "y"}}));
    EXPECT_GT(s->schedule(notice("new", 900)), kept) << "identifiers are never reused";

    // 120 + 480 = 600 seconds since scheduling, exactly when "kept" is due.
    clock->advance(480s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 1; }, 5s))
        << s->scheduled().size() << " left, the first at "
        << (s->scheduled().empty() ? 0 : s->scheduled().front().fireDate - secondsFromNow(0))
        << " s from now";
    EXPECT_EQ(received.bodies(), std::vector<std::string>{"kept"});
}

// A date past the clock's range is neither kept nor armed (its wait once
// overflowed and spun the timer), a long wait still ends on time, and a
// counter at its end goes on without ever handing out 0.
TEST_F(LocalNotifications, FarDatesAreNotKeptAndTheCounterSkipsZero) {
    const auto path = LocalNotificationScheduler::defaultPath();
    // Written by hand to set up states that schedule would not quickly reach: a counter at the
    // largest 64-bit value and a stored date too far away to keep.
    const nlohmann::json stored = {
        {"nextIdentifier", UINT64_MAX},
        {"notifications",
         {{{"identifier", 5}, {"fireDate", 1e11}, {"alertBody", "far"}},
          {{"identifier", 6}, {"fireDate", secondsFromNow(3 * 86400)}, {"alertBody", "later"}}}}};
    std::error_code ec;
    ASSERT_TRUE(platform::foundation::writeFileAtomically(path, stored.dump(), ec));
    auto s = open();
    ASSERT_EQ(s->scheduled().size(), 1u);
    EXPECT_EQ(s->scheduled().front().alertBody, "later");

    // A signed 64-bit count of nanoseconds ends near 9.22e9 seconds, so 9.3e9 lies just past it,
    // 1e11 far past it, and HUGE_VAL is infinite. A return of 0 means refused, which is why 0
    // can't be a real identifier.
    for (double date : {1e11, 9.3e9, HUGE_VAL}) {
        auto far = notice("far", 0);
        far.fireDate = date;
        EXPECT_EQ(s->schedule(far), 0u) << date;
    }
    // Still the stored counter value: the three refusals before it used up no identifier.
    EXPECT_EQ(s->schedule(notice("last", 4 * 86400)), UINT64_MAX);
    const uint64_t wrapped = s->schedule(notice("wrapped", 5 * 86400));
    EXPECT_NE(wrapped, 0u);
    EXPECT_NE(wrapped, 6u) << "an identifier in use is not handed out again";
    s.reset();
    s = open();
    // "later", "last" and "wrapped"; the far notice from the file and the refused ones are gone.
    EXPECT_EQ(s->scheduled().size(), 3u) << "every kept notice is read back";

    // Three steps of 24 hours reach the 3 * 86400 seconds of "later", while "last" is due only on
    // the fourth day, so exactly one delivery is expected.
    for (int day = 1; day <= 3; ++day) {
        clock->advance(24h);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 1; }, 5s));
    EXPECT_EQ(received.bodies(), std::vector<std::string>{"later"});
}

TEST_F(LocalNotifications, ADamagedFileCountsAsEmptyAndIsReplaced) {
    const auto path = LocalNotificationScheduler::defaultPath();
    std::error_code ec;
    // The JSON breaks off inside an array, so it can't be parsed at all, as after an interrupted
    // write.
    ASSERT_TRUE(platform::foundation::writeFileAtomically(path, "{\"notifications\": [1, {", ec));
    auto s = open();
    EXPECT_TRUE(s->scheduled().empty());
    s->schedule(notice("fresh", 60));
    EXPECT_TRUE(s->lastSaveSucceeded());
    s.reset();
    EXPECT_EQ(open()->scheduled().size(), 1u);
    // The mask leaves just the nine read, write and execute bits, which must be exactly 0600: the
    // notices' texts are for the owner alone.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
