// A file's picture decoded no larger than a box needs, for thumbnails and
// screen-sized views of camera photos: the decoder works at the smaller size
// from the start (a JPEG at a fraction of its own, gdk-pixbuf's scaled load
// for the others), so a 12-megapixel photo costs its thumbnail's memory, not
// its own. The same formats and limits as Image::fromData.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/image/Image.h"

namespace platform::image {

enum class Reduce {
    Fit,           // scaled to fit in the box
    Cover,         // scaled to fill the box
    MiddleSquare,  // filling the box, then only its middle square, at most the box's smaller side
};

struct Reduced {
    std::shared_ptr<Image> image;
    // The whole picture's upright size; 0 when nothing was decoded.
    int fullWidth = 0;
    int fullHeight = 0;
};

// Upright, whichever way the camera stored it; never enlarged (a box of 0 x 0
// keeps the whole size). Nothing (and sizes 0) for a file that is not such a
// picture, is larger than Image::maxPixels() or is a JPEG cut short.
Reduced decodeFileReduced(const std::filesystem::path& path, int width, int height, Reduce how);

}  // namespace platform::image
