// An image as views draw it: a decoded bitmap (upright when it comes from a
// file: the decoder applies the file's tag; see platform/image), its scale
// (pixels per point), an orientation that turns or mirrors the bitmap when
// it is drawn (a camera's picture before it is redrawn upright) and, for
// stretchable images, its cap insets in points (drawn unturned). Immutable
// and shareable across threads; the drawing surface is made once, on first
// draw. Bundle pictures (named) are kept as their drawing surface alone: the
// bitmap is made from it only when a caller asks for it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/graphics/Geometry.h"
#include "platform/image/Image.h"

namespace platform::graphics {

// How the bitmap is turned to be seen upright (the platform's values): Right
// is a bitmap to be turned a quarter clockwise, Left anticlockwise; the
// mirrored ones are flipped as well.
enum class ImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// True when the orientation swaps the bitmap's width and height.
inline bool isQuarterTurn(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right ||
           o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
}

class Image {
public:
    using Bitmap = platform::image::Image;

    static std::shared_ptr<Image> withBitmap(std::shared_ptr<const Bitmap> bitmap, double scale = 1,
                                             ImageOrientation orientation = ImageOrientation::Up);
    // PNG, JPEG and the other decodable formats; nothing for data that is not an image.
    static std::shared_ptr<Image> withData(std::string_view data, double scale = 1);
    static std::shared_ptr<Image> withContentsOfFile(const std::filesystem::path& path);
    // A bundle image by name: images/<name>@2x.png, images/<name>.png (or the
    // name as given when it has an extension) under the bundle folder.
    // Read once per bundle folder and name: later calls share the image.
    // A picture made for a finer screen than namedPictureScale() is read at
    // that scale (as a phone picks the variant for its screen): the same
    // size in points with fewer pixels.
    static std::shared_ptr<Image> named(std::string_view name);
    // The scale (pixels per point) of the screen bundle pictures are drawn
    // on; 0, the default, reads them at the scale of their files. The window
    // sets its own.
    static void setNamedPictureScale(double scale);
    static double namedPictureScale();
    // The most pixels a bundle picture is drawn with: the window's size. A
    // picture with more both ways (a full-screen background made for a larger
    // screen) keeps only as many as cover that size, scaled down once as it is
    // read; its size in points stays, and bitmap() still gives every pixel,
    // read from its file again. 0 by 0, the default: every pixel is kept.
    static void setNamedPictureLimit(int width, int height);
    // A solid image of one colour, handy for backgrounds.
    static std::shared_ptr<Image> filled(uint32_t rgba, Size size, double scale = 1);

    Size size() const;  // in points, as turned by the orientation
    double scale() const { return scale_; }
    ImageOrientation imageOrientation() const { return orientation_; }
    // The pixels; for a bundle picture made from its surface on first ask.
    const std::shared_ptr<const Bitmap>& bitmap() const;
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }

    // Caps that keep their size when drawn larger; the middle stretches.
    std::shared_ptr<Image> resizableWithCapInsets(EdgeInsets insets) const;
    // The older form: right cap = width - left - 1, bottom cap = height - top - 1
    // (a zero cap width or height leaves that axis unstretched).
    std::shared_ptr<Image> stretchableWithLeftCapWidth(double left, double top) const;
    const std::optional<EdgeInsets>& capInsets() const { return caps_; }

    struct Surface;
    // The Cairo surface for drawing; made on first use.
    Surface& surface() const;

    Image(std::shared_ptr<const Bitmap> bitmap, double scale);
    ~Image();

private:
    static std::shared_ptr<Image> p_named(std::string_view name, double screenScale);
    static std::shared_ptr<Image> p_picture(const std::filesystem::path& path, double screenScale);
    std::shared_ptr<const Bitmap> bitmap_;  // null for a picture kept as its surface
    double scale_ = 1;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    ImageOrientation orientation_ = ImageOrientation::Up;
    std::optional<EdgeInsets> caps_;
    std::shared_ptr<Surface> surface_;
};

}  // namespace platform::graphics
