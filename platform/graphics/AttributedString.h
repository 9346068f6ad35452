// Text with attributes over UTF-16 ranges (colour and font), as a label shows
// it, and inline boxes: one character of the text that stands for a box of a
// given size (a picture the drawer puts there), kept whole on its line. A
// plain value; ranges that fall outside the text are ignored when drawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Utf16.h"

namespace platform::graphics {

class AttributedString {
public:
    struct Run {
        TextRange range;
        std::optional<Color> color;
        std::optional<Font> font;
        friend bool operator==(const Run&, const Run&) = default;
    };

    // The box stands in for the one character at `location` (UTF-16): its
    // glyph is not drawn, it is `width` wide and reaches `ascent` above and
    // `descent` below the baseline; `key` says what goes there.
    struct InlineBox {
        size_t location = 0;
        double width = 0;
        double ascent = 0;
        double descent = 0;
        std::string key;
        friend bool operator==(const InlineBox&, const InlineBox&) = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text) : text_(std::move(text)) {}

    const std::string& string() const { return text_; }
    size_t length() const { return utf16Length(text_); }
    const std::vector<Run>& runs() const { return runs_; }

    void addColor(const Color& color, TextRange range) { runs_.push_back({range, color, {}}); }
    void addFont(const Font& font, TextRange range) { runs_.push_back({range, {}, font}); }
    // Boxes are kept in the order of their characters; a second box on one
    // character replaces the first.
    void addInlineBox(InlineBox box);
    const std::vector<InlineBox>& inlineBoxes() const { return boxes_; }
    void append(const AttributedString& other);

    // The colour in force at a UTF-16 offset (the last run that covers it).
    std::optional<Color> colorAt(size_t offset) const;

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    std::string text_;
    std::vector<Run> runs_;
    std::vector<InlineBox> boxes_;
};

}  // namespace platform::graphics
