// An image surface to draw into: a size in points at a scale (pixels per
// point), its drawing context in points, its pixels and PNG output. Owned by
// whoever made it; one thread draws at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"

namespace platform::graphics {

class Image;

class Bitmap {
public:
    // Transparent at first; nothing for a size with no pixels.
    static std::unique_ptr<Bitmap> create(Size points, double scale);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    Size size() const { return size_; }
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    // Draws in points: the scale is already applied.
    Context& context() { return *context_; }
    // Fills every pixel with a colour, or clears it for the transparent colour.
    void clear(const Color& c);

    // The pixel at (x, y) in pixels as 0xRRGGBBAA, not premultiplied; 0 outside.
    uint32_t pixel(int x, int y) const;
    // The pixel under a point (in points).
    uint32_t pixelAtPoint(Point p) const;
    // Writes a PNG; false when the file cannot be written.
    [[nodiscard]] bool writePNG(const std::filesystem::path& path) const;
    std::shared_ptr<Image> image() const;

    struct Impl;
    Bitmap(std::unique_ptr<Impl> impl, Size size, double scale);

private:
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<Context> context_;
    Size size_;
    double scale_;
};

}  // namespace platform::graphics
