/*
 * Composes pixels off screen with Cairo: a canvas owns one ARGB32 image surface and the drawing
 * context made for it, and fills, clips and pictures act on that context in call order. Decoded
 * pictures are first converted to a temporary premultiplied surface, while another canvas is used
 * as a source directly; both go through the same scaling helper. Reading the result converts the
 * pixels back to straight alpha in a separate image, so later drawing does not change it.
 */
#include "platform/image/Canvas.h"

#include <cairo.h>

#include <algorithm>

#include "platform/image/Surface.h"

namespace platform::image {

struct Canvas::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
};

namespace {

// A Cairo surface holding the picture, premultiplied as Cairo wants it.
cairo_surface_t* surfaceFromImage(const Image& picture) {
    cairo_surface_t* surface = createImageSurface(picture.width(), picture.height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        return surface;
    }
    // Cairo requires a flush before its pixels are written directly and a dirty mark afterwards,
    // or it may work from stale contents.
    cairo_surface_flush(surface);
    picture.writePremultipliedARGB(cairo_image_surface_get_data(surface),
                                   cairo_image_surface_get_stride(surface));
    cairo_surface_mark_dirty(surface);
    return surface;
}

void paintScaled(cairo_t* cr, cairo_surface_t* source, double x, double y, double width,
                 double height, bool padEdges) {
    const int sw = cairo_image_surface_get_width(source);
    const int sh = cairo_image_surface_get_height(source);
    if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0) {
        return;
    }
    cairo_save(cr);
    // Moving before scaling keeps x and y in canvas units; a 200 × 100 source drawn into 50 × 50
    // gets factors 0.25 and 0.5.
    cairo_translate(cr, x, y);
    cairo_scale(cr, width / sw, height / sh);
    cairo_set_source_surface(cr, source, 0, 0);
    if (padEdges) {
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    }
    // Paint covers the whole clip, not just the rectangle: a padded source fills the rest with its
    // edge pixels, an unpadded one leaves it untouched.
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

Canvas::Canvas(int width, int height, std::vector<uint32_t>* storage)
    : impl_(std::make_unique<Impl>()) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (storage) {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
        // Zeroing makes the canvas transparent and reuses the vector's capacity. Cairo keeps only
        // the pointer, so the vector must neither be resized nor destroyed while the canvas lives.
        storage->assign(static_cast<size_t>(stride / 4) * static_cast<size_t>(height), 0);
        impl_->surface =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(storage->data()),
                                                CAIRO_FORMAT_ARGB32, width, height, stride);
    } else {
        impl_->surface = createImageSurface(width, height);
    }
    impl_->cr = cairo_create(impl_->surface);
}

Canvas::~Canvas() {
    cairo_destroy(impl_->cr);
    cairo_surface_destroy(impl_->surface);
}

int Canvas::width() const {
    return cairo_image_surface_get_width(impl_->surface);
}

int Canvas::height() const {
    return cairo_image_surface_get_height(impl_->surface);
}

void Canvas::fillRect(double x, double y, double width, double height, double red, double green,
                      double blue, double alpha) {
    cairo_set_source_rgba(impl_->cr, red, green, blue, alpha);
    cairo_rectangle(impl_->cr, x, y, width, height);
    cairo_fill(impl_->cr);
}

void Canvas::clipToArcs(const std::vector<Arc>& arcs) {
    cairo_t* cr = impl_->cr;
    // Each arc is joined by a line to the current point, so a leftover path would distort the
    // outline.
    cairo_new_path(cr);
    for (const auto& arc : arcs) {
        if (arc.clockwise) {
            cairo_arc(cr, arc.x, arc.y, arc.radius, arc.start, arc.end);
        } else {
            cairo_arc_negative(cr, arc.x, arc.y, arc.radius, arc.start, arc.end);
        }
    }
    cairo_close_path(cr);
    // Clips intersect, so repeated calls can only narrow the drawable area; an empty list leaves
    // nothing drawable.
    cairo_clip(cr);
}

void Canvas::drawImage(const Image& picture, double x, double y, double width, double height) {
    if (picture.width() <= 0 || picture.height() <= 0) {
        return;
    }
    cairo_surface_t* source = surfaceFromImage(picture);
    if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS) {
        paintScaled(impl_->cr, source, x, y, width, height, true);
    }
    cairo_surface_destroy(source);
}

void Canvas::drawCanvas(const Canvas& other, double x, double y, double width, double height) {
    cairo_surface_flush(other.impl_->surface);
    paintScaled(impl_->cr, other.impl_->surface, x, y, width, height, false);
}

std::shared_ptr<Image> Canvas::image(Image::Bytes& scratch) const {
    cairo_surface_flush(impl_->surface);
    return Image::fromPremultipliedARGB(cairo_image_surface_get_data(impl_->surface), width(),
                                        height(), cairo_image_surface_get_stride(impl_->surface),
                                        scratch);
}

std::shared_ptr<Image> Canvas::image() const {
    Image::Bytes scratch;
    return image(scratch);
}

}  // namespace platform::image
