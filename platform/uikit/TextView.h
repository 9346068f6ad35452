// A multi-line text view: editable or not, a text container inset, a content
// height that follows the text, and a delegate (held weakly) asked before each
// change with the range in UTF-16 units. Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/TextInput.h"

namespace platform::uikit {

class TextView;

// Every question answers yes and every notice does nothing unless overridden.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool textViewShouldChangeTextInRange(TextView&, TextRange, const std::string&) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
    // The caret or the selection moved without the text changing.
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public TextInput {
public:
    static std::shared_ptr<TextView> create(const Rect& frame = {}) {
        return std::make_shared<TextView>(frame);
    }
    explicit TextView(const Rect& frame = {});

    void setDelegate(std::weak_ptr<TextViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(EdgeInsets in) {
        inset_ = in;
        setNeedsDisplay();
    }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool s) { scrollEnabled_ = s; }

    // The size of the text with its insets at the view's width.
    Size contentSize() const;
    // How far the text is scrolled up inside the view, in points.
    double contentOffsetY() const { return offsetY_; }
    // Scrolls the text the least distance that shows the line where the
    // range ends (kept within the text).
    void scrollRangeToVisible(TextRange range);
    Size sizeThatFits(Size size) const override;
    void returnKeyPressed() override;
    void draw(graphics::Context& context, const Rect& rect) override;

protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;
    bool shouldChangeText(TextRange range, const std::string& replacement) override;
    void didChangeText() override;
    void didChangeSelection() override;
    TypedText typedText() const override;

private:
    // The text's own padding inside the container.
    static constexpr double kLinePadding = 5;
    std::weak_ptr<TextViewDelegate> delegate_;
    EdgeInsets inset_{8, 0, 8, 0};
    bool scrollEnabled_ = true;
    double offsetY_ = 0;
};

}  // namespace platform::uikit
