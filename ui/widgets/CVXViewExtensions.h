// What every screen and widget calls on its views: frame parts to read and
// change, rounded corners, label text sizes, animating with the keyboard and
// ending editing on a tap. Plain functions of a view's own state; main queue.
#pragma once

#include <functional>

#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"
#include "value/CVXValue.h"

using platform::graphics::Point;
using platform::graphics::Size;

// Frame edges and lengths; the screen's size from the main screen's bounds.
double c_height(const platform::uikit::View& view);
double c_width(const platform::uikit::View& view);
double c_top(const platform::uikit::View& view);
double c_left(const platform::uikit::View& view);
double c_right(const platform::uikit::View& view);
double c_bottom(const platform::uikit::View& view);
double c_screenWidth();
double c_screenHeight();

// Clipping on and the layer's corner radius; half the width or height makes
// a pill or a circle.
void c_setCornerRadius(platform::uikit::View& view, double radius);
void c_setCornerRadiusForWidth(platform::uikit::View& view);
void c_setCornerRadiusForHeight(platform::uikit::View& view);
// A round avatar's frame: a circle with the light rim every avatar wears.
void CVXSetAvatarRim(platform::uikit::View& view, double rimWidth);

// The frame's parts as properties: each setter keeps the rest of the frame.
struct UIViewExtension {
    static double x(const platform::uikit::View& view);
    static void setX(platform::uikit::View& view, double x);
    static double y(const platform::uikit::View& view);
    static void setY(platform::uikit::View& view, double y);
    static double width(const platform::uikit::View& view);
    static void setWidth(platform::uikit::View& view, double width);
    static double height(const platform::uikit::View& view);
    static void setHeight(platform::uikit::View& view, double height);
    static Size size(const platform::uikit::View& view);
    static void setSize(platform::uikit::View& view, Size size);
    static Point origin(const platform::uikit::View& view);
    static void setOrigin(platform::uikit::View& view, Point origin);
};

// Runs `block` inside a view animation with the duration and curve of a
// keyboard notice's user info, so its frame changes move with the keyboard.
void c_animationWithKeyboardUserInfo(const CVXValue& userInfo, const std::function<void()>& block);
// Moves a panel that stands in for the keyboard to `target` as the system
// keyboard moves (curve 7, 0.25 s) and announces the move with the
// keyboard's frame-change notice; nothing when it is there already.
void c_moveWithKeyboardNotification(platform::uikit::View& view,
                                    const platform::graphics::Rect& target);
// A tap anywhere in the view ends editing in it (the keyboard goes away).
void c_enableTapHideKeyboard(platform::uikit::View& view);

// The size of a label's text in its font, wrapping within the frame's width
// (height unbounded), or within the frame's height (width unbounded).
Size c_sizeOfConstrainedWidth(const platform::uikit::Label& label);
Size c_sizeOfConstrainedHeight(const platform::uikit::Label& label);
