// The window's start, from exec to its first frame drawn, and the memory of
// the process at that moment, beside a bare GTK 3 window that draws one line
// of text with Pango (bench/floors/bare_gtk_window.cpp), on a virtual
// display of its own. The bare window runs without GTK's OpenGL set-up, as
// the application does (benchrun::bareWindowEnv). Ratios are read within one
// run: the machine's load moves both alike.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/ProcessRun.h"

namespace {

using benchrun::Clock;
using benchrun::display;
using benchrun::Program;

// Why the last start drew no frame: the program, and how it stood then.
std::string& noFrame() {
    static std::string why;
    return why;
}

// Starts the program and waits for its first frame: the time from exec, and
// the resident memory then; nothing when no frame came within 20 s.
std::optional<std::pair<double, double>> firstFrame(const char* program,
                                                    const std::function<bool(Program&)>& drawn,
                                                    const std::vector<std::string>& env = {}) {
    auto start = Clock::now();
    Program p({program}, env);
    if (!benchrun::waitFor([&] { return drawn(p); })) {
        noFrame() =
            std::string("no first frame within 20 s from ") + program + " (" + p.state() + ")";
        return std::nullopt;
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return std::pair(ms, benchrun::statusMB(p.pid(), "VmRSS:"));
}

bool bareDrawn(Program& p) {
    return p.said("first frame");
}

std::optional<std::pair<double, double>> bareFirstFrame() {
    return firstFrame(CORVEX_BARE_WINDOW, bareDrawn, benchrun::bareWindowEnv());
}

// The application's window on its first screen, in the bench's own home;
// the window logs its first frame.
const std::filesystem::path& corvexLog() {
    static const auto log =
        std::filesystem::path(std::getenv("CORVEX_HOME")) / "Library" / "Logs" / "corvex.log";
    setenv("CORVEX_LOG_LEVEL", "info", 1);
    return log;
}

bool corvexDrawn(Program&) {
    return benchrun::fileHolds(corvexLog(), "window: first frame drawn");
}

std::optional<std::pair<double, double>> corvexFirstFrame() {
    std::filesystem::remove(corvexLog());
    return firstFrame(CORVEX_APP, corvexDrawn);
}

void runRounds(benchmark::State& state,
               const std::function<std::optional<std::pair<double, double>>()>& run) {
    if (display().name().empty()) {
        state.SkipWithError("no virtual display (Xvfb)");
        return;
    }
    double rss = 0;
    for (auto _ : state) {
        auto frame = run();
        if (!frame) {
            state.SkipWithError(noFrame().c_str());
            return;
        }
        state.SetIterationTime(frame->first / 1000);
        rss = frame->second;
    }
    state.counters["RSS_MB"] = rss;
}

void BM_BareWindowFirstFrame(benchmark::State& state) {
    runRounds(state, bareFirstFrame);
}

void BM_CorvexWindowFirstFrame(benchmark::State& state) {
    runRounds(state, corvexFirstFrame);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One round: the application and the bare window started in turn, so that
// both see the same moments of a loaded machine; the ratio is that of the
// medians (a single start held up by the machine moves neither). Each goes
// first in every other pair, so neither always starts right after the other
// has ended, and one start of each comes before the round, uncounted: the
// first start after a pause finds its files colder than every later one.
// The time reported is the application's.
void BM_WindowFirstFrameBesideBare(benchmark::State& state) {
    if (display().name().empty()) {
        state.SkipWithError("no virtual display (Xvfb)");
        return;
    }
    if (!bareFirstFrame() || !corvexFirstFrame()) {
        state.SkipWithError(noFrame().c_str());
        return;
    }
    std::vector<double> ours, bare;
    bool bareFirst = true;
    for (auto _ : state) {
        std::optional<std::pair<double, double>> b, c;
        if (bareFirst) {
            b = bareFirstFrame();
            c = corvexFirstFrame();
        } else {
            c = corvexFirstFrame();
            b = bareFirstFrame();
        }
        bareFirst = !bareFirst;
        if (!b || !c) {
            state.SkipWithError(noFrame().c_str());
            return;
        }
        bare.push_back(b->first);
        ours.push_back(c->first);
        state.SetIterationTime(c->first / 1000);
    }
    state.counters["corvex_ms"] = median(ours);
    state.counters["bare_ms"] = median(bare);
    state.counters["ratio"] = median(ours) / median(bare);
}

// Three rounds each; the pair of the first two interleaved with
// --benchmark_enable_random_interleaving=true, the third alternating by itself.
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
BENCHMARK(BM_WindowFirstFrameBesideBare)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(21)
    ->Repetitions(3);

}  // namespace
