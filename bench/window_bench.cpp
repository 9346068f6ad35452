// The window's start, from exec to its first frame drawn, and the memory of
// the process at that moment, beside a bare GTK 3 window that draws one line
// of text with Pango (bench/floors/bare_gtk_window.cpp), on a virtual
// display of its own. Ratios are read within one run: the machine's load
// moves both alike.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/ProcessRun.h"

namespace {

using benchrun::Clock;
using benchrun::display;
using benchrun::Program;

void runRounds(benchmark::State& state, const char* program,
               const std::function<bool(Program&)>& drawn,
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
            Program p({program});
            ok = benchrun::waitFor([&] { return drawn(p); });
            elapsed = Clock::now() - start;
            rss = benchrun::statusMB(p.pid(), "VmRSS:");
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
    runRounds(state, CORVEX_BARE_WINDOW, [](Program& p) { return p.said("first frame"); });
}

// The application's window on its first screen, in the bench's own home;
// the window logs its first frame.
void BM_CorvexWindowFirstFrame(benchmark::State& state) {
    const auto log =
        std::filesystem::path(std::getenv("CORVEX_HOME")) / "Library" / "Logs" / "corvex.log";
    setenv("CORVEX_LOG_LEVEL", "info", 1);
    runRounds(
        state, CORVEX_APP,
        [&log](Program&) { return benchrun::fileHolds(log, "window: first frame drawn"); },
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
