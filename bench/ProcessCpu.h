// The processor time this whole process (every thread of it) has used.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// The times a thread of this process gave up its processor: waited
// (voluntary) or was preempted.
inline double switches(const rusage& usage) {
    return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

}  // namespace benchsupport
