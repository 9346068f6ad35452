// Recognizes a finger dragged across its view: began once it has moved past a
// small slop, changed as it moves, ended when it lifts; failed when it lifts
// before moving. The translation is from where the finger came down.
#pragma once

#include "platform/uikit/GestureRecognizer.h"

namespace platform::uikit {

class PanGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PanGestureRecognizer> create() {
        return std::make_shared<PanGestureRecognizer>();
    }
    // In `view`'s coordinate space (the window's for null).
    graphics::Point translationInView(const View* view) const;
    void setTranslation(graphics::Point translation, const View* view);
    // Points per second, in window coordinates.
    graphics::Point velocity() const { return velocity_; }
    // How far the finger moves before the pan begins.
    static constexpr double kSlop = 10;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    graphics::Point start_;  // window coordinates
    graphics::Point last_;
    graphics::Point velocity_;
    double lastTime_ = 0;
};

}  // namespace platform::uikit
