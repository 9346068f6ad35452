// Keyboards that fill a field by picking instead of typing: a keyboard makes
// its picker (and any bar above it), installs both as the bound field's
// input and accessory views, and writes each picked value into the field as
// text. The screen keeps the keyboard; the keyboard holds its fields weakly.
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIKitNames.h"

class CVXKeyboard : public std::enable_shared_from_this<CVXKeyboard> {
public:
    virtual ~CVXKeyboard() = default;

    // Binding one kind of input leaves the other bound.
    void activeForTextField(const std::shared_ptr<UITextField>& textField);
    void activeForTextView(const std::shared_ptr<UITextView>& textView);
    std::shared_ptr<UITextField> textField() const { return textField_.lock(); }
    std::shared_ptr<UITextView> textView() const { return textView_.lock(); }

    virtual std::shared_ptr<UIView> inputView() { return nullptr; }
    virtual std::shared_ptr<UIView> inputAccessoryView() { return nullptr; }

    // Writes into every bound input; none clears them.
    void setInputValue(const std::optional<std::string>& value);
    // Each bound input gets its own text followed by the value.
    void appendInputValue(const std::string& value);
    void clearInputValue() { setInputValue(std::nullopt); }
    // The text view's text when one is bound, else the text field's; none
    // when nothing is bound.
    std::optional<std::string> inputValue() const;

private:
    std::weak_ptr<UITextField> textField_;
    std::weak_ptr<UITextView> textView_;
};
