// Text with attributes over UTF-16 ranges (colour and font), as a label shows
// it. A plain value; ranges that fall outside the text are ignored when drawn.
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

    AttributedString() = default;
    explicit AttributedString(std::string text) : text_(std::move(text)) {}

    const std::string& string() const { return text_; }
    size_t length() const { return utf16Length(text_); }
    const std::vector<Run>& runs() const { return runs_; }

    void addColor(const Color& color, TextRange range) { runs_.push_back({range, color, {}}); }
    void addFont(const Font& font, TextRange range) { runs_.push_back({range, {}, font}); }
    void append(const AttributedString& other);

    // The colour in force at a UTF-16 offset (the last run that covers it).
    std::optional<Color> colorAt(size_t offset) const;

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    std::string text_;
    std::vector<Run> runs_;
};

}  // namespace platform::graphics
