/*
 * Collects deliveries in a locked deque and drains them in blocks on the target queue. The
 * scheduled_ flag keeps at most one block queued or running, which preserves the order.
 */
#include "core/CVXDeliveryLane.h"

#include <exception>
#include <utility>

#include "platform/log/Log.h"

namespace {
// Deliveries one block runs before it lets the queue's other work go first.
constexpr int kBatch = 64;
}  // namespace

std::shared_ptr<CVXDeliveryLane> CVXDeliveryLane::create(CVXQueue queue) {
    return std::make_shared<CVXDeliveryLane>(Token{}, std::move(queue));
}

CVXDeliveryLane::CVXDeliveryLane(Token, CVXQueue queue) : queue_(std::move(queue)) {}

void CVXDeliveryLane::deliver(std::function<void()> delivery) {
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(delivery));
        // Only the caller that turns the flag from false to true schedules a block; the others
        // rely on the one under way.
        start = !std::exchange(scheduled_, true);
    }
    if (start) {
        p_schedule();
    }
}

void CVXDeliveryLane::p_schedule() {
    queue_->async([self = shared_from_this()] { self->p_run(); });
}

void CVXDeliveryLane::p_run() {
    for (int n = 0;; ++n) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            // Tested before the batch limit: 64 deliveries end here and clear the flag, while with
            // 65 the last one goes to a new block.
            if (pending_.empty()) {
                scheduled_ = false;
                return;
            }
            if (n == kBatch) {
                break;  // still scheduled: the next block goes on
            }
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        try {
            // Called without the lock, so a delivery may hand in further ones.
            next();
        } catch (const std::exception& e) {
            platform::log::error(platform::log::Core,
                                 "a delivery on queue " + queue_->label() + " threw: " + e.what());
        } catch (...) {
            platform::log::error(platform::log::Core,
                                 "a delivery on queue " + queue_->label() + " threw");
        }
    }
    p_schedule();
}
