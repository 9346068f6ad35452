// The time source of every delayed block and timer, and of "now" for dates.
// The process has one current clock; tests replace it with a VirtualClock
// whose time moves only when the test advances it. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace platform::dispatch {

using SteadyTime = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time that deadlines of delayed blocks and timers are measured on.
    virtual SteadyTime now() const = 0;
    // Wall-clock time, for dates shown to the user and stored in records.
    virtual SystemTime systemNow() const = 0;
    // A virtual clock never fires timers by itself.
    virtual bool isVirtual() const { return false; }
};

class RealClock final : public Clock {
public:
    SteadyTime now() const override { return std::chrono::steady_clock::now(); }
    SystemTime systemNow() const override { return std::chrono::system_clock::now(); }
};

// Time stands still until advance(); advancing fires every timer that falls
// due, in deadline order, by submitting its block to its queue.
class VirtualClock final : public Clock, public std::enable_shared_from_this<VirtualClock> {
public:
    explicit VirtualClock(SystemTime start = std::chrono::system_clock::now());
    SteadyTime now() const override;
    SystemTime systemNow() const override;
    bool isVirtual() const override { return true; }
    void advance(Duration d);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The clock in use. Setting a clock moves pending delayed blocks onto it with
// the time they still had to wait.
std::shared_ptr<Clock> clock();
void setClock(std::shared_ptr<Clock> clock);

namespace detail {
// For delayed blocks and timers: calls `fire` once `delay` has passed on the
// current clock, then every `interval` when it is not zero, until `cancelled`
// is set. `fire` runs on the clock's own thread (or in advance()) and must
// only hand work on.
void scheduleAfter(Duration delay, Duration interval, std::function<void()> fire,
                   std::shared_ptr<std::atomic<bool>> cancelled = nullptr);
}  // namespace detail

}  // namespace platform::dispatch
