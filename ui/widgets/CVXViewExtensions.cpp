/*
 * Reads and changes views through their frames, so positions are in the superview's coordinates.
 * The frame setters share one helper that copies the frame, changes a part and sets the whole
 * back. Two functions deal with keyboard movement: one runs a block inside an animation timed by a
 * notice's user info; the other builds such user info itself, moves a view through the first, then
 * posts the notice. Nothing is kept here between calls.
 */
#include "ui/widgets/CVXViewExtensions.h"

#include <limits>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/TextMeasure.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TapGestureRecognizer.h"

using platform::uikit::View;

double c_height(const View& view) {
    return view.frame().size.height;
}
double c_width(const View& view) {
    return view.frame().size.width;
}
double c_top(const View& view) {
    return view.frame().origin.y;
}
double c_left(const View& view) {
    return view.frame().origin.x;
}
double c_right(const View& view) {
    auto f = view.frame();
    return f.origin.x + f.size.width;
}
double c_bottom(const View& view) {
    auto f = view.frame();
    return f.origin.y + f.size.height;
}
double c_screenWidth() {
    return platform::uikit::Screen::mainScreen().bounds().size.width;
}
double c_screenHeight() {
    return platform::uikit::Screen::mainScreen().bounds().size.height;
}

// Without clipping, subviews would still paint over the rounded corners.
void c_setCornerRadius(View& view, double radius) {
    view.setClipsToBounds(true);
    view.layer().setCornerRadius(radius);
}
void c_setCornerRadiusForWidth(View& view) {
    c_setCornerRadius(view, c_width(view) / 2);
}
// The radius is taken from the height at the time of the call, 40 giving 20; a later resize needs
// another call.
void c_setCornerRadiusForHeight(View& view) {
    c_setCornerRadius(view, c_height(view) / 2);
}
// The result is a circle only when the view is square, since the radius comes from the height
// alone.
void CVXSetAvatarRim(View& view, double rimWidth) {
    c_setCornerRadiusForHeight(view);
    view.layer().setBorderWidth(rimWidth);
    view.layer().setBorderColor(platform::graphics::Color::white(1, 0.8));
}

namespace {
// `change` gets a reference to a local copy, so nothing reaches the view until the single
// setFrame.
template <class F>
void changeFrame(View& view, F change) {
    auto f = view.frame();
    change(f);
    view.setFrame(f);
}
}  // namespace

double UIViewExtension::x(const View& view) {
    return view.frame().origin.x;
}
void UIViewExtension::setX(View& view, double x) {
    changeFrame(view, [&](auto& f) { f.origin.x = x; });
}
double UIViewExtension::y(const View& view) {
    return view.frame().origin.y;
}
void UIViewExtension::setY(View& view, double y) {
    changeFrame(view, [&](auto& f) { f.origin.y = y; });
}
double UIViewExtension::width(const View& view) {
    return view.frame().size.width;
}
void UIViewExtension::setWidth(View& view, double width) {
    changeFrame(view, [&](auto& f) { f.size.width = width; });
}
double UIViewExtension::height(const View& view) {
    return view.frame().size.height;
}
void UIViewExtension::setHeight(View& view, double height) {
    changeFrame(view, [&](auto& f) { f.size.height = height; });
}
Size UIViewExtension::size(const View& view) {
    return view.frame().size;
}
void UIViewExtension::setSize(View& view, Size size) {
    changeFrame(view, [&](auto& f) { f.size = size; });
}
Point UIViewExtension::origin(const View& view) {
    return view.frame().origin;
}
void UIViewExtension::setOrigin(View& view, Point origin) {
    changeFrame(view, [&](auto& f) { f.origin = origin; });
}

void c_animationWithKeyboardUserInfo(const CVXValue& userInfo, const std::function<void()>& block) {
    // The duration is a single-precision number in the notice.
    auto duration =
        float(userInfo[platform::uikit::UIKeyboardAnimationDurationUserInfoKey].toDouble());
    auto curve = userInfo[platform::uikit::UIKeyboardAnimationCurveUserInfoKey].toInt64();
    // Duration and curve are set after the animation begins and before the block, because they
    // apply to the changes that follow them. A null block still leaves begin and commit paired.
    View::beginAnimations();
    View::setAnimationDuration(duration);
    View::setAnimationCurve(platform::uikit::AnimationCurve(curve));
    if (block) {
        block();
    }
    View::commitAnimations();
}

void c_enableTapHideKeyboard(View& view) {
    auto tap = platform::uikit::TapGestureRecognizer::create();
    // The view holds the recognizer and the recognizer its handler, so a strong pointer here would
    // form a cycle and keep the view alive. Each call adds one more recognizer.
    std::weak_ptr<View> weak = view.ptr();
    tap->addHandler([weak](platform::uikit::GestureRecognizer&) {
        if (auto v = weak.lock()) {
            v->endEditing(true);
        }
    });
    view.addGestureRecognizer(tap);
}

namespace {
Size measureLabel(const platform::uikit::Label& label, Size constraint) {
    return platform::graphics::measureText(label.text(), label.font(), constraint);
}
}  // namespace

Size c_sizeOfConstrainedWidth(const platform::uikit::Label& label) {
    // The width is narrowed to single precision before measuring; the largest float stands for no
    // height limit.
    return measureLabel(label, {double(float(c_width(label))), std::numeric_limits<float>::max()});
}
Size c_sizeOfConstrainedHeight(const platform::uikit::Label& label) {
    return measureLabel(label, {std::numeric_limits<float>::max(), double(float(c_height(label)))});
}

void c_moveWithKeyboardNotification(platform::uikit::View& view,
                                    const platform::graphics::Rect& target) {
    if (view.frame() == target) {
        return;
    }
    using namespace platform::uikit;
    // Built before the move, while view.frame() is still the starting frame; afterwards both
    // rectangles would be the target.
    CVXValue userInfo =
        CVXValue::map({{UIKeyboardAnimationCurveUserInfoKey, int64_t(7)},
                       {UIKeyboardAnimationDurationUserInfoKey, 0.25},
                       {UIKeyboardFrameBeginUserInfoKey, valueWithRect(view.frame())},
                       {UIKeyboardFrameEndUserInfoKey, valueWithRect(target)}});
    auto keep = view.ptr();
    c_animationWithKeyboardUserInfo(userInfo, [keep, target] { keep->setFrame(target); });
    // Posted after the frame is set, so an observer that reads the view's frame finds the target.
    platform::foundation::NotificationCenter::defaultCenter().post(
        UIKeyboardWillChangeFrameNotification, {}, userInfo);
}
