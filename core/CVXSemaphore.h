#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A one-shot success-or-failure signal with a timed wait, on which blocking
// request sends are built. Signals may come from any thread, any number of
// times; once one has arrived every wait answers at once.
class CVXSemaphore {
public:
    CVXSemaphore() = default;
    CVXSemaphore(const CVXSemaphore&) = delete;
    CVXSemaphore& operator=(const CVXSemaphore&) = delete;

    // Starts a new round. A thread already waiting keeps waiting, for a signal
    // of the new round or its own time limit.
    void reset();
    void signalSuccess();
    void signalFailure();
    // True only when success was signalled and failure never was. A negative
    // time-out waits until a signal; 0 only polls; false on time-out.
    [[nodiscard]] bool wait(double timeoutSeconds);

private:
    static constexpr uint32_t kFailure = 1;
    static constexpr uint32_t kSuccess = 2;
    void signal(uint32_t bit);

    std::atomic<uint32_t> atomicFlags{0};
    std::mutex mutex_;
    std::condition_variable cv_;
};
