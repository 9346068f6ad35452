#include "platform/uikit/Keyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"

namespace platform::uikit {

Keyboard& Keyboard::shared() {
    static Keyboard k;
    return k;
}

CVXValue valueWithRect(const graphics::Rect& r) {
    return CVXValue::map(
        {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}

graphics::Rect rectFromValue(const CVXValue& v) {
    return {v["x"].toDouble(), v["y"].toDouble(), v["width"].toDouble(), v["height"].toDouble()};
}

void Keyboard::show(const View* inputView, const View* accessoryView) {
    graphics::Rect screen = Screen::mainScreen().bounds();
    double h = inputView ? inputView->frame().size.height : kHeight;
    if (accessoryView) {
        h += accessoryView->frame().size.height;
    }
    visible_ = true;
    moveTo({0, screen.size.height - h, screen.size.width, h});
}

void Keyboard::hide() {
    if (!visible_) {
        return;
    }
    graphics::Rect screen = Screen::mainScreen().bounds();
    visible_ = false;
    moveTo({0, screen.size.height, screen.size.width, frame_.size.height});
}

void Keyboard::moveTo(const graphics::Rect& end) {
    graphics::Rect begin = frame_;
    if (begin.size.height <= 0) {
        graphics::Rect screen = Screen::mainScreen().bounds();
        begin = {0, screen.size.height, screen.size.width, end.size.height};
    }
    frame_ = end;
    if (begin == end) {
        return;
    }
    foundation::NotificationCenter::defaultCenter().post(
        UIKeyboardWillChangeFrameNotification, {},
        CVXValue::map({{UIKeyboardFrameBeginUserInfoKey, valueWithRect(begin)},
                       {UIKeyboardFrameEndUserInfoKey, valueWithRect(end)},
                       {UIKeyboardAnimationDurationUserInfoKey, kDuration},
                       {UIKeyboardAnimationCurveUserInfoKey, kCurve}}));
}

}  // namespace platform::uikit
