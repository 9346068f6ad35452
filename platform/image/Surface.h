// Cairo image surfaces for pictures and frames drawn again and again.
#pragma once

#include <cairo.h>

namespace platform::image {

// An ARGB32 surface of `width` by `height` pixels, transparent unless
// `cleared` is false (for a caller that writes every pixel itself); an error
// surface (which draws nothing) when the size is not possible or memory
// runs out, as cairo_image_surface_create gives.
//
// Its pixels are taken with malloc and cleared here instead of with calloc,
// as Cairo takes them: jemalloc clears a reused block for calloc by handing
// its pages back to the system, so every frame of the same size would fault
// all its pages in again.
cairo_surface_t* createImageSurface(int width, int height, bool cleared = true);

}  // namespace platform::image
