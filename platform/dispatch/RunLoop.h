// The run loop that drains the main queue on the calling thread: the
// application's main thread, or a test that waits for main-queue work.
#pragma once

#include <chrono>
#include <functional>

namespace platform::dispatch {

// Runs main-queue blocks until `done` holds or `timeout` (real time) passes;
// returns whether `done` held. `done` is checked before each wait.
bool runMainQueueUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs every main-queue block that is ready now, without waiting.
void drainMainQueue();

// The application's loop: runs main-queue blocks until stopMainLoop().
void runMainLoop();
void stopMainLoop();

}  // namespace platform::dispatch
