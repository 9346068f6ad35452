// For the graphics library and the hosts that hand it a Cairo context to
// draw on: the Cairo state behind a Context.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "platform/graphics/Color.h"

namespace platform::graphics {

class Context;
class Image;

struct CairoState {
    explicit CairoState(cairo_t* c) : cr(c) {}
    ~CairoState() { cairo_destroy(cr); }
    CairoState(const CairoState&) = delete;
    CairoState& operator=(const CairoState&) = delete;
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

// The image's pixels as a Cairo surface (owned by the image).
cairo_surface_t* cairoSurfaceOf(const Image& image);
// The image's surface filtered down to `width` by `height` pixels, kept with
// the image for the next frames at that size (a new reference, which the
// caller destroys); null when memory runs out.
cairo_surface_t* cairoSurfaceScaledTo(const Image& image, int width, int height);

}  // namespace platform::graphics
