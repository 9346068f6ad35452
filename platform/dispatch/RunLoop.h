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

// For a host whose own loop drains the main queue (a GUI toolkit's): called,
// from any thread, whenever main-queue work is queued. It must only hand the
// news on (wake the host's loop); null removes it.
void setMainQueueWakeHandler(std::function<void()> wake);

}  // namespace platform::dispatch
