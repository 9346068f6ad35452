/*
 * Lays out, measures, scrolls and draws many-line text, and passes the editing questions and
 * notices of the base class on to a delegate. Layout starts from displayText(), so secure and
 * marked text are measured as they are shown. typedText() builds the layout and its scrolled
 * origin, which both drawing and scrolling use. The scroll offset is the shared state:
 * scrollRangeToVisible moves it, and didChangeText pulls it back into range after an edit.
 */
#include "platform/uikit/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextLayout.h"
#include "platform/graphics/TextMeasure.h"
#include "platform/graphics/Utf16.h"

namespace platform::uikit {

TextView::TextView(const Rect& frame) : TextInput(frame) {
    setBackgroundColor(Color::whiteColor());
    setFont(graphics::Font::systemFontOfSize(12));
}

// Only the width of the proposal counts, and a width of zero or less means the current one. With
// the starting insets, a width of 200 leaves 190 for text, and a text 14.4 high gives 14.4 + 16,
// rounded up to 31.
Size TextView::sizeThatFits(Size size) const {
    double width = size.width > 0 ? size.width : bounds().size.width;
    double textWidth = std::max(0.0, width - inset_.left - inset_.right - 2 * kLinePadding);
    std::string shown = displayText();
    // An empty text (or one ending in a new line) still takes a line.
    if (shown.empty() || shown.back() == '\n') {
        // The space gives the last, empty line something to measure, so the caret's line is
        // counted in the height.
        shown += " ";
    }
    Size text = graphics::measureText(shown, font(), {textWidth, 0});
    return {width, std::ceil(text.height + inset_.top + inset_.bottom)};
}

Size TextView::contentSize() const {
    return sizeThatFits({bounds().size.width, 0});
}

void TextView::returnKeyPressed() {
    if (!isReturnKeyEnabled()) {
        return;
    }
    // Going through insertText replaces any selection and asks the delegate first, as typing does.
    insertText("\n");
}

void TextView::scrollRangeToVisible(TextRange range) {
    const Size content = contentSize();
    const double height = bounds().size.height;
    TypedText typed = typedText();
    const std::string shown = displayText();
    // The range counts UTF-16 units but the layout takes byte offsets; an end that has no offset
    // falls back to the end of the text.
    auto caret = graphics::utf8Offset(shown, range.end());
    Rect line = typed.layout->caretRect(caret.value_or(shown.size()));
    // In the view's own coordinates, with the current scroll.
    double top = typed.origin.y - bounds().origin.y + line.origin.y;
    double bottom = top + line.size.height + inset_.bottom;
    double offset = offsetY_;
    if (bottom > height) {
        // In a view 100 high, a line from 110 to 125 with a bottom inset of 8 ends at 133, so the
        // offset grows by 33.
        offset += bottom - height;
    } else if (top - inset_.top < 0) {
        offset += top - inset_.top;
    }
    // The inner max keeps the upper limit from going below zero when the text is shorter than the
    // view, as std::clamp needs ordered limits.
    offset = std::clamp(offset, 0.0, std::max(0.0, content.height - height));
    if (offset != offsetY_) {
        offsetY_ = offset;
        setNeedsDisplay();
    }
}

void TextView::draw(graphics::Context& context, const Rect& rect) {
    std::string shown = displayText();
    graphics::TextAttributes a;
    a.font = font();
    a.alignment = textAlignment();
    a.color = shown.empty() ? placeholderColor() : textColor();
    double width = std::max(0.0, rect.size.width - inset_.left - inset_.right - 2 * kLinePadding);
    // This layout may hold the placeholder, while the caret and selection are placed by the layout
    // of the typed text.
    graphics::TextLayout layout(shown.empty() ? placeholder() : shown, a, width);
    context.save();
    context.clipToRect(rect);
    TypedText typed = typedText();
    // Called once before the text and once after it, so that the selection lies beneath the
    // letters.
    drawSelection(context, *typed.layout, typed.origin, true);
    layout.draw(context, typed.origin);
    drawSelection(context, *typed.layout, typed.origin, false);
    context.restore();
}

TextInput::TypedText TextView::typedText() const {
    Rect b = bounds();
    graphics::TextAttributes a;
    a.font = font();
    a.alignment = textAlignment();
    double width = std::max(0.0, b.size.width - inset_.left - inset_.right - 2 * kLinePadding);
    return {std::make_unique<graphics::TextLayout>(displayText(), a, width),
            {b.origin.x + inset_.left + kLinePadding, b.origin.y + inset_.top - offsetY_}};
}

bool TextView::shouldBeginEditing() {
    // The locked pointer keeps the delegate alive during the call; with no delegate the answer is
    // yes.
    auto d = delegate();
    return !d || d->textViewShouldBeginEditing(*this);
}

void TextView::didBeginEditing() {
    if (auto d = delegate()) {
        d->textViewDidBeginEditing(*this);
    }
}

bool TextView::shouldEndEditing() {
    auto d = delegate();
    return !d || d->textViewShouldEndEditing(*this);
}

void TextView::didEndEditing() {
    if (auto d = delegate()) {
        d->textViewDidEndEditing(*this);
    }
}

bool TextView::shouldChangeText(TextRange range, const std::string& replacement) {
    auto d = delegate();
    return !d || d->textViewShouldChangeTextInRange(*this, range, replacement);
}

// The offset is corrected before the delegate is told, so a delegate that reads it sees the new
// one. In a view 100 high scrolled by 40, text that shrinks to 110 brings the offset down to 10.
void TextView::didChangeText() {
    // A text that fits again shows from its top.
    offsetY_ =
        std::clamp(offsetY_, 0.0, std::max(0.0, contentSize().height - bounds().size.height));
    if (auto d = delegate()) {
        d->textViewDidChange(*this);
    }
}

void TextView::didChangeSelection() {
    if (auto d = delegate()) {
        d->textViewDidChangeSelection(*this);
    }
}

}  // namespace platform::uikit
