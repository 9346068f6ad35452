// What text fields and text views share: UTF-8 text with a selection kept in
// UTF-16 units, typing and deleting through the should-change question (its
// range in UTF-16 units), marked text an input method (or a test) sets and
// commits, a placeholder, input and accessory views, and the keyboard shown
// while it is first responder. Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/TextStyle.h"
#include "platform/graphics/Utf16.h"
#include "platform/uikit/Control.h"

namespace platform::uikit {

using graphics::TextRange;

enum class ReturnKeyType {
    Default,
    Go,
    Google,
    Join,
    Next,
    Route,
    Search,
    Send,
    Yahoo,
    Done,
    EmergencyCall
};
enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad
};

class TextInput : public Control {
public:
    using Control::Control;

    const std::string& text() const { return text_; }
    // Replaces the text without asking the delegate; the caret goes to the end.
    virtual void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) {
        placeholder_ = std::move(p);
        setNeedsDisplay();
    }
    // The colour the placeholder is drawn in (a light grey unless set).
    Color placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(const Color& c) {
        placeholderColor_ = c;
        setNeedsDisplay();
    }
    graphics::Font font() const { return font_; }
    void setFont(const graphics::Font& f) {
        font_ = f;
        setNeedsDisplay();
    }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c) {
        textColor_ = c;
        setNeedsDisplay();
    }
    graphics::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(graphics::TextAlignment a) {
        alignment_ = a;
        setNeedsDisplay();
    }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType t) { returnKey_ = t; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) {
        secure_ = s;
        setNeedsDisplay();
    }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }

    // The selection (the caret when empty), in UTF-16 units.
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange r);

    // Typing: replaces the marked text or the selection, if the delegate
    // agrees; true when the text changed.
    bool insertText(const std::string& text);
    // Deletes the selection, or the character before the caret (an emoji with
    // its modifiers as one).
    bool deleteBackward();
    // Marked (uncommitted) input method text, shown but not yet part of the
    // text the delegate sees.
    const std::string& markedText() const { return marked_; }
    void setMarkedText(std::string text);
    // Commits the marked text through insertText.
    bool unmarkText();

    // Changing either while editing moves the keyboard (and says so).
    const std::shared_ptr<View>& inputView() const { return inputView_; }
    void setInputView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& inputAccessoryView() const { return accessoryView_; }
    void setInputAccessoryView(std::shared_ptr<View> v);
    void reloadInputViews();

    bool canBecomeFirstResponder() const override { return isEnabled() && editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isEditing() const { return isFirstResponder(); }

    // The return key: a text field asks its delegate; a text view inserts a new line.
    virtual void returnKeyPressed() = 0;

    void touchesEnded(const TouchSet& touches, const Event& event) override;

protected:
    // Delegate questions and notices, answered by the subclass.
    virtual bool shouldBeginEditing() { return true; }
    virtual void didBeginEditing() {}
    virtual bool shouldEndEditing() { return true; }
    virtual void didEndEditing() {}
    virtual bool shouldChangeText(TextRange range, const std::string& replacement) = 0;
    virtual void didChangeText() {}
    // The text as it should be drawn (bullets when secure).
    std::string displayText() const;

private:
    std::string text_;
    std::string placeholder_;
    std::string marked_;
    TextRange selection_;
    graphics::Font font_ = graphics::Font::systemFontOfSize(17);
    Color textColor_ = Color::blackColor();
    Color placeholderColor_ = Color::white(0.7);
    graphics::TextAlignment alignment_ = graphics::TextAlignment::Left;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    KeyboardType keyboardType_ = KeyboardType::Default;
    bool secure_ = false;
    bool editable_ = true;
    std::shared_ptr<View> inputView_;
    std::shared_ptr<View> accessoryView_;
};

}  // namespace platform::uikit
