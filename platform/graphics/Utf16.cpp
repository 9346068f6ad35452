/*
 * Converts between UTF-8 byte offsets and UTF-16 unit offsets and edits text by UTF-16 ranges.
 * Everything rests on decodeUtf8, which always moves on by at least one byte, so each walk over a
 * text ends even on invalid input. The functions share no state.
 */
#include "platform/graphics/Utf16.h"

#include <algorithm>
#include <vector>

namespace platform::graphics {

namespace {

using Decoded = Utf8Char;

Decoded decodeOne(std::string_view s, size_t i) {
    return decodeUtf8(s, i);
}

// Code points from U+10000 up take a surrogate pair in UTF-16.
size_t unitsOf(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}

// Code points that stay with the character before them when deleting.
bool extendsPrevious(char32_t cp) {
    return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
           (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0xE0020 && cp <= 0xE007F) || cp == 0x20E3;
}

}  // namespace

// The index must be below the size. The lead byte gives the length and the first bits, then each
// following byte adds six: E2 82 AC goes 0x2, 0x82, 0x20AC. A bad sequence uses up one byte only,
// so reading resumes at the next.
Utf8Char decodeUtf8(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        return {0xFFFD, 1};
    }
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            return {0xFFFD, 1};
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // The least code point for each length, indexed by byte count, to catch overlong forms: C0 80
    // decodes to 0, below 0x80, and is refused.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return {0xFFFD, 1};
    }
    return {cp, n};
}

size_t utf16Length(std::string_view utf8) {
    return utf16Offset(utf8, utf8.size());
}

size_t utf16Offset(std::string_view utf8, size_t byteOffset) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        Decoded d = decodeOne(utf8, i);
        // Stops before a character that reaches past the offset. With "a", a four-byte emoji and
        // "b", byte 3 gives 1 and byte 5 gives 3.
        if (i + d.bytes > byteOffset) {
            break;
        }
        i += d.bytes;
        units += unitsOf(d.cp);
    }
    return units;
}

std::optional<size_t> utf8Offset(std::string_view utf8, size_t offset) {
    size_t units = 0, i = 0;
    while (units < offset && i < utf8.size()) {
        Decoded d = decodeOne(utf8, i);
        units += unitsOf(d.cp);
        i += d.bytes;
    }
    // Passing the offset means it fell inside a surrogate pair. In that same text, offset 2 jumps
    // from 1 to 3 and gives nothing, while 3 gives byte 5.
    if (units != offset) {
        return std::nullopt;
    }
    return i;
}

std::vector<std::optional<size_t>> utf8Offsets(std::string_view utf8,
                                               const std::vector<size_t>& offsets) {
    std::vector<size_t> order(offsets.size());
    for (size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    // Sorts indexes rather than the offsets, so answers go back to the caller's order while the
    // walk only moves forward. Equal offsets get equal answers.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return offsets[x] < offsets[y]; });
    std::vector<std::optional<size_t>> out(offsets.size());
    size_t units = 0, i = 0;
    for (size_t k : order) {
        const size_t want = offsets[k];
        while (units < want && i < utf8.size()) {
            Decoded d = decodeOne(utf8, i);
            units += unitsOf(d.cp);
            i += d.bytes;
        }
        if (units == want) {
            // An offset inside a pair stays empty, and the walk is still in the right place for
            // the next larger one.
            out[k] = i;
        }
    }
    return out;
}

std::optional<std::string> replacingRange(std::string_view utf8, TextRange range,
                                          std::string_view replacement) {
    auto from = utf8Offset(utf8, range.location);
    auto to = utf8Offset(utf8, range.end());
    if (!from || !to) {
        return std::nullopt;
    }
    // Built in a new string, so the views passed in are only read. A zero-length range inserts.
    std::string out;
    out.reserve(utf8.size() + replacement.size());
    out.append(utf8.substr(0, *from)).append(replacement).append(utf8.substr(*to));
    return out;
}

TextRange lastCharacterRange(std::string_view utf8) {
    std::vector<Decoded> cps;
    for (size_t i = 0; i < utf8.size();) {
        cps.push_back(decodeOne(utf8, i));
        i += cps.back().bytes;
    }
    size_t total = 0;
    for (const auto& d : cps) {
        total += unitsOf(d.cp);
    }
    if (cps.empty()) {
        return {0, 0};
    }
    // Walk back over modifiers; a joiner pulls in the character before it too.
    size_t k = cps.size() - 1;
    size_t length = unitsOf(cps[k].cp);
    bool regionalPair = false;
    while (k > 0) {
        char32_t cur = cps[k].cp, prev = cps[k - 1].cp;
        bool regional = cur >= 0x1F1E6 && cur <= 0x1F1FF;
        bool prevRegional = prev >= 0x1F1E6 && prev <= 0x1F1FF;
        // An emoji, U+200D and another emoji are taken in two steps: the joiner because it comes
        // before the last one, then the first emoji because the joiner extends it. The length
        // grows 2, 3, 5.
        if (extendsPrevious(cur) || prev == 0x200D || (regional && prevRegional && !regionalPair)) {
            regionalPair = regional && prevRegional;
            --k;
            length += unitsOf(cps[k].cp);
            continue;
        }
        break;
    }
    return {total - length, length};
}

std::string prefixOfUnits(std::string_view utf8, size_t units) {
    if (utf16Length(utf8) <= units) {
        return std::string(utf8);
    }
    // The last code point boundary within the units, then back to the start
    // of the character that the next code point still belongs to.
    size_t cut = 0;
    size_t counted = 0;
    while (cut < utf8.size()) {
        size_t at = cut;
        Decoded d = decodeOne(utf8, at);
        if (counted + unitsOf(d.cp) > units) {
            break;
        }
        counted += unitsOf(d.cp);
        cut += d.bytes;
    }
    // Looks at the text with one more code point. If its last character starts before the cut, the
    // cut moves back there: "a", an emoji and its skin tone with 3 units first cut after the
    // emoji, then go back to "a".
    size_t next = cut;
    if (next < utf8.size()) {
        next += decodeOne(utf8, next).bytes;
        TextRange last = lastCharacterRange(utf8.substr(0, next));
        if (last.location < counted) {
            cut = utf8Offset(utf8, last.location).value_or(0);
        }
    }
    return std::string(utf8.substr(0, cut));
}

}  // namespace platform::graphics
