// What a screen lays out of a text it did not write: at most so many
// characters and line breaks (the rest behind "…"), at most so many combining
// marks on one character (the rest dropped), invalid UTF-8 as U+FFFD. Laying
// out and drawing a bounded text costs a bounded time and memory whatever came
// in; the text kept elsewhere stays as it was. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/graphics/AttributedString.h"

namespace platform::graphics {

struct DisplayBounds {
    // Code points kept, marks included (the ellipsis not counted).
    size_t characters = 2000;
    // Line breaks kept (a CR LF pair is one).
    size_t lineBreaks = 60;
    // Combining marks kept after one character; more are not shaped.
    size_t marks = 8;
};

inline constexpr std::string_view kDisplayEllipsis = "\u2026";

// Whether the text would be shown as it stands.
bool isWithinDisplayBounds(std::string_view text, const DisplayBounds& bounds = {});
std::string boundedForDisplay(std::string_view text, const DisplayBounds& bounds = {});
// The same for attributed text: runs and inline boxes follow their characters;
// a box whose character is dropped goes, a run left empty goes.
AttributedString boundedForDisplay(const AttributedString& text, const DisplayBounds& bounds = {});

// A peer's name is whatever its owner typed: it is shown on one line (control
// characters and line or paragraph separators become spaces), without the
// direction controls that would turn it (or the text after it) around, and
// cut after so many characters.
inline constexpr size_t kNameCharacters = 64;
// The name alone, as a row or a title shows it.
std::string displayName(std::string_view name);
// The name set apart from the sentence it is pasted into (U+2068 … U+2069),
// so that its own direction reaches neither side; empty for an empty name.
std::string isolatedName(std::string_view name);

}  // namespace platform::graphics
