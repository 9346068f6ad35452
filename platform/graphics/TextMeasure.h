// Text measurement for cell heights and labels: the size of a text in a font,
// wrapped within a constraint width and cut to the whole lines that fit the
// constraint height. Results are cached per (text, font, constraint, mode).
// Thread-safe: any queue may measure.
#pragma once

#include <string_view>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/TextStyle.h"

namespace platform::graphics {

Size measureText(std::string_view text, const Font& font, Size constraint,
                 LineBreakMode mode = LineBreakMode::WordWrap);

// Forgets every cached measurement (for benchmarks that time the first call).
void clearTextMeasureCache();

}  // namespace platform::graphics
