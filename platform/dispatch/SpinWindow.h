// How long an idle thread busy-waits for its next work before it sleeps,
// learned from how long its idle spells last. Waking a sleeping thread costs
// tens of microseconds on a virtual machine, more than most blocks take: when
// work keeps coming back within a short spell (a reply to what was just
// handed out), spinning through the spell saves that wake-up; when it does
// not, the window shrinks and idle threads stop costing CPU. Thread-safe; the
// thread that waits reports its spells.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform::dispatch {

class SpinWindow {
public:
    using Duration = std::chrono::nanoseconds;

    constexpr SpinWindow(Duration floor, Duration ceiling)
        : floor_(floor), ceiling_(ceiling), window_(floor.count()) {}

    Duration current() const { return Duration(window_.load(std::memory_order_relaxed)); }

    // An idle spell ended after `spell` (spinning, sleeping or both) because
    // work came. A spell the ceiling covers widens the window to take the
    // next one like it with a margin; a longer one narrows the window by a
    // quarter, down to the floor, so that spells that alternate between
    // short and long keep most of it.
    void spellEnded(Duration spell) {
        Duration now = current();
        Duration next = spell <= ceiling_ ? std::clamp(spell + spell / 2, now, ceiling_)
                                          : std::max(floor_, now - now / 4);
        window_.store(next.count(), std::memory_order_relaxed);
    }

private:
    const Duration floor_;
    const Duration ceiling_;
    std::atomic<Duration::rep> window_;
};

}  // namespace platform::dispatch
