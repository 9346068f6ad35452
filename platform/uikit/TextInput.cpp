#include "platform/uikit/TextInput.h"

#include "platform/uikit/Keyboard.h"

namespace platform::uikit {

void TextInput::setText(std::string text) {
    text_ = std::move(text);
    marked_.clear();
    selection_ = {graphics::utf16Length(text_), 0};
    setNeedsDisplay();
}

void TextInput::setSelectedRange(TextRange r) {
    size_t length = graphics::utf16Length(text_);
    size_t at = std::min(r.location, length);
    selection_ = {at, std::min(r.length, length - at)};
}

bool TextInput::insertText(const std::string& text) {
    if (!editable_ || !isEnabled()) {
        return false;
    }
    marked_.clear();
    TextRange range = selection_;
    if (!shouldChangeText(range, text)) {
        return false;
    }
    auto next = graphics::replacingRange(text_, range, text);
    if (!next) {
        return false;
    }
    text_ = std::move(*next);
    selection_ = {range.location + graphics::utf16Length(text), 0};
    setNeedsDisplay();
    didChangeText();
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

bool TextInput::deleteBackward() {
    if (!editable_ || !isEnabled()) {
        return false;
    }
    if (!marked_.empty()) {
        marked_.clear();
        setNeedsDisplay();
        return true;
    }
    TextRange range = selection_;
    if (range.length == 0) {
        auto before = graphics::utf8Offset(text_, range.location);
        if (!before || range.location == 0) {
            return false;
        }
        range = graphics::lastCharacterRange(std::string_view(text_).substr(0, *before));
    }
    if (!shouldChangeText(range, "")) {
        return false;
    }
    auto next = graphics::replacingRange(text_, range, "");
    if (!next) {
        return false;
    }
    text_ = std::move(*next);
    selection_ = {range.location, 0};
    setNeedsDisplay();
    didChangeText();
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

void TextInput::setMarkedText(std::string text) {
    marked_ = std::move(text);
    setNeedsDisplay();
}

bool TextInput::unmarkText() {
    if (marked_.empty()) {
        return false;
    }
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

void TextInput::reloadInputViews() {
    if (isFirstResponder()) {
        Keyboard::shared().show(inputView_.get(), accessoryView_.get());
    }
}

bool TextInput::becomeFirstResponder() {
    if (isFirstResponder()) {
        return true;
    }
    if (!canBecomeFirstResponder() || !window() || !shouldBeginEditing()) {
        return false;
    }
    if (!Control::becomeFirstResponder()) {
        return false;
    }
    selection_ = {graphics::utf16Length(text_), 0};
    Keyboard::shared().show(inputView_.get(), accessoryView_.get());
    didBeginEditing();
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    setNeedsDisplay();
    return true;
}

bool TextInput::resignFirstResponder() {
    if (!isFirstResponder()) {
        return true;
    }
    if (!View::isForcingEndEditing() && !shouldEndEditing()) {
        return false;
    }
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
    Control::touchesEnded(touches, event);
    if (inside && isEnabled()) {
        becomeFirstResponder();
    }
}

std::string TextInput::displayText() const {
    if (!secure_) {
        return text_ + marked_;
    }
    std::string dots;
    for (size_t i = 0, n = graphics::utf16Length(text_); i < n; ++i) {
        dots += "\xE2\x80\xA2";
    }
    return dots + marked_;
}

}  // namespace platform::uikit
