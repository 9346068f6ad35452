// Recognizes taps: a number of taps (1 or 2) with a number of fingers, each
// lifted without moving far, the next one beginning soon after the last.
#pragma once

#include "platform/uikit/GestureRecognizer.h"

namespace platform::uikit {

class TapGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<TapGestureRecognizer> create() {
        return std::make_shared<TapGestureRecognizer>();
    }
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return fingers_; }
    void setNumberOfTouchesRequired(int n) { fingers_ = n < 1 ? 1 : n; }

    // The longest wait between taps, in seconds.
    static constexpr double kTapInterval = 0.35;
    static constexpr double kAllowableMovement = 10;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    int taps_ = 1;
    int fingers_ = 1;
    int counted_ = 0;
    size_t down_ = 0;
    graphics::Point start_;
};

}  // namespace platform::uikit
