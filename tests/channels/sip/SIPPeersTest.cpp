#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>
#include <sstream>

#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

using namespace sippeers;
using testsupport::ChildProcess;
using testsupport::udpPortInUse;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCrashVariable = "CORVEX_SIP_PEERS_CRASH";

// Run only by the test below, in a process of its own: starts the peers,
// says which they are and dies at once, tearing nothing down.
TEST(SIPPeersTest, DISABLED_StartPeersAndDie) {
    if (!std::getenv(kCrashVariable)) {
        GTEST_SKIP() << "only run by PeersDieWithACrashedTestProcess";
    }
    Kamailio registrar(Users{{"alice", "alicepw"}});
    ASSERT_TRUE(registrar.start());
    Sipp callee(fixtureText("callee-ring-forever.xml"));
    ASSERT_TRUE(callee.start());
    std::printf("PEERS %d %d %d %d\n", static_cast<int>(registrar.pid()), registrar.port(),
                static_cast<int>(callee.pid()), callee.port());
    std::fflush(stdout);
    std::raise(SIGKILL);
}

// A test process that is killed leaves no registrar or sipp running behind.
TEST(SIPPeersTest, PeersDieWithACrashedTestProcess) {
    // The orphaned peers come to us rather than to init, so that we can reap
    // them and no zombie is left behind.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct ResetReaper {
        ~ResetReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } resetReaper;
    TempDir dir("corvex-sip-crash");
    fs::path log = dir.path() / "child.log";
    ChildProcess child;
    ASSERT_TRUE(
        child.start({"/proc/self/exe", "--gtest_filter=SIPPeersTest.DISABLED_StartPeersAndDie",
                     "--gtest_also_run_disabled_tests"},
                    log,
                    {.env = {std::string(kCrashVariable) + "=1",
                             // The peers' folders, left behind by the kill, go with ours.
                             "TMPDIR=" + dir.path().string()}}));
    ASSERT_TRUE(waitUntil([&] { return child.exited(); }, 60s));
    ASSERT_TRUE(WIFSIGNALED(child.exitStatus()));

    std::ifstream in(log);
    std::string line;
    int pids[2] = {-1, -1};
    int ports[2] = {0, 0};
    while (std::getline(in, line)) {
        if (line.rfind("PEERS ", 0) == 0) {
            std::istringstream(line.substr(6)) >> pids[0] >> ports[0] >> pids[1] >> ports[1];
        }
    }
    ASSERT_GT(pids[0], 0) << "the child reported no peers";
    ASSERT_GT(pids[1], 0);
    for (int i = 0; i < 2; ++i) {
        auto gone = [pid = static_cast<pid_t>(pids[i])] {
            int status = 0;
            return ::waitpid(pid, &status, WNOHANG) == pid || processGone(pid);
        };
        // The registrar stops its workers before it goes, which takes
        // seconds on a loaded machine; a peer left running never goes.
        EXPECT_TRUE(waitUntil([&] { return gone() && !udpPortInUse(ports[i]); }, 20s))
            << "peer " << pids[i] << " on port " << ports[i] << " outlived its test";
        if (!gone()) {
            // The fault is reported; the survivor still goes.
            ::kill(pids[i], SIGTERM);
            waitUntil(gone, 2s);
        }
    }
}

}  // namespace
