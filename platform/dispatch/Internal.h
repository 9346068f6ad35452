// Pieces shared by the dispatch sources; not part of the layer's interface.
#pragma once

#include <functional>

#include "platform/dispatch/Queue.h"

namespace platform::dispatch::detail {

// Runs `fn` on a pool thread. The pool grows while every thread is busy, so a
// block that blocks (a request waiting for its reply) never starves others.
void poolSubmit(std::function<void()> fn);

// Registers a delayed block with the timer scheduler of the current clock.
void scheduleAfter(Duration delay, QueuePtr queue, Block block);

}  // namespace platform::dispatch::detail
