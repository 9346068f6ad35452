// A finger on the screen: where it is, where it was, how many taps it made and
// the view it began in. Made by the host or the test harness; read on the main
// queue by views and gesture recognizers.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform::uikit {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    TouchPhase phase() const { return phase_; }
    int tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }
    // The view the touch began in (the hit-tested view); null once it has gone.
    std::shared_ptr<View> view() const { return view_.lock(); }
    // In `view`'s coordinates; in window coordinates for null.
    graphics::Point locationInView(const View* view) const;
    graphics::Point previousLocationInView(const View* view) const;
    graphics::Point locationInWindow() const { return location_; }

    // Set by the host or harness that makes the touch.
    void update(TouchPhase phase, graphics::Point windowLocation, double timestamp);
    void setTapCount(int count) { tapCount_ = count; }

private:
    friend class Window;
    friend class GestureRecognizer;
    TouchPhase phase_ = TouchPhase::Began;
    graphics::Point location_;
    graphics::Point previous_;
    int tapCount_ = 1;
    double timestamp_ = 0;
    std::weak_ptr<View> view_;
    Window* window_ = nullptr;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
    bool deliveredToView_ = true;
};

using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

// The touches of one moment: every touch down or changing.
struct Event {
    TouchSet touches;
    double timestamp = 0;
};

}  // namespace platform::uikit
