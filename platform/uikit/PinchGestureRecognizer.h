// Recognizes two fingers moving apart or together: the scale is the distance
// between them over the distance when the second one came down.
#pragma once

#include "platform/uikit/GestureRecognizer.h"

namespace platform::uikit {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PinchGestureRecognizer> create() {
        return std::make_shared<PinchGestureRecognizer>();
    }
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double distance() const;
    double scale_ = 1;
    double velocity_ = 0;
    double initial_ = 0;
    double lastTime_ = 0;
};

}  // namespace platform::uikit
