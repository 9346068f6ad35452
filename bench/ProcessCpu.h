// The processor time this whole process (every thread of it) has used.
#pragma once

#include <sys/resource.h>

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

// The times a thread of this process gave up its processor: waited
// (voluntary) or was preempted.
inline double switches(const rusage& usage) {
    return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

}  // namespace benchsupport
