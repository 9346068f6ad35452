// Inside the graphics library only: breaks text into lines the way labels
// show it. Widths of small pieces (a CJK character, a word) come from the text
// engine and are cached per font, so laying out a new chat text costs lookups,
// not shaping; measurement and drawing share these lines, so they agree.
// Thread-safe.
#pragma once

#include <string_view>
#include <vector>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextStyle.h"

namespace platform::graphics {

struct TextLine {
    size_t begin = 0;  // byte offsets into the text
    size_t end = 0;
    double width = 0;
    double top = 0;
    double height = 0;
    double baseline = 0;  // from the line's top
    bool truncated = false;
};

// Where an inline box of the text stands: its index among the text's boxes,
// its line and its x from the line's start.
struct PlacedBox {
    size_t box = 0;
    size_t line = 0;
    double x = 0;
};

struct BrokenText {
    std::vector<TextLine> lines;
    std::vector<PlacedBox> boxes;  // only those on the lines kept
    double width = 0;
    double height = 0;
};

// `width` <= 0 or not finite: no wrapping. An inline box is a piece of its
// own, as wide as the box; a box that reaches higher or lower than the font
// makes its line taller. `maxLines` 0: no limit;
// `maxHeight` <= 0: no limit (else whole lines that fit, at least one).
// Truncating modes mark the last kept line truncated when text was cut.
BrokenText breakLines(const AttributedString& text, const Font& font, double width,
                      LineBreakMode mode, int maxLines, double maxHeight);

// The width of a single unbroken run of text in a font (cached).
double pieceWidth(std::string_view piece, const Font& font);

struct LineMetrics {
    double height;
    double baseline;
};
// The height and baseline of a line in a font (every pinned face included).
LineMetrics lineMetrics(const Font& font);

}  // namespace platform::graphics
