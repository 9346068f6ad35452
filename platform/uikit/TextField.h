// A one-line text field: placeholder, clear button, border style, return key,
// and a delegate (held weakly) asked before each change with the range in
// UTF-16 units. Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/TextInput.h"

namespace platform::uikit {

class TextField;

// Every question answers yes and every notice does nothing unless overridden.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // A no stops the field before it takes focus or shows the keyboard.
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    // Sent after the keyboard is asked for and before the EditingDidBegin event.
    virtual void textFieldDidBeginEditing(TextField&) {}
    // A no keeps the focus where it is. The question is skipped when the end of editing is being
    // forced.
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    // By now the focus is gone and text being composed has been committed or dropped.
    virtual void textFieldDidEndEditing(TextField&) {}
    // The range refers to the text before the change, and a no leaves text and selection as they
    // were. A lone new line never arrives here; it goes to textFieldShouldReturn.
    virtual bool textFieldShouldChangeCharactersInRange(TextField&, TextRange, const std::string&) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    // The field itself neither inserts a new line nor gives up focus on return, so a delegate that
    // wants editing to end does that here.
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

class TextField : public TextInput {
public:
    static std::shared_ptr<TextField> create(const Rect& frame = {}) {
        return std::make_shared<TextField>(frame);
    }
    explicit TextField(const Rect& frame = {});

    // The caller must keep the delegate alive. Once it is gone, delegate() gives null and the
    // field behaves as if none had been set.
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s);
    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    // A redraw is enough because the button is painted by draw and is not a subview.
    void setClearButtonMode(TextFieldViewMode m) {
        clearMode_ = m;
        setNeedsDisplay();
    }
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftMode_; }
    // The left view is a real subview, shown or hidden in layoutSubviews, so a new mode needs a
    // layout pass.
    void setLeftViewMode(TextFieldViewMode m) {
        leftMode_ = m;
        setNeedsLayout();
    }

    // Whether the clear button shows now.
    bool isClearButtonVisible() const;
    // The clear button: asks the delegate, then empties the field.
    bool clear();
    void returnKeyPressed() override;

    // An override moves the drawn text, the caret and the tap positions together, since draw and
    // typedText both ask here.
    virtual Rect textRectForBounds(const Rect& bounds) const;
    virtual Rect placeholderRectForBounds(const Rect& bounds) const {
        return textRectForBounds(bounds);
    }
    // Decides both where the button is painted and where a tap clears.
    virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
    void layoutSubviews() override;
    void draw(graphics::Context& context, const Rect& rect) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;
    bool shouldChangeText(TextRange range, const std::string& replacement) override;
    TypedText typedText() const override;

private:
    // Shared by the painted layout and the one used for caret and taps, so their glyph positions
    // match.
    graphics::TextAttributes textAttributes() const;
    bool showsFor(TextFieldViewMode mode) const;
    std::weak_ptr<TextFieldDelegate> delegate_;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
    TextFieldViewMode leftMode_ = TextFieldViewMode::Never;
    bool clearsOnBegin_ = false;
    std::shared_ptr<View> leftView_;
};

}  // namespace platform::uikit
