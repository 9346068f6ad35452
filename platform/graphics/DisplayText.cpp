/*
 * Bounds UTF-8 text for layout with a single walk that can either test or rewrite. The public
 * functions first run it as a test and hand back the input when nothing would change; otherwise
 * they run it again to build the output. That second run also records which stretches survived, in
 * UTF-16 units, and attributed text uses them to move its runs and inline boxes. Names are cleaned
 * first, then bounded the same way.
 */
#include "platform/graphics/DisplayText.h"

#include <glib.h>

#include <algorithm>
#include <vector>

#include "platform/graphics/Utf16.h"

namespace platform::graphics {

namespace {

constexpr std::string_view kReplacement = "\uFFFD";

size_t unitsOf(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}

// A stretch of the input kept whole, in UTF-16 units of the input and of the output.
struct Kept {
    // Input range [from, to) starts at `at` in the output with the same length, as a replaced
    // character is one unit on both sides.
    size_t from, to, at;
};

struct Bounded {
    std::string text;
    std::vector<Kept> kept;
    bool changed = false;
};

// One walk that stops at the first change when `build` is false.
Bounded bound(std::string_view s, const DisplayBounds& b, bool build) {
    Bounded out;
    if (build) {
        out.text.reserve(std::min(s.size(), b.characters * 4 + 8));
    }
    size_t characters = 0, breaks = 0, marks = 0, unitsIn = 0, unitsOut = 0;
    auto keep = [&](size_t units) {
        // Extends the last stretch unless marks were dropped since. With a limit of 8, "a", ten
        // one-unit marks and "b" give {0, 9, 0} and {11, 12, 9}.
        if (!out.kept.empty() && out.kept.back().to == unitsIn) {
            out.kept.back().to += units;
        } else {
            out.kept.push_back({unitsIn, unitsIn + units, unitsOut});
        }
        unitsIn += units;
        unitsOut += units;
    };
    for (size_t i = 0; i < s.size();) {
        const Utf8Char c = decodeUtf8(s, i);
        const size_t units = unitsOf(c.cp);
        // A U+FFFD that really stands in the input is no change; one decoded from other bytes is.
        const bool invalid = c.cp == 0xFFFD && s.substr(i, c.bytes) != kReplacement;
        if (g_unichar_ismark(c.cp)) {
            if (++marks > b.marks) {
                out.changed = true;
                if (!build) {
                    return out;
                }
                // The input offset must pass a dropped mark too, or every later stretch would be
                // recorded too early.
                unitsIn += units;
                i += c.bytes;
                continue;
            }
        } else {
            marks = 0;
        }
        const bool lineBreak =
            c.cp == '\n' || (c.cp == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'));
        // Tested before counting, so a text of exactly the limit passes and the ellipsis comes
        // only when another character follows.
        if (characters == b.characters || (lineBreak && breaks == b.lineBreaks)) {
            out.changed = true;
            if (build) {
                out.text += kDisplayEllipsis;
            }
            return out;
        }
        ++characters;
        breaks += lineBreak;
        if (invalid || c.cp == 0) {
            out.changed = true;
            if (!build) {
                return out;
            }
            out.text += kReplacement;
        } else if (build) {
            out.text.append(s.substr(i, c.bytes));
        }
        if (build) {
            keep(units);
        }
        i += c.bytes;
    }
    return out;
}

// The output offset of an input offset: kept units before it.
size_t mapOffset(const std::vector<Kept>& kept, size_t offset, bool* inside = nullptr) {
    // The stretch before the one found holds the offset or ends at or before it. An offset in a
    // gap goes to that end: with {0, 9, 0} and {11, 12, 9}, both 10 and 11 give 9.
    auto it = std::upper_bound(kept.begin(), kept.end(), offset,
                               [](size_t o, const Kept& k) { return o < k.from; });
    if (inside) {
        *inside = it != kept.begin() && offset < std::prev(it)->to;
    }
    if (it == kept.begin()) {
        return 0;
    }
    const Kept& k = *std::prev(it);
    return k.at + std::min(offset, k.to) - k.from;
}

}  // namespace

bool isWithinDisplayBounds(std::string_view text, const DisplayBounds& bounds) {
    return !bound(text, bounds, false).changed;
}

std::string boundedForDisplay(std::string_view text, const DisplayBounds& bounds) {
    if (isWithinDisplayBounds(text, bounds)) {
        return std::string(text);
    }
    return bound(text, bounds, true).text;
}

AttributedString boundedForDisplay(const AttributedString& text, const DisplayBounds& bounds) {
    if (isWithinDisplayBounds(text.string(), bounds)) {
        return text;
    }
    Bounded b = bound(text.string(), bounds, true);
    AttributedString out(std::move(b.text));
    for (const auto& run : text.runs()) {
        const size_t from = mapOffset(b.kept, run.range.location);
        const size_t to = mapOffset(b.kept, run.range.end());
        // Both ends of a run over dropped text map to the same place. The ellipsis is in no
        // stretch, so no run covers it.
        if (to <= from) {
            continue;
        }
        if (run.color) {
            out.addColor(*run.color, {from, to - from});
        }
        if (run.font) {
            out.addFont(*run.font, {from, to - from});
        }
    }
    for (auto box : text.inlineBoxes()) {
        bool inside = false;
        box.location = mapOffset(b.kept, box.location, &inside);
        if (inside) {
            out.addInlineBox(std::move(box));
        }
    }
    return out;
}

namespace {

bool breaksTheLine(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Embeddings, overrides and isolates: each reorders what follows it.
bool steersDirection(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string displayName(std::string_view name) {
    // Line breaks are already spaces when these bounds apply, so the limit of 0 cuts nothing.
    const DisplayBounds bounds{kNameCharacters, 0, 4};
    std::string clean;
    clean.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto c = decodeUtf8(name, i);
        const std::string_view bytes = name.substr(i, c.bytes);
        i += c.bytes;
        if (steersDirection(c.cp)) {
            continue;
        }
        // A byte that is no character is replaced here, not kept for the
        // bounding below: kept, it would join the stray bytes around a
        // dropped direction control into a new one.
        if (breaksTheLine(c.cp)) {
            clean += ' ';
        } else if (c.cp == 0xFFFD) {
            clean += kReplacement;
        } else {
            clean += bytes;
        }
    }
    return boundedForDisplay(clean, bounds);
}

std::string isolatedName(std::string_view name) {
    std::string shown = displayName(name);
    if (shown.empty()) {
        return shown;
    }
    // displayName dropped any isolate controls, so the name cannot close this isolate early.
    return "\u2068" + shown + "\u2069";
}

}  // namespace platform::graphics
