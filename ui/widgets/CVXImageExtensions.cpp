/*
 * Produces new pictures by turning, scaling or drawing existing ones. The upright and thumbnail
 * functions fall back to the picture they were given when no new one can be made, while the plain
 * resize functions return null.
 */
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
    // The pixels turned as the orientation says (the same turn drawing
    // applies), at the picture's own scale so its size in points stays.
    int turns = 0;
    bool mirrored = false;
    // Counted in quarter turns, so Down is 2. Left and Right are 3 and 1, and these two swap in
    // the mirrored cases.
    switch (image->imageOrientation()) {
        case ImageOrientation::Down:
            turns = 2;
            break;
        case ImageOrientation::Left:
            turns = 3;
            break;
        case ImageOrientation::Right:
            turns = 1;
            break;
        case ImageOrientation::UpMirrored:
            mirrored = true;
            break;
        case ImageOrientation::DownMirrored:
            turns = 2;
            mirrored = true;
            break;
        case ImageOrientation::LeftMirrored:
            turns = 1;
            mirrored = true;
            break;
        case ImageOrientation::RightMirrored:
            turns = 3;
            mirrored = true;
            break;
        default:
            break;
    }
    auto upright = platform::graphics::Image::withBitmap(image->bitmap()->turned(turns, mirrored),
                                                         image->scale());
    // A failed conversion leaves the caller with the picture as it came rather than with none.
    return upright ? upright : image;
}

CVXImagePtr c_thumbnailWithSize(const CVXImagePtr& image, Size size) {
    if (!image) {
        return nullptr;
    }
    const double s = platform::uikit::Screen::mainScreen().scale();
    // At a screen scale of 2, a request for 50 by 50 becomes 100 by 100. A 300 by 200 picture is
    // then scaled to that, while a 300 by 90 one is returned unchanged because its height falls
    // short.
    const Size target{size.width * s, size.height * s};
    const Size have = image->size();
    if (have.width >= target.width && have.height >= target.height) {
        // Fractions are cut off, so 40.5 becomes 40. A side that ends up at 0 cannot be scaled to,
        // and that case goes to the drawing path instead.
        const int w = static_cast<int>(target.width), h = static_cast<int>(target.height);
        // An upright picture is scaled straight from its pixels; a turned
        // one is drawn as it shows.
        auto thumb =
            image->imageOrientation() == ImageOrientation::Up && w > 0 && h > 0
                ? platform::graphics::Image::withBitmap(image->bitmap()->scaledToSize(w, h))
                : drawn(*image, target, 1);
        if (thumb) {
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
    // The halved size is in points but the result has scale 1: a 100 by 80 point picture at scale
    // 2 comes out as 50 by 40 pixels.
    return c_imageWithSize(image, {s.width / 2, s.height / 2});
}
