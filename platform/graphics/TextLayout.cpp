/*
 * Turns the line breaker's result into positioned, drawable text. The constructor only copies its
 * input and breaks it into lines; the Pango layouts, one per line, are built by makeLines when
 * drawing, caret placement or hit testing first needs them, and are then kept for the object's
 * life. Line tops, widths and baselines come from the breaker, while Pango supplies the glyphs and
 * the positions within a line. Callers pass byte offsets into the whole text but each layout
 * counts from its own line's start, so the methods convert between the two. Work on the layouts
 * happens under the engine's lock.
 */
#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/LineBreaker.h"
#include "platform/graphics/TextEngine.h"

namespace platform::graphics {

// Entry i of `lines` belongs to entry i of `broken.lines`, and the Impl owns one reference to each
// layout.
struct TextLayout::Impl {
    AttributedString text;
    TextAttributes attributes;
    double width = 0;
    BrokenText broken;
    // One layout per line, made on first draw.
    std::vector<PangoLayout*> lines;
    // A text whose layouts were never made skips the lock and the engine. Otherwise the lock is
    // needed, since freeing a layout also drops its reference on the shared Pango context.
    ~Impl() {
        if (!lines.empty()) {
            std::lock_guard guard(TextEngine::shared().lock());
            for (auto* l : lines) {
                g_object_unref(l);
            }
        }
    }
};

namespace {

// Pango colours are 16-bit: 0.5 becomes 32768, and values outside 0 to 1 are clamped first so the
// cast cannot wrap.
guint16 channel(double v) {
    return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

// A new Pango attribute covers the whole text; this narrows it to the bytes [start, end) of the
// layout's own text.
PangoAttribute* ranged(PangoAttribute* a, size_t start, size_t end) {
    a->start_index = static_cast<guint>(start);
    a->end_index = static_cast<guint>(end);
    return a;
}

// The attributed text's runs and boxes in bytes of its string, found in one
// walk over the text for all lines.
struct ByteRuns {
    struct Box {
        size_t from, to;
        double width, ascent, descent;
    };
    struct Run {
        size_t from, to;
        // Points into the AttributedString given to byteRuns, which must outlive this.
        const AttributedString::Run* run;
    };
    std::vector<Box> boxes;  // in text order
    std::vector<Run> runs;
};

// Collects all UTF-16 offsets first and converts them together. The results are read back through
// `k`, so the two loops below must visit boxes and runs in the same order as the two that fill
// `offsets`.
ByteRuns byteRuns(const AttributedString& text) {
    ByteRuns out;
    const std::string& s = text.string();
    const size_t length = utf16Length(s);
    std::vector<size_t> offsets;
    offsets.reserve(text.inlineBoxes().size() + 2 * text.runs().size());
    for (const auto& box : text.inlineBoxes()) {
        offsets.push_back(box.location);
    }
    for (const auto& run : text.runs()) {
        // utf8Offsets gives nothing for an offset past the end, so without the clamp a run
        // reaching beyond the text would be lost instead of cut short.
        offsets.push_back(std::min(run.range.location, length));
        offsets.push_back(std::min(run.range.end(), length));
    }
    const auto bytes = utf8Offsets(s, offsets);
    size_t k = 0;
    for (const auto& box : text.inlineBoxes()) {
        const auto& from = bytes[k++];
        // A box needs a character to stand on; one located at or past the end of the text is left
        // out.
        if (!from || *from >= s.size()) {
            continue;
        }
        // Steps over UTF-8 continuation bytes (10xxxxxx) to cover the whole character: a
        // three-byte one at 5 gives [5, 8).
        size_t to = *from + 1;
        while (to < s.size() && (static_cast<unsigned char>(s[to]) & 0xC0) == 0x80) {
            ++to;
        }
        out.boxes.push_back({*from, to, box.width, box.ascent, box.descent});
    }
    for (const auto& run : text.runs()) {
        const auto& from = bytes[k++];
        const auto& to = bytes[k++];
        // Empty runs are dropped, and so are runs with an end inside a surrogate pair.
        if (from && to && *from < *to) {
            out.runs.push_back({*from, *to, &run});
        }
    }
    return out;
}

// The runs and inline boxes that fall in [begin, end), in line bytes. A box
// becomes a shape: room of its size, nothing drawn.
void applyRuns(PangoLayout* layout, const ByteRuns& text, size_t begin, size_t end) {
    PangoAttrList* list = pango_attr_list_new();
    // The binary search relies on the boxes being in text order; it finds the first one at or
    // after the line's start.
    auto box = std::lower_bound(text.boxes.begin(), text.boxes.end(), begin,
                                [](const ByteRuns::Box& b, size_t at) { return b.from < at; });
    for (; box != text.boxes.end() && box->from < end; ++box) {
        const size_t to = std::min(box->to, end);
        // Pango measures from the baseline with y growing downwards, so the top is minus the
        // ascent. With PANGO_SCALE 1024, ascent 12 and descent 4 give y -12288 and height 16384.
        PangoRectangle logical{0, static_cast<int>(-box->ascent * PANGO_SCALE),
                               static_cast<int>(box->width * PANGO_SCALE),
                               static_cast<int>((box->ascent + box->descent) * PANGO_SCALE)};
        pango_attr_list_insert(
            list, ranged(pango_attr_shape_new(&logical, &logical), box->from - begin, to - begin));
    }
    for (const auto& placed : text.runs) {
        // Cuts the run to the line, then makes it relative to the line's start: run [10, 30) on
        // line [20, 40) becomes [20, 30), then [0, 10).
        size_t a = std::max(placed.from, begin), b = std::min(placed.to, end);
        if (a >= b) {
            continue;
        }
        a -= begin;
        b -= begin;
        const auto& run = *placed.run;
        if (run.color) {
            const Color& c = *run.color;
            pango_attr_list_insert(
                list,
                ranged(pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)),
                       a, b));
            // Pango's foreground colour carries no alpha, so translucency takes an attribute of
            // its own.
            if (c.alpha < 1) {
                pango_attr_list_insert(
                    list, ranged(pango_attr_foreground_alpha_new(channel(c.alpha)), a, b));
            }
        }
        if (run.font) {
            // The attribute keeps its own copy of the description; the engine goes on owning the
            // one it returned.
            pango_attr_list_insert(list,
                                   ranged(pango_attr_font_desc_new(TextEngine::shared().description(
                                              run.font->pointSize(), run.font->isBold())),
                                          a, b));
        }
    }
    pango_layout_set_attributes(layout, list);
    // The layout holds its own reference to the list, so the one from pango_attr_list_new is given
    // up here.
    pango_attr_list_unref(list);
}

// Where the caret of an empty text stands in a box of `width`.
double emptyLineOffset(const TextAttributes& a, double width) {
    // The same test as in lineOffset: a width that is not positive, not finite or at least 1e6
    // gives no box to align in, so the caret stays at 0.
    bool wraps = width > 0 && std::isfinite(width) && width < 1e6;
    if (!wraps) {
        return 0;
    }
    return a.alignment == TextAlignment::Center  ? width / 2
           : a.alignment == TextAlignment::Right ? width
                                                 : 0;
}

}  // namespace

TextLayout::TextLayout(const std::string& text, const TextAttributes& attributes, double width)
    : TextLayout(AttributedString(text), attributes, width) {}

// Keeps copies of the text and attributes because makeLines reads them later. The size is rounded
// up after taking off 0.001: a width of 64.0005 gives 64, not 65.
TextLayout::TextLayout(const AttributedString& text, const TextAttributes& a, double width,
                       double maxHeight)
    : impl_(std::make_unique<Impl>()) {
    impl_->text = text;
    impl_->attributes = a;
    impl_->width = width;
    impl_->broken = breakLines(text, a.font, width, a.lineBreakMode, a.numberOfLines, maxHeight);
    lines_ = static_cast<int>(impl_->broken.lines.size());
    // A small tolerance, so 63.9999 counts as 64.
    size_ = {std::ceil(impl_->broken.width - 1e-3), std::ceil(impl_->broken.height - 1e-3)};
}

// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it.
TextLayout::~TextLayout() = default;

void TextLayout::makeLines() const {
    auto& engine = TextEngine::shared();
    const auto& s = impl_->text.string();
    const auto& a = impl_->attributes;
    const auto& broken = impl_->broken;
    // Built once; later calls reuse the layouts, which stay right because text, attributes and
    // breaks do not change after construction.
    if (impl_->lines.empty()) {
        const bool attributed = !impl_->text.runs().empty() || !impl_->text.inlineBoxes().empty();
        // Converted once for all lines, since each conversion walks the whole text.
        const ByteRuns runs = attributed ? byteRuns(impl_->text) : ByteRuns{};
        for (const auto& line : broken.lines) {
            PangoLayout* layout = pango_layout_new(engine.context());
            pango_layout_set_font_description(
                layout, engine.description(a.font.pointSize(), a.font.isBold()));
            // Leaves the line break out, or Pango would add an empty line after it: "ab\r\n" at
            // [0, 4) is set as [0, 2).
            size_t end = line.end;
            while (!line.truncated && end > line.begin &&
                   (s[end - 1] == '\n' || s[end - 1] == '\r')) {
                --end;
            }
            pango_layout_set_text(layout, s.data() + line.begin,
                                  static_cast<int>(end - line.begin));
            if (attributed) {
                applyRuns(layout, runs, line.begin, end);
            }
            if (line.truncated) {
                // Keeps any line break inside a truncated line from splitting it into several.
                pango_layout_set_single_paragraph_mode(layout, TRUE);
                // Ellipsizing only takes effect with a width set, here the breaker's width for
                // this line in Pango units.
                pango_layout_set_width(layout, static_cast<int>(line.width * PANGO_SCALE));
                pango_layout_set_ellipsize(
                    layout, a.lineBreakMode == LineBreakMode::TruncateHead ? PANGO_ELLIPSIZE_START
                            : a.lineBreakMode == LineBreakMode::TruncateMiddle
                                ? PANGO_ELLIPSIZE_MIDDLE
                                : PANGO_ELLIPSIZE_END);
            }
            impl_->lines.push_back(layout);
        }
    }
}

// With a box of 300 and a line of 100, centred text starts at 100 and right-aligned text at 200;
// other alignments start at 0.
double TextLayout::lineOffset(size_t i) const {
    const auto& a = impl_->attributes;
    const auto& broken = impl_->broken;
    const bool wraps = impl_->width > 0 && std::isfinite(impl_->width) && impl_->width < 1e6;
    // Without a usable width, lines are aligned against the width of the broken text itself.
    const double box = wraps ? impl_->width : broken.width;
    const double w = broken.lines[i].width;
    return a.alignment == TextAlignment::Center  ? (box - w) / 2
           : a.alignment == TextAlignment::Right ? box - w
                                                 : 0;
}

Rect TextLayout::caretRect(size_t index) const {
    const auto& broken = impl_->broken;
    const double lineHeight = impl_->attributes.font.lineHeight();
    // No lines means no layout to ask, so the caret is placed from the alignment and the font
    // alone.
    if (broken.lines.empty()) {
        return {emptyLineOffset(impl_->attributes, impl_->width), 0, 0, lineHeight};
    }
    std::lock_guard guard(TextEngine::shared().lock());
    makeLines();
    const auto& s = impl_->text.string();
    size_t i = 0;
    // Finds the last line that begins at or before `index`. With lines beginning at 0 and 6, index
    // 6 is the start of the second line, not the end of the first.
    while (i + 1 < broken.lines.size() && index >= broken.lines[i + 1].begin) {
        ++i;
    }
    const auto& line = broken.lines[i];
    PangoLayout* layout = impl_->lines[i];
    // The line's own text, without its line break.
    const int length = static_cast<int>(std::strlen(pango_layout_get_text(layout)));
    size_t at = std::min(index, s.size());
    // Brings the index into the line and makes it relative; the next step pulls it back before the
    // line break. For "hello\n" as the only line, index 6 becomes 5.
    int local = static_cast<int>(std::clamp<size_t>(at, line.begin, line.end) - line.begin);
    local = std::min(local, length);
    PangoRectangle pos;
    pango_layout_index_to_pos(layout, local, &pos);
    double x = lineOffset(i) + pos.x / double(PANGO_SCALE);
    return {x, line.top, 0, line.height > 0 ? line.height : lineHeight};
}

size_t TextLayout::indexAtPoint(Point p) const {
    const auto& broken = impl_->broken;
    if (broken.lines.empty()) {
        return 0;
    }
    std::lock_guard guard(TextEngine::shared().lock());
    makeLines();
    size_t i = 0;
    // A point above the first line falls to the first, one below the last to the last.
    while (i + 1 < broken.lines.size() && p.y >= broken.lines[i + 1].top) {
        ++i;
    }
    PangoLayout* layout = impl_->lines[i];
    int index = 0, trailing = 0;
    // The layout holds a single line, so y can be 0. Left or right of the text, Pango still
    // reports the nearest end.
    pango_layout_xy_to_index(layout, static_cast<int>((p.x - lineOffset(i)) * PANGO_SCALE), 0,
                             &index, &trailing);
    const char* text = pango_layout_get_text(layout);
    const char* at = text + index;
    // `trailing` counts characters, not bytes. On the right half of a two-byte letter at index 3
    // it is 1, and the result moves to 5.
    for (; trailing > 0 && *at; --trailing) {
        at = g_utf8_next_char(at);
    }
    return broken.lines[i].begin + static_cast<size_t>(at - text);
}

// Works from the breaker's placements alone, so it needs neither the Pango layouts nor the lock. A
// line top of 20, baseline of 15 and box ascent of 12 put the box's top at 23.
std::vector<TextLayout::BoxRect> TextLayout::inlineBoxRects() const {
    std::vector<BoxRect> out;
    const auto& boxes = impl_->text.inlineBoxes();
    const auto& broken = impl_->broken;
    for (const auto& placed : broken.boxes) {
        const auto& box = boxes[placed.box];
        const auto& line = broken.lines[placed.line];
        double baseline = line.top + line.baseline;
        out.push_back({placed.box, box.key,
                       Rect{lineOffset(placed.line) + placed.x, baseline - box.ascent, box.width,
                            box.ascent + box.descent}});
    }
    return out;
}

void TextLayout::draw(Context& context, Point origin) const {
    auto& engine = TextEngine::shared();
    std::lock_guard guard(engine.lock());
    const auto& a = impl_->attributes;
    const auto& broken = impl_->broken;
    makeLines();
    cairo_t* cr = context.impl().cr;
    const Color& c = a.color;
    for (size_t i = 0; i < broken.lines.size(); ++i) {
        const auto& line = broken.lines[i];
        double dx = lineOffset(i);
        // Pango places a layout by its top, while lines are set by the breaker's baseline, so the
        // difference is taken off below: top 20, line baseline 16 and layout baseline 14 start the
        // layout at 22.
        double baseline = pango_layout_get_baseline(impl_->lines[i]) / double(PANGO_SCALE);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_move_to(cr, origin.x + dx, origin.y + line.top + line.baseline - baseline);
        pango_cairo_show_layout(cr, impl_->lines[i]);
    }
}

}  // namespace platform::graphics
