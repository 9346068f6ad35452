// What text fields and text views share: UTF-8 text with a selection kept in
// UTF-16 units, typing and deleting through the should-change question (its
// range in UTF-16 units), marked text an input method (or a test) sets and
// commits at the caret, a placeholder, input and accessory views, and the
// keyboard shown while it is first responder. Editing keys move the caret
// and the selection; the edit actions ("copy:", "cut:", "paste:", "select:",
// "selectAll:") are actions of the responder, asked through canPerformAction
// (so a subclass may refuse or redefine them), and change the text only
// through the should-change question, as typing does. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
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

// The keys an editing keyboard sends besides text.
enum class EditKey {
    Left,
    Right,
    Home,
    End,
    Backspace,
    Delete,
    Tab,
    BackTab,
    Return,
    SelectAll,
    Copy,
    Cut,
    Paste
};

class TextInput : public Control {
public:
    explicit TextInput(const Rect& frame = {});

    const std::string& text() const { return text_; }
    // Replaces the text without asking the delegate; the caret goes to the end.
    virtual void setText(std::string text);
    // Told of every change of the text, a set included, with the text before
    // and after it; a token gives the observer up.
    using TextObserver =
        std::function<void(const std::string& oldText, const std::string& newText)>;
    size_t addTextObserver(TextObserver observer);
    void removeTextObserver(size_t token);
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
    // When set, the return key does nothing while the text is empty.
    bool enablesReturnKeyAutomatically() const { return returnKeyAuto_; }
    void setEnablesReturnKeyAutomatically(bool e) { returnKeyAuto_ = e; }
    bool isReturnKeyEnabled() const { return !returnKeyAuto_ || !text_.empty(); }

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
    // Deletes the selection, or the character after the caret.
    bool deleteForward();

    // A key: Shift extends the selection with the caret keys. Tab and
    // BackTab move to the next or previous input of the window (by place,
    // top to bottom, left to right); the Ctrl keys send the edit actions.
    // True when the key did something.
    bool keyPressed(EditKey key, bool shift = false);
    // Sends an edit action ("copy:", ...) to this input or, when it cannot
    // perform it, up the responder chain; false when nobody performed it.
    bool sendEditAction(const std::string& action);
    bool canPerformAction(const std::string& name, Responder* sender) const override;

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
    // Where the caret stands, in the input's coordinates (for an input
    // method's candidate window).
    Rect caretRect() const;

protected:
    // The typed text as the subclass lays it out and where it draws it.
    struct TypedText {
        std::unique_ptr<graphics::TextLayout> layout;
        Point origin;
    };
    virtual TypedText typedText() const = 0;
    // Delegate questions and notices, answered by the subclass.
    virtual bool shouldBeginEditing() { return true; }
    virtual void didBeginEditing() {}
    virtual bool shouldEndEditing() { return true; }
    virtual void didEndEditing() {}
    virtual bool shouldChangeText(TextRange range, const std::string& replacement) = 0;
    virtual void didChangeText() {}
    // The caret or the selection moved without the text changing.
    virtual void didChangeSelection() {}
    // The text as it should be drawn (bullets when secure), the marked text
    // in place of the selection.
    std::string displayText() const;
    // Byte offsets into displayText(): the selection (or the marked text),
    // and where the caret stands.
    struct Shown {
        size_t selectionStart = 0;
        size_t selectionEnd = 0;
        size_t caret = 0;
    };
    Shown shownSelection() const;
    // Draws the selection behind the text, or the caret, for a layout of
    // displayText() drawn at `origin`; nothing unless editing.
    void drawSelection(graphics::Context& context, const graphics::TextLayout& layout, Point origin,
                       bool behindText) const;

private:
    // The one edit of the text: asks should-change, replaces, puts the caret
    // after the new text and tells everyone.
    bool replace(TextRange range, const std::string& text);
    void moveCaret(size_t to, bool extend);
    size_t caret() const;
    size_t nextCharacterEnd(size_t at) const;
    size_t previousCharacterStart(size_t at) const;
    TextInput* neighbourInput(bool forward);

    std::string text_;
    std::string placeholder_;
    std::string marked_;
    TextRange selection_;
    // The end of the selection that stays while Shift and a caret key move
    // the other one.
    size_t anchor_ = 0;
    std::vector<std::pair<size_t, std::shared_ptr<const TextObserver>>> textObservers_;
    size_t nextObserverToken_ = 1;
    void p_tellObservers(const std::string& oldText);
    graphics::Font font_ = graphics::Font::systemFontOfSize(17);
    Color textColor_ = Color::blackColor();
    Color placeholderColor_ = Color::white(0.7);
    graphics::TextAlignment alignment_ = graphics::TextAlignment::Left;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    KeyboardType keyboardType_ = KeyboardType::Default;
    bool secure_ = false;
    bool editable_ = true;
    bool returnKeyAuto_ = false;
    std::shared_ptr<View> inputView_;
    std::shared_ptr<View> accessoryView_;
};

}  // namespace platform::uikit
