/*
 * Holds the editing state of a text input: committed UTF-8 text, a selection in UTF-16 units, an
 * anchor marking the selection's fixed end, and marked text still being composed. Keys, taps and
 * named actions either move the selection or go through replace, which asks the subclass hook
 * first and then tells observers, the hook and control targets in that order. Marked text stays
 * out of the committed text until it is committed. Drawing and hit testing work on the displayed
 * string, so offsets are converted between it and the selection.
 */
#include "platform/uikit/TextInput.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <utility>

#include "platform/uikit/Keyboard.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/Window.h"

namespace platform::uikit {

// Sets the text from code: no hook is asked, no control event is sent, and a read-only input
// changes too. Any composition is dropped and the caret goes to the end before observers run.
void TextInput::setText(std::string text) {
    std::string old = std::move(text_);
    text_ = std::move(text);
    marked_.clear();
    selection_ = {graphics::utf16Length(text_), 0};
    anchor_ = selection_.location;
    setNeedsDisplay();
    p_tellObservers(old);
}

// The counter only grows, so the token of a removed observer is not handed out again. The
// shared_ptr keeps a callable alive while it runs, even if it removes itself.
size_t TextInput::addTextObserver(TextObserver observer) {
    size_t token = nextObserverToken_++;
    textObservers_.emplace_back(token, std::make_shared<const TextObserver>(std::move(observer)));
    return token;
}

void TextInput::removeTextObserver(size_t token) {
    std::erase_if(textObservers_, [token](const auto& entry) { return entry.first == token; });
}

void TextInput::p_tellObservers(const std::string& oldText) {
    // A copy: an observer may add or give up observers, or set the text again.
    auto observers = textObservers_;
    // An observer removed during this round is still called in it. If one sets the text again, a
    // nested round runs first, and the remaining observers then get this round's old text with the
    // newest text_.
    for (const auto& [token, observer] : observers) {
        (*observer)(oldText, text_);
    }
}

// Clamps to the text: with 5 units, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
void TextInput::setSelectedRange(TextRange r) {
    size_t length = graphics::utf16Length(text_);
    size_t at = std::min(r.location, length);
    selection_ = {at, std::min(r.length, length - at)};
    // The anchor must sit at one end of the selection, because caret() takes the other end as the
    // moving one. Callers that want a certain anchor set it before calling.
    if (anchor_ != selection_.location && anchor_ != selection_.end()) {
        anchor_ = selection_.location;
    }
    setNeedsDisplay();
    didChangeSelection();
}

TextInput::TextInput(const Rect& frame) : Control(frame) {
    defineAction("copy:", [this](Responder*) {
        if (auto bytes = graphics::utf8Offset(text_, selection_.location),
            end = graphics::utf8Offset(text_, selection_.end());
            bytes && end) {
            Pasteboard::generalPasteboard().setString(text_.substr(*bytes, *end - *bytes));
        }
    });
    defineAction("cut:", [this](Responder* sender) {
        // Saved before the copy runs, so what is removed is what was selected at the start.
        TextRange range = selection_;
        performAction("copy:", sender);
        replace(range, "");
    });
    defineAction("paste:", [this](Responder*) {
        if (auto text = Pasteboard::generalPasteboard().string()) {
            insertText(*text);
        }
    });
    defineAction("select:", [this](Responder*) {
        // The word at the caret: the run of characters between blanks.
        size_t at = caret(), from = at, to = at;
        auto blankBefore = [&](size_t i) {
            // The cast matters: isspace is undefined for negative values, which bytes of non-ASCII
            // text can be where char is signed.
            auto b = graphics::utf8Offset(text_, previousCharacterStart(i));
            return !b || std::isspace(static_cast<unsigned char>(text_[*b]));
        };
        auto blankAfter = [&](size_t i) {
            auto b = graphics::utf8Offset(text_, i);
            return !b || *b >= text_.size() || std::isspace(static_cast<unsigned char>(text_[*b]));
        };
        while (from > 0 && !blankBefore(from)) {
            from = previousCharacterStart(from);
        }
        while (!blankAfter(to)) {
            to = nextCharacterEnd(to);
        }
        // Anchored at the word's start, so extending the selection later moves its far end.
        anchor_ = from;
        setSelectedRange({from, to - from});
        setNeedsDisplay();
    });
    defineAction("selectAll:", [this](Responder*) {
        anchor_ = 0;
        setSelectedRange({0, graphics::utf16Length(text_)});
        setNeedsDisplay();
    });
}

// The base class must accept the action first; the tests below only narrow its answer. Secure text
// refuses copy, cut and word selection, and selectAll is offered only while something is left
// unselected.
bool TextInput::canPerformAction(const std::string& name, Responder* sender) const {
    if (!Responder::canPerformAction(name, sender)) {
        return false;
    }
    const size_t length = graphics::utf16Length(text_);
    if (name == "copy:") {
        return selection_.length > 0 && !secure_;
    }
    if (name == "cut:") {
        return selection_.length > 0 && !secure_ && editable_ && isEnabled();
    }
    if (name == "paste:") {
        return editable_ && isEnabled() && Pasteboard::generalPasteboard().string().has_value();
    }
    if (name == "select:") {
        return length > 0 && selection_.length == 0 && !secure_;
    }
    if (name == "selectAll:") {
        return length > 0 && selection_.length < length;
    }
    return true;
}

// The target may be another responder than this input. False means that nobody took the action or
// that it failed.
bool TextInput::sendEditAction(const std::string& action) {
    auto keep = ptr();
    Responder* target = targetForAction(action, this);
    return target && target->performAction(action, this);
}

// Edits by typing, deleting, cutting and pasting all come through here. False means nothing
// changed: the input is read-only or disabled, the hook said no, or the range does not fit the
// text.
bool TextInput::replace(TextRange range, const std::string& text) {
    if (!editable_ || !isEnabled()) {
        return false;
    }
    if (!shouldChangeText(range, text)) {
        return false;
    }
    auto next = graphics::replacingRange(text_, range, text);
    if (!next) {
        return false;
    }
    std::string old = std::exchange(text_, std::move(*next));
    // The caret lands after the new text: replacing {2, 3} with "ab" puts it at 4. This is set
    // before observers run, so they find a selection that matches the text.
    selection_ = {range.location + graphics::utf16Length(text), 0};
    anchor_ = selection_.location;
    setNeedsDisplay();
    p_tellObservers(old);
    didChangeText();
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

bool TextInput::insertText(const std::string& text) {
    if (!editable_ || !isEnabled()) {
        return false;
    }
    // The new text takes the place of any composition, which is dropped even if replace then
    // refuses.
    marked_.clear();
    return replace(selection_, text);
}

bool TextInput::deleteBackward() {
    if (!editable_ || !isEnabled()) {
        return false;
    }
    // While composing, the whole marked text goes and the committed text stays untouched.
    if (!marked_.empty()) {
        marked_.clear();
        setNeedsDisplay();
        return true;
    }
    TextRange range = selection_;
    if (range.length == 0) {
        if (range.location == 0) {
            return false;
        }
        // Removes a whole character: with a two-unit emoji before a caret at 2, the range becomes
        // {0, 2}.
        size_t from = previousCharacterStart(range.location);
        range = {from, range.location - from};
    }
    return replace(range, "");
}

bool TextInput::deleteForward() {
    if (!editable_ || !isEnabled() || !marked_.empty()) {
        return false;
    }
    TextRange range = selection_;
    if (range.length == 0) {
        size_t to = nextCharacterEnd(range.location);
        // No movement means the caret is at the end of the text, with nothing after it to delete.
        if (to == range.location) {
            return false;
        }
        range = {range.location, to - range.location};
    }
    return replace(range, "");
}

// Takes the last character of the text before `at`. An offset with no byte position gives 0, as
// the start of the text does.
size_t TextInput::previousCharacterStart(size_t at) const {
    auto bytes = graphics::utf8Offset(text_, at);
    if (!bytes || at == 0) {
        return 0;
    }
    return graphics::lastCharacterRange(std::string_view(text_).substr(0, *bytes)).location;
}

size_t TextInput::nextCharacterEnd(size_t at) const {
    const size_t length = graphics::utf16Length(text_);
    auto bytes = graphics::utf8Offset(text_, at);
    if (!bytes || at >= length) {
        return std::min(at, length);
    }
    // One code point on, then on while the character ending there still
    // began at `at` (a modifier, a joined emoji, a flag's second half).
    auto codePointEnd = [&](size_t b) {
        // Steps over the lead byte, then over continuation bytes, which have the form 10xxxxxx in
        // UTF-8.
        ++b;
        while (b < text_.size() && (static_cast<unsigned char>(text_[b]) & 0xC0) == 0x80) {
            ++b;
        }
        return b;
    };
    size_t end = codePointEnd(*bytes);
    // For "e", a combining accent and "x", the end goes from byte 1 to byte 3, as the character
    // still starts at 0. Taking in "x" would make the last character start at 2, so the loop stops
    // there and the result is 2 units.
    while (end < text_.size()) {
        size_t further = codePointEnd(end);
        if (graphics::lastCharacterRange(std::string_view(text_).substr(0, further)).location >
            at) {
            break;
        }
        end = further;
    }
    return graphics::utf16Offset(text_, end);
}

// The moving end is the one opposite the anchor: for {2, 3}, an anchor at 2 gives 5 and an anchor
// at 5 gives 2.
size_t TextInput::caret() const {
    return anchor_ == selection_.location ? selection_.end() : selection_.location;
}

void TextInput::moveCaret(size_t to, bool extend) {
    if (!extend) {
        anchor_ = to;
        setSelectedRange({to, 0});
    } else {
        // Extending from a bare caret fixes the anchor there. From 5, moving to 3 selects {3, 2},
        // and moving on to 7 flips it to {5, 2}.
        if (selection_.length == 0) {
            anchor_ = selection_.location;
        }
        size_t from = std::min(anchor_, to);
        setSelectedRange({from, std::max(anchor_, to) - from});
    }
    setNeedsDisplay();
}

TextInput* TextInput::neighbourInput(bool forward) {
    Window* w = window();
    if (!w) {
        return nullptr;
    }
    // Every input a person could edit, ordered by where it shows.
    std::vector<std::pair<Point, TextInput*>> inputs;
    std::function<void(View&)> walk = [&](View& v) {
        // A hidden or nearly transparent view takes its whole subtree out of the search.
        if (v.isHidden() || v.alpha() <= 0.01) {
            return;
        }
        // This input is listed even if it cannot take focus now, since its own place is needed to
        // find its neighbours.
        if (auto* in = dynamic_cast<TextInput*>(&v);
            in && (in == this || in->canBecomeFirstResponder())) {
            // Window coordinates make inputs under different parents comparable.
            inputs.push_back({in->convertPointToView({0, 0}, nullptr), in});
        }
        for (const auto& sub : v.subviews()) {
            walk(*sub);
        }
    };
    walk(*w);
    // Rows are compared by rounded y, so inputs at 100.2 and 100.4 count as one row and go left to
    // right. Equal positions keep their tree order.
    std::stable_sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) {
        return std::lround(a.first.y) != std::lround(b.first.y) ? a.first.y < b.first.y
                                                                : a.first.x < b.first.x;
    });
    auto it = std::find_if(inputs.begin(), inputs.end(),
                           [this](const auto& p) { return p.second == this; });
    if (it == inputs.end() || inputs.size() < 2) {
        return nullptr;
    }
    size_t i = size_t(it - inputs.begin()), n = inputs.size();
    // Wraps round: with three inputs, forward from index 2 gives 0 and back from 0 gives 2.
    return inputs[forward ? (i + 1) % n : (i + n - 1) % n].second;
}

bool TextInput::keyPressed(EditKey key, bool shift) {
    auto keep = ptr();
    const size_t length = graphics::utf16Length(text_);
    // Caret keys are for committed text; an input method's marked text
    // handles its own keys.
    if (!marked_.empty() && key != EditKey::Tab && key != EditKey::BackTab) {
        if (key == EditKey::Backspace) {
            return deleteBackward();
        }
        return false;
    }
    // In "ab\ncd", offset 4 lies on the line from 3 to 5. The search starts one byte before the
    // caret, so a new line right after it still ends its own line; at byte 0 there is nothing to
    // search, and b - 1 would wrap round.
    auto lineStart = [&](size_t at) {
        auto b = graphics::utf8Offset(text_, at).value_or(text_.size());
        size_t nl = b == 0 ? std::string::npos : text_.rfind('\n', b - 1);
        return nl == std::string::npos ? size_t(0) : graphics::utf16Offset(text_, nl + 1);
    };
    auto lineEnd = [&](size_t at) {
        auto b = graphics::utf8Offset(text_, at).value_or(text_.size());
        size_t nl = text_.find('\n', b);
        return nl == std::string::npos ? length : graphics::utf16Offset(text_, nl);
    };
    switch (key) {
        case EditKey::Left:
            // Without shift, an arrow key collapses a selection to its edge instead of moving a
            // character further.
            if (selection_.length > 0 && !shift) {
                moveCaret(selection_.location, false);
            } else {
                moveCaret(previousCharacterStart(shift ? caret() : selection_.location), shift);
            }
            return true;
        case EditKey::Right:
            if (selection_.length > 0 && !shift) {
                moveCaret(selection_.end(), false);
            } else {
                moveCaret(nextCharacterEnd(shift ? caret() : selection_.location), shift);
            }
            return true;
        case EditKey::Home:
            moveCaret(lineStart(caret()), shift);
            return true;
        case EditKey::End:
            moveCaret(lineEnd(caret()), shift);
            return true;
        case EditKey::Backspace:
            return deleteBackward();
        case EditKey::Delete:
            return deleteForward();
        case EditKey::Tab:
        case EditKey::BackTab:
            if (TextInput* next = neighbourInput(key == EditKey::Tab)) {
                return next->becomeFirstResponder();
            }
            return false;
        case EditKey::Return:
            returnKeyPressed();
            return true;
        case EditKey::SelectAll:
            return sendEditAction("selectAll:");
        case EditKey::Copy:
            return sendEditAction("copy:");
        case EditKey::Cut:
            return sendEditAction("cut:");
        case EditKey::Paste:
            return sendEditAction("paste:");
    }
    return false;
}

// Only the display changes: the committed text stays as it is and observers are not told.
void TextInput::setMarkedText(std::string text) {
    marked_ = std::move(text);
    setNeedsDisplay();
}

bool TextInput::unmarkText() {
    if (marked_.empty()) {
        return false;
    }
    // Taken out before the insert, so the composition is over whether or not the insert is
    // accepted.
    std::string commit = std::move(marked_);
    marked_.clear();
    return insertText(commit);
}

void TextInput::setInputView(std::shared_ptr<View> v) {
    inputView_ = std::move(v);
    reloadInputViews();
}

void TextInput::setInputAccessoryView(std::shared_ptr<View> v) {
    accessoryView_ = std::move(v);
    reloadInputViews();
}

// Only the focused input may touch the shared keyboard. Otherwise the new views are picked up when
// this input next takes focus.
void TextInput::reloadInputViews() {
    if (isFirstResponder()) {
        Keyboard::shared().show(window(), inputView_, accessoryView_);
    }
}

bool TextInput::becomeFirstResponder() {
    if (isFirstResponder()) {
        return true;
    }
    // The hook comes last, so a delegate is asked only when the input could otherwise try to take
    // focus.
    if (!canBecomeFirstResponder() || !window() || !shouldBeginEditing()) {
        return false;
    }
    if (!Control::becomeFirstResponder()) {
        return false;
    }
    // Editing starts with the caret at the end, set before the hook and the event so that both
    // find it there.
    selection_ = {graphics::utf16Length(text_), 0};
    anchor_ = selection_.location;
    Keyboard::shared().show(window(), inputView_, accessoryView_);
    didBeginEditing();
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    setNeedsDisplay();
    return true;
}

bool TextInput::resignFirstResponder() {
    if (!isFirstResponder()) {
        return true;
    }
    // A forced end skips the question, so a delegate cannot hold on to the focus.
    if (!View::isForcingEndEditing() && !shouldEndEditing()) {
        return false;
    }
    // Commits the composition while the input still has focus, so the end-of-editing notices see
    // the final text.
    unmarkText();
    if (!Control::resignFirstResponder()) {
        return false;
    }
    // Another input taking over keeps the keyboard up.
    if (!dynamic_cast<TextInput*>(Responder::firstResponder())) {
        Keyboard::shared().hide();
    }
    didEndEditing();
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    setNeedsDisplay();
    return true;
}

void TextInput::touchesEnded(const TouchSet& touches, const Event& event) {
    bool inside = !touches.empty() && bounds().contains(touches.front()->locationInView(this));
    // Read before Control handles the touch, since actions it sends may change the focus.
    bool wasEditing = isFirstResponder();
    Control::touchesEnded(touches, event);
    if (!inside || !isEnabled()) {
        return;
    }
    if (!wasEditing) {
        becomeFirstResponder();
        return;
    }
    // A tap in the text being edited puts the caret there.
    if (!marked_.empty()) {
        return;
    }
    TypedText typed = typedText();
    Point p = touches.front()->locationInView(this);
    size_t shown = typed.layout->indexAtPoint({p.x - typed.origin.x, p.y - typed.origin.y});
    // The layout answers in bytes of the displayed string. In a secure input each bullet is 3
    // bytes for one unit, so byte 6 is unit 2.
    size_t units = secure_ ? shown / 3 : graphics::utf16Offset(text_, shown);
    moveCaret(std::min(units, graphics::utf16Length(text_)), false);
}

Rect TextInput::caretRect() const {
    TypedText typed = typedText();
    Rect c = typed.layout->caretRect(shownSelection().caret);
    return {typed.origin.x + c.origin.x, typed.origin.y + c.origin.y, 0, c.size.height};
}

// With "abcd", selection {1, 2} and marked "x", this gives "axd". Secure text shows one bullet per
// UTF-16 unit, so a two-unit emoji takes two bullets, while marked text stays readable.
std::string TextInput::displayText() const {
    // The marked text stands where it is typed: in place of the selection.
    auto from = graphics::utf8Offset(text_, selection_.location).value_or(text_.size());
    auto to = graphics::utf8Offset(text_, selection_.end()).value_or(text_.size());
    if (!secure_) {
        if (marked_.empty()) {
            return text_;
        }
        return text_.substr(0, from) + marked_ + text_.substr(to);
    }
    auto dots = [](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            out += "\xE2\x80\xA2";
        }
        return out;
    };
    size_t length = graphics::utf16Length(text_);
    if (marked_.empty()) {
        return dots(length);
    }
    return dots(selection_.location) + marked_ + dots(length - selection_.end());
}

// Secure selection {2, 3} covers bytes 6 to 15. With marked text, the range covers that text and
// the caret stands at its end.
TextInput::Shown TextInput::shownSelection() const {
    // Offsets into displayText(): a bullet is three bytes per UTF-16 unit.
    auto shownOffset = [&](size_t units) {
        return secure_ ? units * 3 : graphics::utf8Offset(text_, units).value_or(text_.size());
    };
    Shown s;
    s.selectionStart = shownOffset(selection_.location);
    if (!marked_.empty()) {
        s.selectionEnd = s.selectionStart + marked_.size();
        s.caret = s.selectionEnd;
        return s;
    }
    s.selectionEnd = shownOffset(selection_.end());
    s.caret = shownOffset(caret());
    return s;
}

// Called once before the text is drawn, for shading or underline, and once after it, for the
// caret. An input without focus shows neither.
void TextInput::drawSelection(graphics::Context& context, const graphics::TextLayout& layout,
                              Point origin, bool behindText) const {
    if (!isFirstResponder()) {
        return;
    }
    Shown s = shownSelection();
    if (behindText) {
        if (s.selectionStart == s.selectionEnd) {
            return;
        }
        Rect a = layout.caretRect(s.selectionStart), b = layout.caretRect(s.selectionEnd);
        // Marked text is underlined; a selection is shaded line by line.
        if (!marked_.empty()) {
            context.setFillColor(Color::rgba(0, 0.48, 1));
            if (a.origin.y == b.origin.y) {
                context.fillRect(
                    {origin.x + a.origin.x, origin.y + a.maxY() - 1, b.origin.x - a.origin.x, 1});
            }
            return;
        }
        context.setFillColor(Color::rgba(0, 0.48, 1, 0.25));
        if (a.origin.y == b.origin.y) {
            context.fillRect({origin.x + a.origin.x, origin.y + a.origin.y, b.origin.x - a.origin.x,
                              a.size.height});
            return;
        }
        // A selection over several lines is painted as three bands: from its start to the right
        // edge, the full lines between, and the last line up to its end. With two adjoining lines
        // the middle band has no height.
        double right = std::max(layout.size().width, bounds().size.width);
        context.fillRect(
            {origin.x + a.origin.x, origin.y + a.origin.y, right - a.origin.x, a.size.height});
        context.fillRect({origin.x, origin.y + a.maxY(), right, b.origin.y - a.maxY()});
        context.fillRect({origin.x, origin.y + b.origin.y, b.origin.x, b.size.height});
        return;
    }
    // A real selection hides the caret; marked text keeps it.
    if (s.selectionStart != s.selectionEnd && marked_.empty()) {
        return;
    }
    Rect c = layout.caretRect(s.caret);
    context.setFillColor(tintColor());
    // Two units wide and shifted left by one, so the bar is centred on the position between
    // characters.
    context.fillRect({origin.x + c.origin.x - 1, origin.y + c.origin.y, 2, c.size.height});
}

}  // namespace platform::uikit
