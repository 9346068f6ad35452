// What screens do to pictures before showing or sending them: redraw a
// turned picture (a camera's) so its pixels stand upright, scale one down to
// a size in screen pixels (never up), or stretch one to a size. No state:
// any thread; each call draws into a bitmap of its own.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

using CVXImagePtr = std::shared_ptr<platform::graphics::Image>;

// The image itself when it is already upright; otherwise a new upright image
// of the same size in points and the same scale. Null for null.
CVXImagePtr c_imageUsingUpOrientation(const CVXImagePtr& image);
// The image stretched to `size` points times the main screen's scale, at
// scale 1, when it is at least that large both ways; otherwise the image
// itself.
CVXImagePtr c_thumbnailWithSize(const CVXImagePtr& image, platform::graphics::Size size);
// The image stretched to `size`, at scale 1; null when the size has no pixels.
CVXImagePtr c_imageWithSize(const CVXImagePtr& image, platform::graphics::Size size);
CVXImagePtr c_imageWithHalfSize(const CVXImagePtr& image);
