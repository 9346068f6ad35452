// Text is UTF-8 everywhere inside; a delegate that receives a range gets it in
// UTF-16 code units, as the screens count characters. These helpers convert
// offsets and ranges both ways. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::graphics {

// A range of UTF-16 code units: where it starts and how many units it covers.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// One code point read at byte `at` (< size): an invalid or overlong sequence,
// a surrogate or a code point past U+10FFFF is one byte read as U+FFFD.
struct Utf8Char {
    char32_t cp;
    size_t bytes;
};
Utf8Char decodeUtf8(std::string_view utf8, size_t at);

// Invalid UTF-8 bytes count as one unit each (the replacement character).
size_t utf16Length(std::string_view utf8);
// The UTF-16 offset of a byte offset; a byte offset inside a character counts
// from that character's start; offsets past the end give the length.
size_t utf16Offset(std::string_view utf8, size_t byteOffset);
// The byte offset of a UTF-16 offset; nothing when it lies past the end or
// between the two halves of a surrogate pair.
std::optional<size_t> utf8Offset(std::string_view utf8, size_t utf16Offset);
// utf8Offset for many offsets in one walk over the text, in any order: the
// answer at i is for offsets[i].
std::vector<std::optional<size_t>> utf8Offsets(std::string_view utf8,
                                               const std::vector<size_t>& offsets);
// The text with the UTF-16 range replaced; nothing for a range that does not
// fall on character boundaries inside the text.
std::optional<std::string> replacingRange(std::string_view utf8, TextRange range,
                                          std::string_view replacement);
// The UTF-16 range of the last character (a whole surrogate pair, and an
// emoji with its modifiers and joiners); empty at the end for empty text.
TextRange lastCharacterRange(std::string_view utf8);
// The longest start of the text that holds whole characters only (never half
// a surrogate pair, an emoji without its modifiers or joined parts) and is at
// most `units` UTF-16 units long.
std::string prefixOfUnits(std::string_view utf8, size_t units);

}  // namespace platform::graphics
