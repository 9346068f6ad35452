// A receiving application killed in the middle of a burst: whatever the
// server took from the sender reaches the receiver's store, once, when it
// runs again. The receiver runs in a process of its own (this test program
// run again), killed with SIGKILL; the sender, in this one, goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "messaging/CVXMessager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FilePaths.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalShip.h"

using namespace messagingtest;
using platform::dispatch::runMainQueueUntil;
using testsupport::LocalShip;

namespace {

constexpr const char* kShipVariable = "CORVEX_RECEIVER_SHIP";
constexpr const char* kHomeVariable = "CORVEX_RECEIVER_HOME";
constexpr const char* kFdVariable = "CORVEX_RECEIVER_FD";
// In the second run: how many messages from the sender to wait for.
constexpr const char* kExpectVariable = "CORVEX_RECEIVER_EXPECT";
// The burst's size; small by default, larger for a probe by hand.
constexpr const char* kBurstVariable = "CORVEX_KILLED_RECEIVER_BURST";
constexpr int kDefaultBurst = 3000;

const std::string kSender = std::string(LocalShip::kPassenger) + "@ship.local";
const std::string kReceiver = std::string(LocalShip::kOtherPassenger) + "@ship.local";

std::string storedListPath(const std::string& home) {
    return home + "/stored-identifiers";
}

}  // namespace

// The receiver, run by the test below in a fresh process: logs in, says
// "ready", and receives until it is killed; or, told how many messages to
// expect, waits for them (a minute at most), writes the identifiers of what
// its store holds from the sender and ends.
TEST(ReceiverKilledChild, DISABLED_Receive) {
    const char* shipDir = std::getenv(kShipVariable);
    const char* home = std::getenv(kHomeVariable);
    const char* fd = std::getenv(kFdVariable);
    if (!shipDir || !home || !fd) {
        GTEST_SKIP() << "run only by the killed receiver test";
    }
    const int out = std::atoi(fd);
    const char* expectText = std::getenv(kExpectVariable);
    const size_t expect = expectText ? std::strtoul(expectText, nullptr, 10) : 0;
    platform::foundation::FilePaths::setHome(home);
    platform::net::NetworkInfo::setCurrent(
        std::make_shared<platform::net::FixedNetworkInfo>("ShipNet", true));
    LocalShip ship(LocalShip::Running{shipDir});
    Passenger b(ship, LocalShip::kOtherPassenger);
    if (!ship.ok() || !b.loggedIn || write(out, "ready\n", 6) != 6) {
        _exit(2);
    }
    if (expect == 0) {
        for (;;) {
            pause();
        }
    }
    testsupport::waitUntil([&] { return b.storedFrom(kSender).size() >= expect; }, 60s);
    {
        std::ofstream list(storedListPath(home));
        for (const auto& m : b.storedFrom(kSender)) {
            list << m->identifier() << '\n';
        }
    }
    _exit(write(out, "done\n", 5) == 5 ? 0 : 3);
}

class ReceiverKilledShipTest : public ShipMessagingTest {
protected:
    // Starts the receiver's half and waits for its "ready".
    bool startReceiver(testsupport::ChildProcess& child, size_t expect, int& readFd) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        std::vector<std::string> env = {std::string(kShipVariable) + "=" + ship_->dir(),
                                        std::string(kHomeVariable) + "=" + receiverHome(),
                                        std::string(kFdVariable) + "=" + std::to_string(fds[1])};
        if (expect > 0) {
            env.push_back(std::string(kExpectVariable) + "=" + std::to_string(expect));
        }
        bool started =
            child.start({"/proc/self/exe", "--gtest_filter=ReceiverKilledChild.*",
                         "--gtest_also_run_disabled_tests"},
                        receiverHome() + "/receiver.log", {.env = env, .keepFd = fds[1]});
        close(fds[1]);
        readFd = fds[0];
        return started && testsupport::readLine(readFd, 60s) == "ready";
    }
    std::string receiverHome() const { return (home.root() / "receiver").string(); }
};

TEST_F(ReceiverKilledShipTest, EveryMessageTheServerTookIsStoredOnceAfterTheReceiverRestarts) {
    const char* burstText = std::getenv(kBurstVariable);
    const int burst = burstText ? std::atoi(burstText) : kDefaultBurst;
    ASSERT_GT(burst, 0);
    std::filesystem::create_directories(receiverHome());
    Passenger a(*ship_, LocalShip::kPassenger);
    ASSERT_TRUE(a.loggedIn);
    testsupport::ChildProcess receiver;
    int fromReceiver = -1;
    ASSERT_TRUE(startReceiver(receiver, 0, fromReceiver)) << "see " << receiverHome();
    close(fromReceiver);

    auto toB = CVXMessager::create(
        a.infrastructure, CVXInteractionTarget(kCVXTargetTypeUser, kReceiver), a.files, a.archiver);
    toB->activate();
    int taken = 0;
    int finished = 0;
    for (int i = 0; i < burst; ++i) {
        toB->sendTextMessage("burst " + std::to_string(i),
                             [&](bool ok, const std::optional<std::string>&) {
                                 ++finished;
                                 taken += ok ? 1 : 0;
                             });
    }
    // Killed while the burst flows to it.
    ASSERT_TRUE(runMainQueueUntil([&] { return taken >= burst / 3; }, 60s));
    receiver.kill();
    ASSERT_TRUE(WIFSIGNALED(receiver.exitStatus()) && WTERMSIG(receiver.exitStatus()) == SIGKILL);
    ASSERT_TRUE(runMainQueueUntil([&] { return finished == burst; }, 120s));
    toB->deactivate();

    // What the server took, by A's store: sent, not failed.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return a.storedFrom(kReceiver).size() == static_cast<size_t>(burst); }, 10s));
    std::set<std::string> tookBy;
    std::set<std::string> sentIds;
    for (const auto& m : a.storedFrom(kReceiver)) {
        sentIds.insert(m->identifier());
        if (!m->property("hasError").toBool()) {
            tookBy.insert(m->identifier());
        }
    }
    ASSERT_EQ(sentIds.size(), static_cast<size_t>(burst));
    EXPECT_EQ(tookBy.size(), static_cast<size_t>(taken));

    testsupport::ChildProcess again;
    ASSERT_TRUE(startReceiver(again, tookBy.size(), fromReceiver)) << "see " << receiverHome();
    EXPECT_EQ(testsupport::readLine(fromReceiver, 90s), "done");
    close(fromReceiver);
    ASSERT_TRUE(testsupport::waitUntil([&] { return again.exited(); }, 10s));

    std::vector<std::string> stored;
    std::ifstream list(storedListPath(receiverHome()));
    for (std::string line; std::getline(list, line);) {
        stored.push_back(line);
    }
    std::set<std::string> storedIds(stored.begin(), stored.end());
    size_t missing = 0;
    for (const auto& id : tookBy) {
        missing += storedIds.count(id) == 0 ? 1 : 0;
    }
    EXPECT_EQ(missing, 0u) << "of " << tookBy.size() << " messages the server took";
    // Once each, and nothing but what A sent (a copy would have an identifier of its own).
    EXPECT_EQ(stored.size(), storedIds.size());
    for (const auto& id : storedIds) {
        EXPECT_TRUE(sentIds.count(id)) << id;
    }
}
