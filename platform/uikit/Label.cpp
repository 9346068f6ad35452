/*
 * Lays out a label's text on demand and draws it centred in height. Setters store the text or its
 * attributes and drop the cached layout; layoutFor() builds it again when the width or the
 * effective colour differs. Measuring makes a layout of its own and leaves the cached one alone.
 * The plain string mirrors attributed text, so emptiness can be tested on it alone.
 */
#include "platform/uikit/Label.h"

#include <cmath>
#include <limits>

#include "platform/graphics/DisplayText.h"

namespace platform::uikit {

Label::Label(const Rect& frame) : View(frame) {
    attributes_.font = Font::systemFontOfSize(17);
    attributes_.numberOfLines = 1;
    attributes_.lineBreakMode = LineBreakMode::TruncateTail;
    setUserInteractionEnabled(false);
    setBackgroundColor(std::nullopt);
}

// Needed after text, font, alignment or line changes, because layoutFor() compares only width and
// colour and would go on using the old layout.
void Label::invalidate() {
    layout_.reset();
    setNeedsDisplay();
}

void Label::setText(std::string text) {
    text_ = std::move(text);
    attributed_.reset();
    shown_.reset();
    if (!graphics::isWithinDisplayBounds(text_)) {
        shown_ = AttributedString(graphics::boundedForDisplay(text_));
    }
    invalidate();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    // Read before the move below empties the argument; no value clears the plain text too.
    text_ = text ? text->string() : std::string();
    attributed_ = std::move(text);
    shown_.reset();
    if (attributed_ && !graphics::isWithinDisplayBounds(text_)) {
        shown_ = graphics::boundedForDisplay(*attributed_);
    }
    invalidate();
}

std::unique_ptr<graphics::TextLayout> Label::makeLayout(const graphics::TextAttributes& a,
                                                        double width) const {
    if (shown_) {
        return std::make_unique<graphics::TextLayout>(*shown_, a, width);
    }
    return attributed_ ? std::make_unique<graphics::TextLayout>(*attributed_, a, width)
                       : std::make_unique<graphics::TextLayout>(text_, a, width);
}

void Label::setFont(const Font& f) {
    attributes_.font = f;
    invalidate();
}

void Label::setTextColor(const Color& c) {
    attributes_.color = c;
    invalidate();
}

void Label::setTextAlignment(TextAlignment a) {
    attributes_.alignment = a;
    invalidate();
}

void Label::setNumberOfLines(int n) {
    attributes_.numberOfLines = std::max(0, n);
    invalidate();
}

void Label::setLineBreakMode(LineBreakMode m) {
    attributes_.lineBreakMode = m;
    invalidate();
}

const graphics::TextLayout& Label::layoutFor(double width) const {
    graphics::TextAttributes a = attributes_;
    if (highlighted_ && highlightedColor_) {
        a.color = *highlightedColor_;
    }
    // Applied after the highlight, so a disabled label halves whichever colour was chosen: alpha
    // 0.8 becomes 0.4.
    if (!enabled_) {
        a.color = a.color.withAlpha(a.color.alpha * 0.5);
    }
    if (!layout_ || layoutWidth_ != width || !(layoutColor_ == a.color)) {
        layout_ = makeLayout(a, width);
        layoutWidth_ = width;
        layoutColor_ = a.color;
    }
    return *layout_;
}

Size Label::sizeThatFits(Size size) const {
    double width = size.width > 0 ? size.width : std::numeric_limits<double>::infinity();
    // One line never wraps, so the result may be wider than the size offered.
    if (attributes_.numberOfLines == 1) {
        width = std::numeric_limits<double>::infinity();
    }
    return makeLayout(attributes_, width)->size();
}

Size Label::intrinsicContentSize() const {
    return sizeThatFits({preferredWidth_, 0});
}

Rect Label::textRectForBounds(const Rect& b, int) const {
    const auto& layout = layoutFor(b.size.width);
    Size s = layout.size();
    // Text taller than the bounds starts at their top instead of above it. Text 21 high in bounds
    // of 44 leaves 23, and half of that floored puts it 11 down.
    double h = std::min(s.height, b.size.height);
    // Vertically centred, as labels show their text.
    return {b.origin.x, b.origin.y + std::floor((b.size.height - h) / 2), b.size.width, h};
}

void Label::draw(graphics::Context& context, const Rect& rect) {
    if (text_.empty()) {
        return;
    }
    // Virtual, so a subclass can shift the text; only the origin is used, while the layout keeps
    // the full width of rect.
    Rect r = textRectForBounds(rect, attributes_.numberOfLines);
    const auto& layout = layoutFor(rect.size.width);
    context.save();
    context.clipToRect(rect);
    layout.draw(context, r.origin);
    context.restore();
}

}  // namespace platform::uikit
