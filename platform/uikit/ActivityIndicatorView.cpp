/*
 * Draws a ring of twelve spokes that fade from faint to full strength, and ties its visibility to
 * whether it is animating. Starting and stopping change only a flag and the hidden state; draw
 * does not read the flag.
 */
#include "platform/uikit/ActivityIndicatorView.h"

#include <cmath>

#include "platform/graphics/Path.h"

namespace platform::uikit {

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::withStyle(
    ActivityIndicatorViewStyle style) {
    return std::make_shared<ActivityIndicatorView>(style);
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : style_(style) {
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
    // The style is already set by the initializer list, so the size fits it: 37 points square for
    // WhiteLarge, 20 for the others.
    setFrame({{0, 0}, sizeThatFits({})});
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle s) {
    style_ = s;
    setNeedsDisplay();
}

// Takes effect at once: passing false reveals a stopped spinner, passing true hides it.
void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    setHidden(h && !animating_);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) {
        setHidden(true);
    }
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    return style_ == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::draw(graphics::Context& context, const Rect& rect) {
    // A colour set by hand wins over the style's own.
    Color c = color_.value_or(style_ == ActivityIndicatorViewStyle::Gray ? Color::grayColor()
                                                                         : Color::whiteColor());
    double r = std::min(rect.size.width, rect.size.height) / 2;
    context.setLineWidth(r / 5);
    for (int i = 0; i < 12; ++i) {
        double angle = i * M_PI / 6;
        // Opacity climbs from 0.25 at spoke 0 to 1.0 at spoke 11, scaled by the colour's own
        // alpha. In a 20 point square r is 10, so each spoke is 2 wide and runs from 4.5 to 9
        // points off the centre.
        context.setStrokeColor(c.withAlpha(c.alpha * (0.25 + 0.75 * i / 11.0)));
        graphics::Path spoke;
        spoke.moveTo(
            {rect.midX() + std::cos(angle) * r * 0.45, rect.midY() + std::sin(angle) * r * 0.45});
        spoke.lineTo(
            {rect.midX() + std::cos(angle) * r * 0.9, rect.midY() + std::sin(angle) * r * 0.9});
        context.stroke(spoke);
    }
}

}  // namespace platform::uikit
