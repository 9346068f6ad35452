/*
 * Keeps one shared record of the keyboard's frame and one host view for whatever stands in its
 * place. Showing works out the height, moves the frame, which posts the notice, and then puts the
 * views in the window; hiding takes the views out first and moves the frame below the screen. Both
 * go through moveTo() and placeViews(), and the latter lays out by the frame the former stored.
 */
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

void Keyboard::show(View* window, const std::shared_ptr<View>& inputView,
                    const std::shared_ptr<View>& accessoryView) {
    graphics::Rect screen = Screen::mainScreen().bounds();
    double h = inputView ? inputView->frame().size.height : systemHeight_;
    if (accessoryView) {
        h += accessoryView->frame().size.height;
    }
    visible_ = true;
    // An input view of 216 with an accessory of 44 on a screen 480 high gives a height of 260 and
    // a top edge at 220. This comes before placeViews(), which reads frame_.
    moveTo({0, screen.size.height - h, screen.size.width, h});
    placeViews(window, inputView, accessoryView);
}

void Keyboard::hide() {
    placeViews(nullptr, nullptr, nullptr);
    // A second hide posts nothing, though the views are cleared either way.
    if (!visible_) {
        return;
    }
    graphics::Rect screen = Screen::mainScreen().bounds();
    visible_ = false;
    moveTo({0, screen.size.height, screen.size.width, frame_.size.height});
}

namespace {
// Holds the shown views; touches beside them (where the computer's own
// keyboard stands in for the phone's) reach the screen below.
class KeyboardHostView : public View {
public:
    using View::View;
    View* hitTest(Point p, const Event* event) override {
        View* hit = View::hitTest(p, event);
        return hit == this ? nullptr : hit;
    }
};
}  // namespace

// The host is kept between shows, so having a superview is what tells that it is in use.
View* Keyboard::hostView() const {
    return host_ && host_->superview() ? host_.get() : nullptr;
}

void Keyboard::placeViews(View* window, const std::shared_ptr<View>& inputView,
                          const std::shared_ptr<View>& accessory) {
    if (host_) {
        // Walks a copy, since each removal changes the host's own list.
        for (const auto& v : std::vector<std::shared_ptr<View>>(host_->subviews())) {
            v->removeFromSuperview();
        }
        host_->removeFromSuperview();
    }
    if (!window || (!inputView && !accessory)) {
        return;
    }
    if (!host_) {
        host_ = std::make_shared<KeyboardHostView>();
        host_->setBackgroundColor(std::nullopt);
    }
    // The window fills the screen: the keyboard's screen frame is its place
    // in the window.
    host_->setFrame(frame_);
    const double w = frame_.size.width;
    double y = 0;
    if (accessory) {
        double ah = accessory->frame().size.height;
        accessory->setFrame({0, 0, w, ah});
        host_->addSubview(accessory);
        y = ah;
    }
    if (inputView) {
        inputView->setFrame({0, y, w, frame_.size.height - y});
        host_->addSubview(inputView);
    }
    window->addSubview(host_);
}

void Keyboard::moveTo(const graphics::Rect& end) {
    graphics::Rect begin = frame_;
    // A frame without height gives no useful start, so the move begins just below the screen at
    // the end height. If the end has no height either and sits at the screen's bottom, both are
    // equal and no notice goes out.
    if (begin.size.height <= 0) {
        graphics::Rect screen = Screen::mainScreen().bounds();
        begin = {0, screen.size.height, screen.size.width, end.size.height};
    }
    // Stored before the post, so an observer asking frame() gets the new place.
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
