#include "core/CVXDispatch.h"

#include <cstdlib>
#include <string>

#include "platform/log/Log.h"

namespace {

// A fault of the program, not of its input: builds with queue checks stop at
// it so the test that reached it fails; others keep running on the log.
void p_queueFault(const std::string& text) {
    platform::log::error(platform::log::Core, text);
#ifdef CORVEX_QUEUE_CHECKS
    std::abort();
#endif
}

}  // namespace

bool CVXCheckOnQueue(const void* tag, const char* where) {
    if (CVXIsOnQueue(tag)) {
        return true;
    }
    p_queueFault(std::string("runs off its queue: ") + where);
    return false;
}

bool CVXIsOnMainQueue() {
    auto* current = platform::dispatch::Queue::current();
    return current && current->kind() == platform::dispatch::Queue::Kind::Main;
}

bool CVXRefuseOnMainQueue(const char* operation) {
    if (!CVXIsOnMainQueue()) {
        return false;
    }
    p_queueFault(std::string("waits for the network on the main queue, refused: ") + operation);
    return true;
}

CVXMainQueueWaitWatch::CVXMainQueueWaitWatch(const char* what)
    : what_(what), onMain_(CVXIsOnMainQueue()) {
    if (onMain_) {
        start_ = std::chrono::steady_clock::now();
    }
}

CVXMainQueueWaitWatch::~CVXMainQueueWaitWatch() {
    if (!onMain_) {
        return;
    }
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    if (waited > kCVXMainQueueWaitLimit) {
        p_queueFault(std::string("the main queue waited ") + std::to_string(waited.count()) +
                     " ms: " + what_);
    }
}
