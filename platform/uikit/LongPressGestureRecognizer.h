// Recognizes a finger held still for a minimum duration: began when the time
// is up, changed as it moves, ended when it lifts; failed when it lifts or
// moves too far first.
#pragma once

#include "platform/uikit/GestureRecognizer.h"

namespace platform::uikit {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<LongPressGestureRecognizer> create() {
        return std::make_shared<LongPressGestureRecognizer>();
    }
    double minimumPressDuration() const { return duration_; }
    void setMinimumPressDuration(double s) { duration_ = s; }
    double allowableMovement() const { return movement_; }
    void setAllowableMovement(double m) { movement_ = m; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double duration_ = 0.5;
    double movement_ = 10;
    graphics::Point start_;
};

}  // namespace platform::uikit
