// A block of laid-out text: plain or attributed, in a font and colour, wrapped
// to a width, limited to a number of lines. Measured and drawn by the same
// layout, so what a label measures is what it draws. Immutable once made;
// views keep one until their text, font or width changes. Inline boxes of an
// attributed text take their room on their lines and draw nothing: the
// layout reports where each one stands, for the caller to draw into.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/TextStyle.h"

namespace platform::graphics {

class Context;

struct TextAttributes {
    Font font = Font::systemFontOfSize(17);
    Color color = Color::blackColor();
    TextAlignment alignment = TextAlignment::Left;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    int numberOfLines = 0;  // 0: as many as the text needs
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

class TextLayout {
public:
    // `width` <= 0 or infinite: one paragraph per line, never wrapped.
    TextLayout(const std::string& text, const TextAttributes& attributes, double width);
    // `maxHeight` > 0: only the whole lines that fit that height (at least one).
    TextLayout(const AttributedString& text, const TextAttributes& attributes, double width,
               double maxHeight = 0);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The size the text needs, whole points rounded up; height of the lines shown.
    Size size() const { return size_; }
    int lineCount() const { return lines_; }
    // Draws with its top-left at `origin`; alignment works within the width.
    void draw(Context& context, Point origin) const;
    // The inline boxes on the lines kept, relative to the drawing origin: the
    // box's width, from its ascent above to its descent below the baseline.
    struct BoxRect {
        size_t box;  // index among the text's inline boxes
        std::string key;
        Rect rect;
    };
    std::vector<BoxRect> inlineBoxRects() const;
    // Where a caret before the byte `index` of the text stands (a zero-wide
    // rectangle a line high), relative to the drawing origin; past the end
    // of a line, at its end.
    Rect caretRect(size_t index) const;
    // The byte index of the caret position nearest a point (relative to the
    // drawing origin).
    size_t indexAtPoint(Point p) const;

private:
    // Makes the per-line layouts; the engine's lock is held.
    void makeLines() const;
    double lineOffset(size_t line) const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Size size_;
    int lines_ = 0;
};

}  // namespace platform::graphics
