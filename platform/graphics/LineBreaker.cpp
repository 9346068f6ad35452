/*
 * Turns text into measured lines in stages: bytes are decoded into characters, grouped into pieces
 * that prefer to stay whole, measured through a width table per font, packed greedily into cuts,
 * and the cuts are copied out as lines until a limit on count or height stops them. Positions are
 * byte offsets, except where font runs are matched, which is done in UTF-16 units. breakLines
 * holds the width cache's lock while it measures, and shaping takes the engine's lock inside it,
 * so the order is cache first, engine second.
 */
#include "platform/graphics/LineBreaker.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/graphics/TextEngine.h"

namespace platform::graphics {

namespace {

// One decoded character with its first byte and byte count. Entries are in text order without
// gaps, which the binary searches on `at` rely on.
struct Cp {
    char32_t cp;
    size_t at;
    size_t bytes;
};

std::vector<Cp> decode(std::string_view s) {
    std::vector<Cp> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte give the length: 0xE4 >> 4 is 14, so three bytes. A byte
        // that cannot start a sequence counts as a character of its own.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // A sequence cut short by the end of the text is taken byte by byte, so the loop below
        // does not read past the end.
        if (i + n > s.size()) {
            n = 1;
        }
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) {
            // Each following byte adds six bits: E4 BD A0 goes from 0x4 to 0x13D to 0x4F60.
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out.push_back({cp, i, n});
        i += n;
    }
    return out;
}

// Characters that stand alone for breaking: a line may end before or after them.
bool isIdeographic(char32_t c) {
    // Emoji, symbols and fullwidth forms are included. U+3000 falls in the first range too, but
    // pieces() tests for spaces before it asks here.
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF) || (c >= 0x1F000 && c <= 0x1FAFF) ||
           (c >= 0x2600 && c <= 0x27BF);
}

// Stay with the character before them.
bool extends(char32_t c) {
    // Joiners, variation selectors, skin tones, combining marks, the keycap and tag characters:
    // parted from their base they would show as separate marks.
    return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0x0300 && c <= 0x036F) || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
}

// Never begin a line.
bool closing(char32_t c) {
    static const std::u32string set = U"，。、！？；：）」』】》〉…,.!?;:)]}%'\"～";
    return set.find(c) != std::u32string::npos;
}

// Never end a line.
bool opening(char32_t c) {
    static const std::u32string set = U"（「『【《〈([{";
    return set.find(c) != std::u32string::npos;
}

bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000;
}

// Spaces are kept at the end of the piece before them: "hi  " at byte 0 has begin 0, contentEnd 2
// and end 4. After a hard break the tail also holds the newline bytes.
struct Piece {
    size_t begin, contentEnd, end;  // bytes; [contentEnd, end) are spaces
    bool hardBreakAfter = false;
    double width = 0, spaceWidth = 0;
};

// The bytes of an inline box's character, with the box's size.
struct BoxSpan {
    size_t begin, end;
    size_t index;
    double width, ascent, descent;
};

// Leaves out a box that lies past the text, does not start on a character or sits on a newline.
// Lookups search the result by `begin`, so the text's boxes have to come in text order.
std::vector<BoxSpan> boxSpans(const AttributedString& text, const std::vector<Cp>& cps) {
    std::vector<BoxSpan> out;
    const auto& boxes = text.inlineBoxes();
    std::vector<size_t> locations;
    locations.reserve(boxes.size());
    for (const auto& box : boxes) {
        locations.push_back(box.location);
    }
    const auto offsets = utf8Offsets(text.string(), locations);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const auto& at = offsets[i];
        if (!at || *at >= text.string().size()) {
            continue;
        }
        auto cp = std::lower_bound(cps.begin(), cps.end(), *at,
                                   [](const Cp& c, size_t byte) { return c.at < byte; });
        if (cp == cps.end() || cp->at != *at || cp->cp == '\n' || cp->cp == '\r') {
            continue;
        }
        // A negative size counts as 0, so a box cannot pull the text after it backwards.
        out.push_back({*at, *at + cp->bytes, i, std::max(0.0, boxes[i].width),
                       std::max(0.0, boxes[i].ascent), std::max(0.0, boxes[i].descent)});
    }
    return out;
}

const BoxSpan* boxAt(const std::vector<BoxSpan>& boxes, size_t byte) {
    auto it = std::lower_bound(boxes.begin(), boxes.end(), byte,
                               [](const BoxSpan& b, size_t at) { return b.begin < at; });
    return it != boxes.end() && it->begin == byte ? &*it : nullptr;
}

// A character either joins the open piece or starts a new one, so the pieces cover the text
// without gaps. "Hi 你好，" gives "Hi ", "你" and "好，": the space closes the first, each ideograph
// starts its own and the comma may not begin a line.
std::vector<Piece> pieces(std::string_view s, const std::vector<Cp>& cps,
                          const std::vector<BoxSpan>& boxes) {
    std::vector<Piece> out;
    // `glue` is set after an opening bracket, which holds the next character to it; `ideographic`
    // tells how the piece began, not what its last character was.
    bool open = false, ideographic = false, spaces = false, glue = false;
    auto start = [&](size_t at) {
        out.push_back({at, at, at});
        open = true;
        spaces = false;
    };
    for (size_t i = 0; i < cps.size(); ++i) {
        const Cp& c = cps[i];
        size_t next = c.at + c.bytes;
        if (c.cp == '\n' || c.cp == '\r') {
            // A newline with no piece open gets an empty one, so a blank line is still a line:
            // "a\n\nb" makes three.
            if (!open) {
                start(c.at);
            }
            out.back().hardBreakAfter = true;
            out.back().end = next;
            // A CR LF pair is one break.
            if (c.cp == '\r' && i + 1 < cps.size() && cps[i + 1].cp == '\n') {
                // The LF is stepped over here; left to the loop, it would open an empty piece and
                // add a blank line.
                out.back().end = cps[++i].at + 1;
            }
            open = false;
            continue;
        }
        if (isSpace(c.cp)) {
            if (!open) {
                start(c.at);
            }
            spaces = true;
            out.back().end = next;
            glue = false;
            continue;
        }
        const bool box = !boxes.empty() && boxAt(boxes, c.at) != nullptr;
        // After a space nothing joins, not even a closing mark. Otherwise letters join letters, so
        // "abc" stays whole while "你a" splits, and a character after a zero width joiner stays
        // with it even when it is an emoji.
        bool joins = open && !spaces && !box &&
                     (extends(c.cp) || closing(c.cp) || glue ||
                      (!isIdeographic(c.cp) && !ideographic) || (i > 0 && cps[i - 1].cp == 0x200D));
        if (!joins) {
            start(c.at);
            // A box stands alone like an ideograph: a line may end on either side.
            ideographic = box || isIdeographic(c.cp);
        }
        out.back().contentEnd = next;
        out.back().end = next;
        glue = opening(c.cp);
    }
    (void)s;
    return out;
}

// Lets the table be searched with a string_view, so a hit does not build a std::string.
struct PieceHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using WidthTable = std::unordered_map<std::string, double, PieceHash, std::equal_to<>>;

struct WidthCache {
    std::mutex mutex;
    std::map<std::tuple<bool, double>, WidthTable> widths;
};

WidthCache& widthCache() {
    // Never freed, so a thread still laying out text while the process exits finds it alive.
    static WidthCache* c = new WidthCache();
    return *c;
}

// Measures the logical width, which includes side bearings, not just the ink. The one layout is
// reused by every call, so it may be touched only under the engine's lock; font and text are set
// anew each time.
double shapeWidth(std::string_view piece, const Font& font) {
    auto& engine = TextEngine::shared();
    std::lock_guard guard(engine.lock());
    static PangoLayout* layout = pango_layout_new(engine.context());
    pango_layout_set_font_description(layout, engine.description(font.pointSize(), font.isBold()));
    pango_layout_set_text(layout, piece.data(), static_cast<int>(piece.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.width / double(PANGO_SCALE);
}

}  // namespace

namespace {

// With the cache's lock held: the table of one font.
WidthTable& tableFor(const Font& font) {
    // Makes the table on first use. Map nodes do not move, so the reference stays good when other
    // fonts are added.
    return widthCache().widths[{font.isBold(), font.pointSize()}];
}

// With the cache's lock held.
double lookupWidth(WidthTable& table, std::string_view piece, const Font& font) {
    // spanWidth asks for empty text when a box starts a span or follows another box.
    if (piece.empty()) {
        return 0;
    }
    auto it = table.find(piece);
    if (it != table.end()) {
        return it->second;
    }
    double w = shapeWidth(piece, font);
    // A bound on memory: the table is emptied in place, so references to it stay good, and the
    // widths already handed out are copies.
    if (table.size() > 100000) {
        table.clear();
    }
    table.emplace(std::string(piece), w);
    return w;
}

}  // namespace

// Takes the cache's lock itself, so code that already holds that lock must call lookupWidth
// instead: the mutex is not recursive.
double pieceWidth(std::string_view piece, const Font& font) {
    std::lock_guard guard(widthCache().mutex);
    return lookupWidth(tableFor(font), piece, font);
}

// Its own cache is guarded by the engine's lock, not the width cache's, which is why breakLines
// can call it while holding the latter.
LineMetrics lineMetrics(const Font& font) {
    auto& engine = TextEngine::shared();
    std::lock_guard guard(engine.lock());
    static std::map<std::tuple<bool, double>, LineMetrics> cache;
    auto key = std::make_tuple(font.isBold(), font.pointSize());
    if (auto it = cache.find(key); it != cache.end()) {
        return it->second;
    }
    // A line that uses every face: the Latin one, the CJK one.
    PangoLayout* layout = pango_layout_new(engine.context());
    pango_layout_set_font_description(layout, engine.description(font.pointSize(), font.isBold()));
    pango_layout_set_text(layout, "Ag你", -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    LineMetrics m{logical.height / double(PANGO_SCALE),
                  pango_layout_get_baseline(layout) / double(PANGO_SCALE)};
    g_object_unref(layout);
    cache.emplace(key, m);
    return m;
}

// A piece goes on the current line if it fits and starts the next one if not. Empty text gives no
// lines and no height.
BrokenText breakLines(const AttributedString& text, const Font& font, double width,
                      LineBreakMode mode, int maxLines, double maxHeight) {
    BrokenText out;
    const std::string& s = text.string();
    if (s.empty()) {
        return out;
    }
    // A width of a million points or more counts as unlimited too.
    const bool wraps = width > 0 && std::isfinite(width) && width < 1e6;
    auto cps = decode(s);
    const auto boxes = boxSpans(text, cps);
    auto ps = pieces(s, cps, boxes);

    // The font of a piece: the last font run that covers its first character.
    // Pieces come in text order: their UTF-16 offsets are counted on from the last one.
    size_t countedByte = 0, countedUnits = 0;
    auto fontAt = [&](size_t byte) -> const Font& {
        if (text.runs().empty()) {
            return font;
        }
        const Font* f = &font;
        if (byte < countedByte) {
            countedByte = 0;
            countedUnits = 0;
        }
        // Only the text since the last piece is counted, so a long text costs one pass rather than
        // one for each piece.
        countedUnits += utf16Offset(std::string_view(s).substr(countedByte), byte - countedByte);
        countedByte = byte;
        // Runs are in UTF-16 units: in "你a" the letter is at byte 3 but unit 1.
        size_t unit = countedUnits;
        for (const auto& run : text.runs()) {
            if (run.font && unit >= run.range.location && unit < run.range.end()) {
                f = &*run.font;
            }
        }
        return *f;
    };
    // One lock for the whole text: the pieces of a chat text are mostly cached.
    std::lock_guard guard(widthCache().mutex);
    WidthTable& baseTable = tableFor(font);
    auto widthOf = [&](std::string_view piece, const Font& f) {
        return lookupWidth(f == font ? baseTable : tableFor(f), piece, f);
    };
    const double space = widthOf(" ", font);
    // The width of [from, to): the boxes' own widths, the text between them shaped.
    auto spanWidth = [&](size_t from, size_t to, const Font& f) {
        if (boxes.empty()) {
            return widthOf(std::string_view(s).substr(from, to - from), f);
        }
        double w = 0;
        auto it = std::lower_bound(boxes.begin(), boxes.end(), from,
                                   [](const BoxSpan& b, size_t at) { return b.begin < at; });
        for (; it != boxes.end() && it->begin < to; ++it) {
            // Text of 20, a box of 16 and text of 18 add up to 54; `from` then moves past the box,
            // whose own character is not shaped.
            w += widthOf(std::string_view(s).substr(from, it->begin - from), f) + it->width;
            from = it->end;
        }
        return w + (from < to ? widthOf(std::string_view(s).substr(from, to - from), f) : 0);
    };
    // The boxes in [from, to) stand on the current line from `at` on.
    std::vector<PlacedBox> placed;
    auto placeBoxes = [&](size_t from, size_t to, double at, LineMetrics& m, const Font& f,
                          size_t line) {
        auto it = std::lower_bound(boxes.begin(), boxes.end(), from,
                                   [](const BoxSpan& b, size_t byte) { return b.begin < byte; });
        for (; it != boxes.end() && it->begin < to; ++it) {
            placed.push_back({it->index, line, at + spanWidth(from, it->begin, f)});
            // The line grows around a shared baseline. With height 20 and baseline 15, a box of
            // ascent 30 and descent 2 gives baseline 30 and height 30 + 5 = 35.
            double baseline = std::max(m.baseline, it->ascent);
            double below = std::max(m.height - m.baseline, it->descent);
            m = {baseline + below, baseline};
        }
    };

    // A filled line before any limit. All cuts are made first, because a line is marked truncated
    // only if another one follows it.
    struct Cut {
        size_t begin, end;
        double width;
        double height, baseline;
    };
    std::vector<Cut> cuts;
    LineMetrics base = lineMetrics(font);
    size_t lineBegin = ps.empty() ? 0 : ps.front().begin;
    // `x` includes the spaces passed so far, `lineW` ends at the last visible content, so trailing
    // spaces do not widen a line.
    double x = 0, lineW = 0;
    // Starts from the base font, so a line of smaller runs is not lower than a plain one.
    LineMetrics lm = base;
    // The end of one line is the start of the next, so the cuts leave out no bytes.
    auto push = [&](size_t end) {
        cuts.push_back({lineBegin, end, lineW, lm.height, lm.baseline});
        lineBegin = end;
        x = 0;
        lineW = 0;
        lm = base;
    };
    auto cpIndexAt = [&](size_t byte) {
        size_t lo = 0, hi = cps.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (cps[mid].at < byte) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    };
    for (auto& p : ps) {
        const Font& f = fontAt(p.begin);
        LineMetrics pm = f == font ? base : lineMetrics(f);
        p.width = spanWidth(p.begin, p.contentEnd, f);
        size_t spaces = 0;
        for (size_t i = p.contentEnd; i < p.end; ++i) {
            // A tab is as wide as one space of the base font.
            spaces += s[i] == ' ' || s[i] == '\t';
        }
        p.spaceWidth = p.hardBreakAfter ? 0 : double(spaces) * space;
        // On a fresh line `x` is 0 and nothing is pushed, or a piece that is too wide would leave
        // an empty line before it. The small margin keeps rounding from breaking a line that fits
        // exactly.
        if (wraps && x > 0 && x + p.width > width + 1e-6) {
            push(p.begin);
        }
        // Such a piece always begins at x 0, as the test above has just ended any line in
        // progress. At width 100, five characters of 30 fill one line to 90 and leave 60 on the
        // next, where the following piece goes on.
        if (wraps && p.width > width + 1e-6) {
            // Longer than a line: break between characters.
            for (size_t k = cpIndexAt(p.begin); k < cps.size() && cps[k].at < p.contentEnd;) {
                size_t e = k + 1;
                // Takes marks and joined emoji along with their base, so a break does not fall
                // inside one visible character.
                while (e < cps.size() && cps[e].at < p.contentEnd &&
                       (extends(cps[e].cp) || cps[e - 1].cp == 0x200D)) {
                    ++e;
                }
                size_t to = e < cps.size() ? cps[e].at : s.size();
                double cw = spanWidth(cps[k].at, to, f);
                if (x > 0 && x + cw > width + 1e-6) {
                    push(cps[k].at);
                }
                // Raised after the push, which resets `lm`; done earlier, the height would go to
                // the line just ended.
                lm = {std::max(lm.height, pm.height), std::max(lm.baseline, pm.baseline)};
                if (!boxes.empty()) {
                    placeBoxes(cps[k].at, to, x, lm, f, cuts.size());
                }
                x += cw;
                lineW = x;
                k = e;
            }
        } else {
            lm = {std::max(lm.height, pm.height), std::max(lm.baseline, pm.baseline)};
            if (!boxes.empty()) {
                // cuts.size() is the index this line will have once it is pushed.
                placeBoxes(p.begin, p.contentEnd, x, lm, f, cuts.size());
            }
            x += p.width;
            lineW = x;
        }
        x += p.spaceWidth;
        if (p.hardBreakAfter) {
            push(p.end);
        }
    }
    // Text that ends in a newline has nothing left here, so "a\n" is one line, not two.
    if (lineBegin < s.size() || cuts.empty()) {
        push(s.size());
    }

    const bool truncates = mode == LineBreakMode::TruncateHead ||
                           mode == LineBreakMode::TruncateTail ||
                           mode == LineBreakMode::TruncateMiddle;
    double top = 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
        const Cut& c = cuts[i];
        bool limitByCount = maxLines > 0 && out.lines.size() + 1 == size_t(maxLines);
        // The first line is kept however tall it is. With lines of 20 and a maxHeight of 50, two
        // are kept, since a third would reach 60.
        bool limitByHeight =
            maxHeight > 0 && !out.lines.empty() && top + c.height > maxHeight + 1e-3;
        if (limitByHeight) {
            break;
        }
        TextLine line{c.begin, c.end, c.width, top, c.height, c.baseline, false};
        bool more = i + 1 < cuts.size();
        if (limitByCount && more) {
            if (truncates) {
                // The truncated line takes in all the remaining text and the full width; in other
                // modes it keeps just its own bytes.
                line.end = s.size();
                line.truncated = true;
                if (wraps) {
                    line.width = width;
                }
            }
            out.lines.push_back(line);
            top += c.height;
            break;
        }
        out.lines.push_back(line);
        top += c.height;
    }
    // A lone line can still be too wide when a single character or box is wider than the line.
    if (truncates && wraps && out.lines.size() == 1 && out.lines[0].width > width) {
        out.lines[0].truncated = true;
        out.lines[0].width = width;
    }
    for (const auto& l : out.lines) {
        out.width = std::max(out.width, l.width);
    }
    out.height = top;
    for (const auto& b : placed) {
        // A box cut off by truncation shows no picture.
        if (b.line < out.lines.size() && !out.lines[b.line].truncated) {
            out.boxes.push_back(b);
        }
    }
    return out;
}

}  // namespace platform::graphics
