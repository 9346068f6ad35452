// The on-screen keyboard as the screens see it: when a text input becomes or
// resigns first responder, or changes its input view while editing, the
// keyboard's frame changes and the will-change-frame notice is posted on the
// default notification centre with the begin and end frames, the duration and
// the curve. Main queue only.
#pragma once

#include "core/CVXValue.h"
#include "platform/graphics/Geometry.h"

namespace platform::uikit {

class View;

inline constexpr const char* UIKeyboardWillChangeFrameNotification =
    "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* UIKeyboardAnimationCurveUserInfoKey =
    "UIKeyboardAnimationCurveUserInfoKey";

class Keyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr double kDuration = 0.25;
    static constexpr int kCurve = 7;

    static Keyboard& shared();
    // The keyboard's frame in screen coordinates (below the screen when hidden).
    graphics::Rect frame() const { return frame_; }
    bool isVisible() const { return visible_; }

    // Called by text inputs: shown with this input view and accessory view
    // (either may be null), or hidden.
    void show(const View* inputView, const View* accessoryView);
    void hide();

private:
    void moveTo(const graphics::Rect& end);
    graphics::Rect frame_;
    bool visible_ = false;
};

// A rectangle as a notice carries it: a map of x, y, width and height.
CVXValue valueWithRect(const graphics::Rect& r);
graphics::Rect rectFromValue(const CVXValue& v);

}  // namespace platform::uikit
