// The on-screen keyboard as the screens see it: when a text input becomes or
// resigns first responder, or changes its input view while editing, the
// keyboard's frame changes and the will-change-frame notice is posted on the
// default notification centre with the begin and end frames, the duration and
// the curve. An input's own input view (a picker, say) and accessory view
// are placed where the keyboard shows, at the bottom of the input's window
// and above everything else in it, and taken away when it goes. Main queue
// only. The device's own keyboard is a phone's (216 points high) unless the
// host says otherwise: in the desktop window the computer's keyboard takes
// no room on the screen, and only an input view or accessory view does.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "value/CVXValue.h"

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
    // The height the device's own keyboard takes while a text input without
    // an input view edits: kHeight until a host sets it (0 in the window).
    double systemKeyboardHeight() const { return systemHeight_; }
    void setSystemKeyboardHeight(double height) { systemHeight_ = height > 0 ? height : 0; }
    // The keyboard's frame in screen coordinates (below the screen when hidden).
    graphics::Rect frame() const { return frame_; }
    bool isVisible() const { return visible_; }

    // Called by text inputs: shown with an input's input view and accessory
    // view (either may be null) in the input's window (the root view of the
    // window it is in), or hidden.
    void show(View* window, const std::shared_ptr<View>& inputView,
              const std::shared_ptr<View>& accessoryView);
    void hide();
    // The view that holds the shown input and accessory views in the
    // window, or null while none shows.
    View* hostView() const;

private:
    void moveTo(const graphics::Rect& end);
    void placeViews(View* window, const std::shared_ptr<View>& inputView,
                    const std::shared_ptr<View>& accessory);
    graphics::Rect frame_;
    bool visible_ = false;
    double systemHeight_ = kHeight;
    std::shared_ptr<View> host_;
};

// A rectangle as a notice carries it: a map of x, y, width and height.
CVXValue valueWithRect(const graphics::Rect& r);
graphics::Rect rectFromValue(const CVXValue& v);

}  // namespace platform::uikit
