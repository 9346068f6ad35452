#pragma once

// What the bare window floors draw: a white window with one line of text,
// laid out and shown with Pango, as the application's first screen does at
// the least.
#include <cairo.h>
#include <pango/pangocairo.h>

namespace barewindow {

inline void drawWelcomeLine(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans 17");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "Welcome aboard", -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 20, 40);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

}  // namespace barewindow
