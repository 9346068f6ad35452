#include "ui/widgets/CVXImageExtensions.h"

#include <cmath>

#include "platform/graphics/Bitmap.h"
#include "platform/uikit/Screen.h"

using platform::graphics::Bitmap;
using platform::graphics::ImageOrientation;
using platform::graphics::Size;

namespace {

CVXImagePtr drawn(const platform::graphics::Image& image, Size size, double scale) {
    auto bitmap = Bitmap::create(size, scale);
    if (!bitmap) {
        return nullptr;
    }
    bitmap->context().drawImage(image, {{0, 0}, size});
    return bitmap->image();
}

}  // namespace

CVXImagePtr c_imageUsingUpOrientation(const CVXImagePtr& image) {
    if (!image || image->imageOrientation() == ImageOrientation::Up) {
        return image;
    }
    // Drawing honours the orientation; the bitmap keeps the picture's scale
    // so its size in points stays what it was.
    auto upright = drawn(*image, image->size(), image->scale());
    return upright ? upright : image;
}

CVXImagePtr c_thumbnailWithSize(const CVXImagePtr& image, Size size) {
    if (!image) {
        return nullptr;
    }
    const double s = platform::uikit::Screen::mainScreen().scale();
    const Size target{size.width * s, size.height * s};
    const Size have = image->size();
    if (have.width >= target.width && have.height >= target.height) {
        if (auto thumb = drawn(*image, target, 1)) {
            return thumb;
        }
    }
    return image;
}

CVXImagePtr c_imageWithSize(const CVXImagePtr& image, Size size) {
    return image ? drawn(*image, size, 1) : nullptr;
}

CVXImagePtr c_imageWithHalfSize(const CVXImagePtr& image) {
    if (!image) {
        return nullptr;
    }
    Size s = image->size();
    return c_imageWithSize(image, {s.width / 2, s.height / 2});
}
