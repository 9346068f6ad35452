// Where a blocking send's answer lands. Shared by the waiting sender and
// whoever answers, so an answer that comes after the sender stopped waiting
// still writes into live memory. Thread-safe.
#pragma once

#include <memory>
#include <mutex>

#include "channels/request/CVXRequest.h"
#include "core/CVXSemaphore.h"

class CVXResponseSlot {
public:
    static std::shared_ptr<CVXResponseSlot> create() { return std::make_shared<CVXResponseSlot>(); }

    void fill(CVXResponsePtr response) {
        {
            std::lock_guard lock(mutex_);
            response_ = std::move(response);
        }
        semaphore_.signalSuccess();
    }

    // The answer, or the no-response failure when none came within `seconds`.
    CVXResponsePtr wait(double seconds) {
        if (!semaphore_.wait(seconds)) {
            return CVXResponse::noResponse();
        }
        std::lock_guard lock(mutex_);
        return response_ ? response_ : CVXResponse::noResponse();
    }

private:
    CVXSemaphore semaphore_;
    std::mutex mutex_;
    CVXResponsePtr response_;
};
