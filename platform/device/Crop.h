// The middle square of a bitmap, as thumbnails and the picker's crop take it.
#pragma once

#include <algorithm>
#include <memory>

#include "platform/image/Image.h"

namespace platform::device {

// Cuts the largest centred square out of a bitmap by copying rows, without scaling; an empty
// bitmap gives null and a square one is rebuilt whole.
inline std::shared_ptr<image::Image> middleSquare(const image::Image& from) {
    int w = from.width(), h = from.height();
    int side = std::min(w, h);
    if (side <= 0) {
        return nullptr;
    }
    if (w == h) {
        return image::Image::fromRGBA(w, h, from.rgbaData());
    }
    auto rgba = from.rgbaData();
    image::Image::Bytes out(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
    // An odd difference rounds down: 5 by 2 gives x0 = 1, dropping one column on the left and two
    // on the right.
    int x0 = (w - side) / 2, y0 = (h - side) / 2;
    for (int y = 0; y < side; ++y) {
        std::copy_n(rgba.begin() + (static_cast<long>(y + y0) * w + x0) * 4, side * 4,
                    out.begin() + static_cast<long>(y) * side * 4);
    }
    return image::Image::fromRGBA(side, side, out);
}

}  // namespace platform::device
