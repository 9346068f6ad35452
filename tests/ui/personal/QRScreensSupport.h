// What the QR screens' tests share: a button found by its title under a
// view, and a picture written as a PNG file (a saved code, a camera still).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/uikit/UIKitNames.h"

namespace qrtests {

inline UIButton* buttonTitled(UIView& view, const std::string& title) {
    if (auto* b = dynamic_cast<UIButton*>(&view); b && b->currentTitle() == title) {
        return b;
    }
    for (const auto& sub : view.subviews()) {
        if (auto* found = buttonTitled(*sub, title)) {
            return found;
        }
    }
    return nullptr;
}

inline bool writePNG(const platform::graphics::Image& picture, const std::filesystem::path& file) {
    auto png = picture.bitmap() ? picture.bitmap()->pngData() : std::nullopt;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png ? png->data() : nullptr),
              png ? std::streamsize(png->size()) : 0);
    return png && bool(out);
}

}  // namespace qrtests
