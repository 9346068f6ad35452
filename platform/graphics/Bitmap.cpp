/*
 * Wraps a Cairo image surface whose size is set in points but stored in whole pixels. create()
 * checks the size and allocates the surface, and the constructor attaches a scaled context to it.
 * Drawing goes through that context, while the pixel, PNG and image readers go to the surface
 * itself and flush it first.
 */
#include "platform/graphics/Bitmap.h"

#include <cairo.h>

#include <cmath>

#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/image/Surface.h"

namespace platform::graphics {

// Owns one reference to the surface and drops it on destruction.
struct Bitmap::Impl {
    explicit Impl(cairo_surface_t* s) : surface(s) {}
    ~Impl() { cairo_surface_destroy(surface); }
    cairo_surface_t* surface;
};

std::unique_ptr<Bitmap> Bitmap::create(Size points, double scale) {
    // Written as !(scale > 0) so that a NaN scale is refused too.
    if (!(scale > 0) || !std::isfinite(points.width) || !std::isfinite(points.height)) {
        return nullptr;
    }
    // Rounded up so a partly covered pixel is kept: 10.5 points at scale 1 give 11 pixels.
    int w = static_cast<int>(std::ceil(points.width * scale));
    int h = static_cast<int>(std::ceil(points.height * scale));
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        return nullptr;
    }
    cairo_surface_t* s = platform::image::createImageSurface(w, h);
    // Cairo reports failure through an error surface, not null, so the status has to be asked.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::make_unique<Bitmap>(std::make_unique<Impl>(s), points, scale);
}

Bitmap::Bitmap(std::unique_ptr<Impl> impl, Size size, double scale)
    : impl_(std::move(impl)), size_(size), scale_(scale) {
    cairo_t* cr = cairo_create(impl_->surface);
    cairo_scale(cr, scale, scale);
    context_ = makeContext(cr);
    // makeContext() took its own reference, so this drops only the local one.
    cairo_destroy(cr);
}

Bitmap::~Bitmap() = default;

int Bitmap::pixelWidth() const {
    return cairo_image_surface_get_width(impl_->surface);
}

int Bitmap::pixelHeight() const {
    return cairo_image_surface_get_height(impl_->surface);
}

void Bitmap::clear(const Color& c) {
    cairo_t* cr = context_->impl().cr;
    cairo_save(cr);
    // SOURCE replaces pixels where the default operator would blend, so a transparent colour
    // really erases; the save and restore keep this operator from later drawing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_paint(cr);
    cairo_restore(cr);
}

uint32_t Bitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) {
        return 0;
    }
    // Cairo may hold pending drawing, which must reach memory before the bytes are read directly.
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    // Rows are stride bytes apart, which can be more than four times the width.
    int stride = cairo_image_surface_get_stride(impl_->surface);
    return platform::image::Image::straightRGBA(
        reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x]);
}

uint32_t Bitmap::pixelAtPoint(Point p) const {
    // Floor, not truncation: at scale 2, x = -0.2 becomes pixel -1, which is outside, instead of
    // pixel 0.
    return pixel(static_cast<int>(std::floor(p.x * scale_)),
                 static_cast<int>(std::floor(p.y * scale_)));
}

bool Bitmap::writePNG(const std::filesystem::path& path) const {
    cairo_surface_flush(impl_->surface);
    return cairo_surface_write_to_png(impl_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<Image> Bitmap::image() const {
    cairo_surface_flush(impl_->surface);
    platform::image::Image::Bytes rgba;
    return Image::withBitmap(
        platform::image::Image::fromPremultipliedARGB(
            cairo_image_surface_get_data(impl_->surface), pixelWidth(), pixelHeight(),
            cairo_image_surface_get_stride(impl_->surface), rgba),
        scale_);
}

}  // namespace platform::graphics
