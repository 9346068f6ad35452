// The window's start, from exec to its first frame drawn, and the memory of
// the process at that moment, beside a bare GTK 3 window that draws one line
// of text with Pango (bench/floors/bare_gtk_window.cpp), on a virtual
// display of its own. Ratios are read within one run: the machine's load
// moves both alike.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualDisplay.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stopped at exit with the bench.
const testsupport::VirtualDisplay& display() {
    static testsupport::VirtualDisplay d;
    static bool used = [] {
        d.use();
        return true;
    }();
    (void)used;
    return d;
}

// The resident memory of a process, in megabytes.
double residentMB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        std::getline(status, key);
    }
    return 0;
}

// A program on the display, its output and errors on a pipe read here;
// stopped with it.
struct Started {
    explicit Started(const char* program) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        // The child writes to the pipe's write end, opened again by its name.
        process.start({program}, "/proc/self/fd/" + std::to_string(fds[1]));
        close(fds[1]);
        out = fds[0];
    }
    ~Started() {
        process.stop();
        if (out >= 0) {
            close(out);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    testsupport::ChildProcess process;
    int out = -1;
};

// Waits for `done` to hold, looking every half millisecond; false after 20 s.
template <class F>
bool waitFor(F done) {
    auto until = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

bool lineOnOutput(int fd, const std::string& line) {
    static std::string seen;
    pollfd p{fd, POLLIN, 0};
    char buffer[256];
    while (poll(&p, 1, 0) == 1) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        seen.append(buffer, static_cast<size_t>(n));
    }
    if (seen.find(line) != std::string::npos) {
        seen.clear();
        return true;
    }
    return false;
}

void runRounds(benchmark::State& state, const char* program,
               const std::function<bool(const Started&)>& drawn,
               const std::function<void()>& before = {}) {
    if (display().name().empty()) {
        state.SkipWithError("no virtual display (Xvfb)");
        return;
    }
    double rss = 0;
    for (auto _ : state) {
        if (before) {
            before();
        }
        auto start = Clock::now();
        bool ok = false;
        std::chrono::steady_clock::duration elapsed{};
        {
            Started s(program);
            ok = waitFor([&] { return drawn(s); });
            elapsed = Clock::now() - start;
            rss = residentMB(s.process.pid());
        }
        if (!ok) {
            state.SkipWithError("no first frame within 20 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    state.counters["RSS_MB"] = rss;
}

void BM_BareWindowFirstFrame(benchmark::State& state) {
    runRounds(state, CORVEX_BARE_WINDOW,
              [](const Started& s) { return lineOnOutput(s.out, "first frame"); });
}

// The application's window on its first screen, in the bench's own home;
// the window logs its first frame.
void BM_CorvexWindowFirstFrame(benchmark::State& state) {
    const auto log =
        std::filesystem::path(std::getenv("CORVEX_HOME")) / "Library" / "Logs" / "corvex.log";
    setenv("CORVEX_LOG_LEVEL", "info", 1);
    runRounds(
        state, CORVEX_APP,
        [&log](const Started&) {
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            return text.find("window: first frame drawn") != std::string::npos;
        },
        [&log] { std::filesystem::remove(log); });
}

// Alternating, three rounds: each ratio is read from one round's pair.
BENCHMARK(BM_BareWindowFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(BM_CorvexWindowFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3);

}  // namespace
