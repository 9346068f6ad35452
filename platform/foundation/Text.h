// Unicode and digest helpers over UTF-8 texts: whole-text regular expressions,
// character classes, Chinese-to-Latin transliteration, MD5 and UUID texts.
// Thread-safe; every result is a new value owned by the caller.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::foundation {

// Whether the whole text matches the ICU regular expression; false for a
// malformed pattern.
bool wholeMatch(std::string_view pattern, std::string_view text);
// Whether every character is a decimal digit of some script (true when empty).
bool isDecimalDigits(std::string_view text);
// The text without white space and line breaks at both ends.
std::string trimWhitespace(std::string_view text);
// Number of Unicode characters (code points).
size_t characterCount(std::string_view text);
// The first `count` characters, or the suffix after them.
std::string characterPrefix(std::string_view text, size_t count);
std::string characterSuffix(std::string_view text, size_t count);
// The first character as UTF-8; empty for an empty text.
std::string firstCharacter(std::string_view text);
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);
// Han characters as toneless pinyin in ASCII ("张三" gives "zhang san").
std::string toLatin(std::string_view text);

// Where a keyword first occurs in a text, case ignored (each character folded
// to one other, so the place is the original text's): in UTF-8 bytes and in
// UTF-16 units. Nothing for an empty keyword or no occurrence.
struct TextMatch {
    size_t byteOffset = 0;
    size_t byteLength = 0;
    size_t utf16Offset = 0;
    size_t utf16Length = 0;
};
std::optional<TextMatch> findIgnoringCase(std::string_view text, std::string_view keyword);
// The text with each character folded as findIgnoringCase folds it (an
// ill-formed byte as U+FFFD), appended to `out`: a folded keyword occurs byte
// for byte in a folded text where findIgnoringCase finds it, so a list
// searched again and again is folded once.
void appendFoldedCase(std::string_view text, std::string& out);

// An ICU regular expression compiled once and used from any thread: the
// places where it matches a UTF-8 text, as byte offsets and lengths.
class RegularExpression {
public:
    // Null for a malformed pattern.
    static std::shared_ptr<const RegularExpression> create(std::string_view pattern);
    ~RegularExpression();
    const std::string& pattern() const { return pattern_; }
    // Every match, left to right, without overlaps.
    std::vector<std::pair<size_t, size_t>> matchesInString(std::string_view text) const;

    struct Compiled;
    RegularExpression(std::string pattern, std::unique_ptr<Compiled> compiled);

private:
    std::string pattern_;
    std::unique_ptr<Compiled> compiled_;
};

// MD5 of the bytes as 32 hexadecimal digits.
std::string md5Hex(std::string_view bytes, bool uppercase);
// A new random (version 4) UUID as 36 upper-case characters; empty when the
// random source fails.
std::string uuidText();

}  // namespace platform::foundation
