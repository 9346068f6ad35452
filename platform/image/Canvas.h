#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image/Image.h"

namespace platform::image {

// A picture composed off screen by the layers below the screens (a group's
// picture made of its members'): arcs that clip, pictures scaled in, a plain
// fill, and the result as an image. The screens draw with platform/graphics.
class Canvas {
public:
    // One arc of a clip outline: centre, radius and angles in radians;
    // `clockwise` false draws from `start` down to `end`.
    struct Arc {
        double x = 0, y = 0, radius = 0, start = 0, end = 0;
        bool clockwise = true;
    };

    // Transparent, `width` × `height` pixels (at least one each way).
    // `storage`, when given, holds the pixels: memory the caller keeps
    // between drawings of the same size.
    Canvas(int width, int height, std::vector<uint32_t>* storage = nullptr);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const;
    int height() const;

    // Covers the rectangle (within the clip) with the colour.
    void fillRect(double x, double y, double width, double height, double red, double green,
                  double blue, double alpha);
    // The outline the arcs make, joined in order and closed, clips what is
    // drawn next.
    void clipToArcs(const std::vector<Arc>& arcs);
    // The picture scaled into the rectangle, smoothly; its edge pixels
    // extend past it rather than fading.
    void drawImage(const Image& picture, double x, double y, double width, double height);
    // Another canvas scaled into the rectangle.
    void drawCanvas(const Canvas& other, double x, double y, double width, double height);

    // The pixels as an image (straight alpha); `scratch` as for
    // Image::fromPremultipliedARGB.
    std::shared_ptr<Image> image(Image::Bytes& scratch) const;
    std::shared_ptr<Image> image() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::image
