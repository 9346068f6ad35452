/*
 * Keeps one set of time limits for the process and copies it in and out whole under a mutex, so no
 * reader sees a half-made change.
 */
#include "channels/request/CVXRequestChannel.h"

#include <mutex>

namespace {
std::mutex& limitsMutex() {
    static std::mutex m;
    return m;
}
CVXRequestTimeLimits& limits() {
    static CVXRequestTimeLimits l;
    return l;
}
}  // namespace

CVXRequestTimeLimits CVXRequestTimeLimits::current() {
    std::lock_guard lock(limitsMutex());
    return limits();
}

void CVXRequestTimeLimits::setCurrent(const CVXRequestTimeLimits& l) {
    std::lock_guard lock(limitsMutex());
    limits() = l;
}
