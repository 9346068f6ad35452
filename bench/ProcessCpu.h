// The processor time this whole process (every thread of it) has used.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace benchsupport {

inline rusage processUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

inline double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User and kernel time together.
inline double cpuSeconds(const rusage& usage) {
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double processCpuSeconds() {
    return cpuSeconds(processUsage());
}

// The time each thread of this process has spent on a processor, as the
// scheduler counts it (/proc/self/task/*/schedstat, nanoseconds): those of
// the calling thread and those of all the others. Read per thread, since
// the usage figures of one thread lag behind its running time.
struct ThreadSplit {
    double self = 0;
    double others = 0;
};

inline ThreadSplit threadCpuSplit() {
    ThreadSplit split;
    const auto self = std::to_string(::gettid());
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (!(stat >> ns)) {
            continue;  // the thread ended meanwhile
        }
        (task.path().filename() == self ? split.self : split.others) +=
            static_cast<double>(ns) / 1e9;
    }
    return split;
}

// An idle bench's reading: sleeps a second per iteration of `state` and
// reports, in processor seconds per second, what every other thread of the
// program used (`cpu_per_s`) and what this thread used to wake and read the
// figures (`waker_per_s`), the floor of any such reading (a wake-up costs a
// loaded virtual machine up to a few milliseconds).
template <class State>
void reportIdleCpu(State& state) {
    double cpu = 0;
    double waker = 0;
    for (auto _ : state) {
        auto before = threadCpuSplit();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto after = threadCpuSplit();
        cpu += after.others - before.others;
        waker += after.self - before.self;
    }
    state.counters["cpu_per_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["waker_per_s"] = waker / static_cast<double>(state.iterations());
}

// The times a thread of this process gave up its processor: waited
// (voluntary) or was preempted.
inline double switches(const rusage& usage) {
    return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

}  // namespace benchsupport
