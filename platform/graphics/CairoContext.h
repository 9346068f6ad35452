// Inside the graphics library only: the Cairo state behind a Context.
#pragma once

#include <cairo.h>

#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"

namespace platform::graphics {

struct Context::Impl {
    explicit Impl(cairo_t* c) : cr(c) {}
    ~Impl() { cairo_destroy(cr); }
    cairo_t* cr;
    struct State {
        Color fill = Color::blackColor();
        Color stroke = Color::blackColor();
    };
    std::vector<State> states{State{}};
    std::vector<double> layerAlphas;
};

// A context drawing on `cr` (a new reference is taken).
std::unique_ptr<Context> makeContext(cairo_t* cr);

}  // namespace platform::graphics

namespace platform::graphics {
class Image;
// The image's pixels as a Cairo surface (owned by the image).
cairo_surface_t* cairoSurfaceOf(const Image& image);
}  // namespace platform::graphics
