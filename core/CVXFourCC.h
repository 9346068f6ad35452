#pragma once

#include <cstdint>
#include <string>

// A four-character code: four ASCII characters in one 32-bit number, the first
// in the most significant byte, so that "chat" is 0x63686174 whatever the
// byte order of the machine. Usable as a case label.
using CVXFourCC = uint32_t;

constexpr CVXFourCC CVXMakeFourCC(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// The four characters of a code, for logs and tests.
inline std::string CVXFourCCText(CVXFourCC code) {
    return std::string{static_cast<char>(code >> 24), static_cast<char>((code >> 16) & 0xFF),
                       static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
}

static_assert(CVXMakeFourCC("chat") == 0x63686174u);
static_assert(CVXMakeFourCC("img?") == 1768777535u);
