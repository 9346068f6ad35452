// A label: plain or attributed text (colour ranges in UTF-16 units) in a
// font, colour and alignment, on a number of lines with a line-break mode,
// centred vertically in its bounds. A text longer than a screen can show is
// laid out bounded (DisplayText.h); text() stays as set. Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/uikit/View.h"

namespace platform::uikit {

using graphics::AttributedString;
using graphics::Font;
using graphics::LineBreakMode;
using graphics::TextAlignment;

class Label : public View {
public:
    static std::shared_ptr<Label> create(const Rect& frame = {}) {
        return std::make_shared<Label>(frame);
    }
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // Setting attributed text sets the plain text too, and the other way round.
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);
    Font font() const { return attributes_.font; }
    void setFont(const Font& f);
    Color textColor() const { return attributes_.color; }
    void setTextColor(const Color& c);
    std::optional<Color> highlightedTextColor() const { return highlightedColor_; }
    void setHighlightedTextColor(std::optional<Color> c) { highlightedColor_ = c; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    TextAlignment textAlignment() const { return attributes_.alignment; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return attributes_.numberOfLines; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return attributes_.lineBreakMode; }
    void setLineBreakMode(LineBreakMode m);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    double preferredMaxLayoutWidth() const { return preferredWidth_; }
    void setPreferredMaxLayoutWidth(double w) { preferredWidth_ = w; }

    // The size the text needs within `size` (width wraps when lines allow it).
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const;
    // The rectangle the text is drawn in, inside `bounds`.
    virtual Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
    void draw(graphics::Context& context, const Rect& rect) override;

private:
    const graphics::TextLayout& layoutFor(double width) const;
    std::unique_ptr<graphics::TextLayout> makeLayout(const graphics::TextAttributes& a,
                                                     double width) const;
    void invalidate();

    std::string text_;
    std::optional<AttributedString> attributed_;
    // What is laid out in place of the text when it is out of bounds.
    std::optional<AttributedString> shown_;
    graphics::TextAttributes attributes_;
    std::optional<Color> highlightedColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    double preferredWidth_ = 0;
    mutable std::unique_ptr<graphics::TextLayout> layout_;
    mutable double layoutWidth_ = -1;
    mutable Color layoutColor_;
};

}  // namespace platform::uikit
