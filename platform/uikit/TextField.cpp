/*
 * Lays out, paints and hit-tests a one-line field on top of the editing done by TextInput. The
 * text rectangle is the shared geometry: painting, caret placement and taps in the text all derive
 * from it, so they agree on where a character stands. Whether the left view and clear button show
 * is worked out on demand from a mode and the editing state. The editing hooks pass TextInput's
 * questions to the delegate, and without a delegate the answer is yes.
 */
#include "platform/uikit/TextField.h"

#include <limits>

#include "platform/graphics/Path.h"
#include "platform/graphics/TextLayout.h"

namespace platform::uikit {

TextField::TextField(const Rect& frame) : TextInput(frame) {
    setBackgroundColor(std::nullopt);
    setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

void TextField::setBorderStyle(TextBorderStyle s) {
    borderStyle_ = s;
    // A background chosen earlier is kept. The white set here stays if the style changes again.
    if (s == TextBorderStyle::RoundedRect && !backgroundColor()) {
        setBackgroundColor(Color::whiteColor());
    }
    setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    // The old view has to leave the hierarchy first, or it would stay on screen with nothing here
    // tracking it.
    if (leftView_) {
        leftView_->removeFromSuperview();
    }
    leftView_ = std::move(v);
    if (leftView_) {
        addSubview(leftView_);
    }
    setNeedsLayout();
}

bool TextField::showsFor(TextFieldViewMode mode) const {
    switch (mode) {
        case TextFieldViewMode::Never:
            return false;
        case TextFieldViewMode::Always:
            return true;
        case TextFieldViewMode::WhileEditing:
            return isEditing();
        case TextFieldViewMode::UnlessEditing:
            return !isEditing();
    }
    return false;
}

bool TextField::isClearButtonVisible() const {
    return !text().empty() && showsFor(clearMode_);
}

// False means the delegate refused. setText tells the text observers but sends no control event,
// so the change event is sent here, even when the field was already empty.
bool TextField::clear() {
    auto d = delegate();
    if (d && !d->textFieldShouldClear(*this)) {
        return false;
    }
    setText("");
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

void TextField::returnKeyPressed() {
    // Keeps the field alive through the calls below, as a delegate or action may drop the last
    // other reference to it.
    auto keep = ptr();
    auto d = delegate();
    if (d) {
        d->textFieldShouldReturn(*this);
    }
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

// Takes away the border inset, then the left view, then the clear button. A bordered field 200
// wide with a shown left view of 30 and the clear button leaves 200 - 14 - 30 - 22 = 134, starting
// at 37.
Rect TextField::textRectForBounds(const Rect& b) const {
    double inset = borderStyle_ == TextBorderStyle::None ? 0 : 7;
    Rect r = b.insetBy(EdgeInsets{0, inset, 0, inset});
    if (leftView_ && showsFor(leftMode_)) {
        double w = leftView_->frame().size.width;
        r = r.insetBy(EdgeInsets{0, w, 0, 0});
    }
    if (isClearButtonVisible()) {
        r.size.width -= 22;
    }
    return r;
}

// A 19-unit square ending 5 units short of the right edge, centred vertically.
Rect TextField::clearButtonRectForBounds(const Rect& b) const {
    return {b.maxX() - 24, b.midY() - 9.5, 19, 19};
}

void TextField::layoutSubviews() {
    if (leftView_) {
        Size s = leftView_->frame().size;
        // Keeps the view's own size and centres it: a view 20 high in a field 40 high sits at y =
        // 10.
        leftView_->setFrame({0, (bounds().size.height - s.height) / 2, s.width, s.height});
        leftView_->setHidden(!showsFor(leftMode_));
    }
}

void TextField::draw(graphics::Context& context, const Rect& rect) {
    if (borderStyle_ == TextBorderStyle::RoundedRect || borderStyle_ == TextBorderStyle::Line ||
        borderStyle_ == TextBorderStyle::Bezel) {
        context.setStrokeColor(Color::white(0.75));
        context.setLineWidth(1);
        double r = borderStyle_ == TextBorderStyle::RoundedRect ? 5 : 0;
        // Insetting by half the line width keeps the whole 1-unit stroke inside the rectangle.
        context.stroke(graphics::Path::roundedRect(rect.insetBy(0.5, 0.5), r));
    }
    Rect textRect = textRectForBounds(rect);
    std::string shown = displayText();
    graphics::TextAttributes a = textAttributes();
    // displayText() includes text still being composed, so the placeholder gives way as soon as
    // composition starts.
    a.color = shown.empty() ? placeholderColor() : textColor();
    graphics::TextLayout layout(shown.empty() ? placeholder() : shown, a, textRect.size.width);
    context.save();
    context.clipToRect(rect);
    // The caret of an empty field stands where its text will start.
    TypedText typed = typedText();
    // The selection's shading goes under the glyphs and the caret over them, hence two calls
    // around the text.
    drawSelection(context, *typed.layout, typed.origin, true);
    layout.draw(context, typed.origin);
    drawSelection(context, *typed.layout, typed.origin, false);
    context.restore();
    if (isClearButtonVisible()) {
        Rect c = clearButtonRectForBounds(rect);
        context.setFillColor(Color::white(0.7));
        context.fill(graphics::Path::ellipse(c));
        context.setStrokeColor(Color::whiteColor());
        context.setLineWidth(1.5);
        graphics::Path cross;
        cross.moveTo({c.minX() + 6, c.minY() + 6});
        cross.lineTo({c.maxX() - 6, c.maxY() - 6});
        cross.moveTo({c.maxX() - 6, c.minY() + 6});
        cross.lineTo({c.minX() + 6, c.maxY() - 6});
        context.stroke(cross);
    }
}

graphics::TextAttributes TextField::textAttributes() const {
    graphics::TextAttributes a;
    a.font = font();
    a.alignment = textAlignment();
    a.numberOfLines = 1;
    a.lineBreakMode = graphics::LineBreakMode::Clip;
    return a;
}

// Centres one line in the text rectangle: with its middle at 20 and a line height of 16, the text
// starts at y = 12.
TextInput::TypedText TextField::typedText() const {
    Rect textRect = textRectForBounds(bounds());
    return {std::make_unique<graphics::TextLayout>(displayText(), textAttributes(),
                                                   textRect.size.width),
            {textRect.origin.x, textRect.midY() - font().lineHeight() / 2}};
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    // A tap on the visible clear button clears instead of placing the caret.
    if (!touches.empty() && isClearButtonVisible() &&
        clearButtonRectForBounds(bounds()).insetBy(-6, -6).contains(
            touches.front()->locationInView(this))) {
        // Calls Control directly, passing over TextInput's handling, so the tap neither takes
        // focus nor moves the caret. The 6-unit margin above widens the target from 19 to 31
        // units.
        Control::touchesEnded(touches, event);
        clear();
        return;
    }
    TextInput::touchesEnded(touches, event);
}

bool TextField::shouldBeginEditing() {
    auto d = delegate();
    return !d || d->textFieldShouldBeginEditing(*this);
}

void TextField::didBeginEditing() {
    // Emptied before the delegate hears of the start, so it sees the field already cleared.
    if (clearsOnBegin_) {
        setText("");
    }
    if (auto d = delegate()) {
        d->textFieldDidBeginEditing(*this);
    }
}

bool TextField::shouldEndEditing() {
    auto d = delegate();
    return !d || d->textFieldShouldEndEditing(*this);
}

void TextField::didEndEditing() {
    if (auto d = delegate()) {
        d->textFieldDidEndEditing(*this);
    }
}

bool TextField::shouldChangeText(TextRange range, const std::string& replacement) {
    // One line: a new line is the return key, never text.
    if (replacement == "\n") {
        returnKeyPressed();
        return false;
    }
    auto d = delegate();
    return !d || d->textFieldShouldChangeCharactersInRange(*this, range, replacement);
}

}  // namespace platform::uikit
