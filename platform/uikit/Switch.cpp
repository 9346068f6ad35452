/*
 * Holds an on/off flag, flips it when a touch ends on or near the control, and draws it as a
 * rounded track with a knob. The flag changes before value-changed is sent, so handlers read the
 * new state.
 */
#include "platform/uikit/Switch.h"

#include "platform/graphics/Path.h"

namespace platform::uikit {

using graphics::Path;

// Takes just the origin from the frame; the size is fixed.
Switch::Switch(const Rect& frame) : Control({frame.origin, {51, 31}}) {
    setBackgroundColor(std::nullopt);
}

void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::endTracking(const Touch* touch, const Event&) {
    // The negative inset widens the accepted area by kTouchSlop on each side.
    if (touch && bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(touch->locationInView(this))) {
        setOn(!on_);
        sendActionsForControlEvents(ControlEventValueChanged);
    }
}

void Switch::draw(graphics::Context& context, const Rect& rect) {
    double h = rect.size.height;
    Color track = on_ ? onTint_.value_or(Color::hex(0x4CD964)) : Color::white(0.9);
    context.setFillColor(track);
    context.fill(Path::roundedRect(rect, h / 2));
    double knob = h - 4;
    // At 51 by 31 the knob is 27 wide, with x at 22 when on and 2 when off.
    double x = on_ ? rect.maxX() - knob - 2 : rect.minX() + 2;
    context.setFillColor(Color::whiteColor());
    context.fill(Path::ellipse({x, rect.minY() + 2, knob, knob}));
}

}  // namespace platform::uikit
