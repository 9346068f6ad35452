// How long an idle thread busy-waits for its next work before it sleeps,
// learned from how long its idle spells last. Waking a sleeping thread costs
// tens of microseconds on a virtual machine, more than most blocks take: when
// work keeps coming back within a short spell (a reply to what was just
// handed out), spinning through the spell saves that wake-up; when it does
// not, the window shrinks and idle threads stop costing CPU. Thread-safe; the
// thread that waits reports its spells.
//
// Spinning through a long spell costs more processor time than the wake-up
// it saves, so a window learns spells up to its ceiling only; beyond that it
// spins only while somebody has said that a reply is due (a request written
// to a server, a stanza handed to the delegates that answer it). A stream of
// messages that no one waits for, arriving a little too slowly to be caught
// by a short spin, then costs a wake-up per message instead of a spinning core.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform::dispatch {

class SpinWindow {
public:
    using Duration = std::chrono::nanoseconds;

    // Spells up to `ceiling` are always worth a spin; up to `dueCeiling` only
    // while a reply is due.
    constexpr SpinWindow(Duration floor, Duration ceiling) : SpinWindow(floor, ceiling, ceiling) {}
    constexpr SpinWindow(Duration floor, Duration ceiling, Duration dueCeiling)
        : floor_(floor),
          ceiling_(ceiling),
          dueCeiling_(std::max(ceiling, dueCeiling)),
          window_(floor.count()) {}

    Duration current() const {
        return std::min(Duration(window_.load(std::memory_order_relaxed)), ceiling());
    }

    // An idle spell ended after `spell` (spinning, sleeping or both) because
    // work came. A spell the ceiling covers widens the window to take the
    // next one like it with a margin; a longer one narrows the window by a
    // quarter, down to the floor, so that spells that alternate between
    // short and long keep most of it.
    void spellEnded(Duration spell) {
        Duration cap = ceiling();
        Duration now = std::min(Duration(window_.load(std::memory_order_relaxed)), cap);
        Duration next = spell <= cap ? std::clamp(spell + spell / 2, now, cap)
                                     : std::max(floor_, now - now / 4);
        window_.store(next.count(), std::memory_order_relaxed);
    }

    // Says that a reply is expected within `within`: until then idle threads
    // may spin up to their longer ceiling. Thread-safe, process-wide.
    static void expectReply(Duration within) {
        auto until = (std::chrono::steady_clock::now() + within).time_since_epoch().count();
        auto seen = dueUntil().load(std::memory_order_relaxed);
        while (seen < until &&
               !dueUntil().compare_exchange_weak(seen, until, std::memory_order_relaxed)) {
        }
    }
    static bool replyDue() {
        auto until = dueUntil().load(std::memory_order_relaxed);
        return until != 0 && std::chrono::steady_clock::now().time_since_epoch().count() < until;
    }

private:
    Duration ceiling() const { return replyDue() ? dueCeiling_ : ceiling_; }
    static std::atomic<std::chrono::steady_clock::rep>& dueUntil() {
        static std::atomic<std::chrono::steady_clock::rep> until{0};
        return until;
    }

    const Duration floor_;
    const Duration ceiling_;
    const Duration dueCeiling_;
    std::atomic<Duration::rep> window_;
};

}  // namespace platform::dispatch
