/*
 * Takes the pixel block itself, wraps it in a Cairo surface and hands the block to that surface as
 * user data, so destroying the surface also frees the pixels. When memory or Cairo fails, the
 * caller still gets a surface, one in an error state, never null.
 */
#include "platform/image/Surface.h"

#include <climits>
#include <cstdlib>

namespace platform::image {

namespace {

cairo_user_data_key_t pixelsKey;

}  // namespace

cairo_surface_t* createImageSurface(int width, int height, bool cleared) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    // The division keeps stride * height within an int: at width 4000 the stride is 16000, so
    // heights above 134217 are left to Cairo's own call.
    if (width <= 0 || height <= 0 || stride <= 0 || height > INT_MAX / stride) {
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    void* pixels = std::malloc(bytes);
    if (!pixels) {
        return cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0);
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &pixelsKey, pixels, std::free) !=
            CAIRO_STATUS_SUCCESS) {
        // Until the user data is attached the surface does not own the pixels, so they are freed
        // here, after the surface that points at them.
        cairo_surface_destroy(surface);
        std::free(pixels);
        return cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0);
    }
    if (cleared) {
        // Cleared by drawing, not with memset: a compiler may turn malloc
        // and memset back into calloc.
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    return surface;
}

}  // namespace platform::image
