// What the QR screens' tests share: a button found by its title under a
// view, and a picture written as a PNG file (a saved code, a camera still).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/ui/ViewLookup.h"

namespace qrtests {

using uitests::buttonTitled;

inline bool writePNG(const platform::graphics::Image& picture, const std::filesystem::path& file) {
    auto png = picture.bitmap() ? picture.bitmap()->pngData() : std::nullopt;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png ? png->data() : nullptr),
              png ? std::streamsize(png->size()) : 0);
    return png && bool(out);
}

}  // namespace qrtests
