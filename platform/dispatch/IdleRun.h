// Running a block on the calling thread while a serial queue is idle, as a
// worker would take the queue, instead of handing the block to a worker.
// Callable from any thread; the block runs before the call returns or not at all.
#pragma once

#include <functional>

namespace platform::dispatch {

class Queue;

// Runs the block on the calling thread, holding the queue meanwhile, when
// `queue` is a serial queue that is idle (nothing running, nothing waiting),
// and answers true; otherwise runs nothing and answers false, so that the
// caller may queue the block instead of waiting for its turn. Always false
// for the main and the concurrent queues.
bool runIfIdle(Queue& queue, const std::function<void()>& block);

}  // namespace platform::dispatch
