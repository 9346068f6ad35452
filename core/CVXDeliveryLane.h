#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/CVXDispatch.h"

// Deliveries bound for one queue, run there one at a time in the order they
// were handed in, several to a block of the queue when they come together: a
// burst costs the queue one hand-over instead of one per delivery. Any thread
// may hand in. A delivery that throws is logged and loses only itself.
class CVXDeliveryLane : public std::enable_shared_from_this<CVXDeliveryLane> {
    struct Token {};

public:
    static std::shared_ptr<CVXDeliveryLane> create(CVXQueue queue);
    CVXDeliveryLane(Token, CVXQueue queue);

    void deliver(std::function<void()> delivery);
    const CVXQueue& queue() const { return queue_; }

private:
    void p_schedule();
    void p_run();

    const CVXQueue queue_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool scheduled_ = false;
};
