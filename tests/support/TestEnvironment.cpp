// The test program's own environment, set before any test runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// Every TLS client context the libraries make (each XMPP connection makes
// its own) loads the default trust store, some 150 certificates decoded one
// by one: under the sanitizers a third of the processor time of a test that
// logs in on the local ship. The tests only ever talk to local servers whose
// CA they name themselves, so an empty default store leaves every
// verification as it is.
const bool kEmptyDefaultTrustStore = [] {
    ::setenv("SSL_CERT_FILE", "/dev/null", 1);
    return true;
}();

// A test still running after this long prints the stacks of all its
// threads (through gdb), once: one that hangs until ctest's limit ends it
// then says where it hung. It only reports; the limit stays ctest's.
constexpr auto kStuckAfter = std::chrono::seconds(240);

// What the watch reads: never freed, as the watching thread outlives every
// object the program destroys at its exit.
struct TestUnderWay {
    std::mutex mutex;
    std::condition_variable changed;
    std::string name;
    std::optional<std::chrono::steady_clock::time_point> startedAt;
    uint64_t test = 0;
};

void reportStuck(const std::string& name) {
    std::fprintf(stderr, "%s is still running after %lld s; its threads:\n", name.c_str(),
                 static_cast<long long>(kStuckAfter.count()));
    std::fflush(nullptr);
    const std::string command = "gdb -nx -q -batch -p " + std::to_string(::getpid()) +
                                " -ex 'thread apply all bt 30' 1>&2 </dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "(gdb could not read the stacks)\n");
    }
}

void watch(TestUnderWay& t) {
    std::unique_lock lock(t.mutex);
    uint64_t reported = 0;
    for (;;) {
        if (!t.startedAt || t.test == reported) {
            t.changed.wait(lock);
            continue;
        }
        const uint64_t test = t.test;
        if (t.changed.wait_until(lock, *t.startedAt + kStuckAfter) == std::cv_status::timeout &&
            t.startedAt && t.test == test) {
            reported = test;
            const std::string name = t.name;
            lock.unlock();
            reportStuck(name);
            lock.lock();
        }
    }
}

class StuckTestReporter : public ::testing::EmptyTestEventListener {
public:
    explicit StuckTestReporter(TestUnderWay& t) : t_(t) {}
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard lock(t_.mutex);
        t_.name = std::string(info.test_suite_name()) + "." + info.name();
        t_.startedAt = std::chrono::steady_clock::now();
        ++t_.test;
        t_.changed.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lock(t_.mutex);
        t_.startedAt.reset();
        t_.changed.notify_all();
    }

private:
    TestUnderWay& t_;
};

TestUnderWay* const kTestUnderWay = [] {
    auto* t = new TestUnderWay;
    std::thread([t] { watch(*t); }).detach();
    ::testing::UnitTest::GetInstance()->listeners().Append(new StuckTestReporter(*t));
    return t;
}();

}  // namespace
