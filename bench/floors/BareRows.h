#pragma once

// The screen benches' floor: the same rows drawn with bare Cairo and Pango,
// in the same faces, at scale 2, into one frame kept from frame to frame (as
// a window's back buffer is). Pictures are Cairo surfaces made once at the
// size drawn; texts are laid out anew for every frame, as a list that keeps
// only its rows' heights would do. Nothing of the screen framework is used.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/graphics/FontSet.h"

namespace barerows {

// Pango over the faces the screens are pinned to, sizes in points.
class Text {
public:
    Text() {
        FcConfig* config = FcConfigCreate();
        for (const auto& file : platform::graphics::pinnedFontFiles()) {
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
        }
        map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_), config);
        FcConfigDestroy(config);
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map_), 72.0);
        context_ = pango_font_map_create_context(map_);
    }
    ~Text() {
        for (auto& [key, font] : fonts_) {
            pango_font_description_free(font);
        }
        g_object_unref(context_);
        g_object_unref(map_);
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // A layout wrapped at `width` points (one line when `lines` is 1, at most
    // `lines` lines when more, all when 0), its end cut with an ellipsis.
    PangoLayout* layout(const std::string& text, double points, bool bold, double width,
                        int lines = 0) {
        PangoLayout* l = pango_layout_new(context_);
        pango_layout_set_font_description(l, font(points, bold));
        pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
        if (width > 0) {
            pango_layout_set_width(l, static_cast<int>(width * PANGO_SCALE));
            pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        }
        if (lines > 0) {
            pango_layout_set_height(l, -lines);
            pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
        }
        return l;
    }
    // Draws and frees the layout.
    static void show(cairo_t* cr, PangoLayout* l, double x, double y, double r, double g, double b,
                     double a = 1) {
        cairo_set_source_rgba(cr, r, g, b, a);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, l);
        g_object_unref(l);
    }
    void line(cairo_t* cr, const std::string& text, double points, bool bold, double x, double y,
              double width, bool centred, double grey = 0) {
        PangoLayout* l = layout(text, points, bold, width, 1);
        if (centred) {
            pango_layout_set_alignment(l, PANGO_ALIGN_CENTER);
        }
        show(cr, l, x, y, grey, grey, grey);
    }

private:
    const PangoFontDescription* font(double points, bool bold) {
        auto key = std::make_tuple(points, bold);
        auto it = fonts_.find(key);
        if (it == fonts_.end()) {
            PangoFontDescription* d = pango_font_description_new();
            pango_font_description_set_family(d,
                                              "DejaVu Sans,WenQuanYi Micro Hei,Noto Color Emoji");
            pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
            pango_font_description_set_absolute_size(d, points * PANGO_SCALE);
            it = fonts_.emplace(key, d).first;
        }
        return it->second;
    }

    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
    std::map<std::tuple<double, bool>, PangoFontDescription*> fonts_;
};

// A picture of `side` pixels with some detail, made once.
inline cairo_surface_t* picture(int side, uint32_t seed) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < side; ++x) {
            row[x] = 0xFF000000u | ((x * 3 + seed * 40) & 0xFF) << 16 |
                     ((y * 2 + seed * 10) & 0xFF) << 8 | ((x ^ y) & 0xFF);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// The picture scaled once to `side` pixels, as a bare list keeps its avatars.
inline cairo_surface_t* scaledPicture(cairo_surface_t* source, int side) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(s);
    const double k = double(side) / cairo_image_surface_get_width(source);
    cairo_scale(cr, k, k);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    return s;
}

inline void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A picture of `scale`× pixels drawn into a rectangle of points, clipped to
// a rounded outline when `radius` is more than 0.
inline void drawPicture(cairo_t* cr, cairo_surface_t* pic, double x, double y, double side,
                        double radius, double scale) {
    cairo_save(cr);
    if (radius > 0) {
        roundedRect(cr, x, y, side, side, radius);
        cairo_clip(cr);
    }
    cairo_translate(cr, x, y);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, pic, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

inline void fillRounded(cairo_t* cr, double x, double y, double w, double h, double radius,
                        double r, double g, double b, double a = 1) {
    roundedRect(cr, x, y, w, h, radius);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_fill(cr);
}

// A screen of 320 by 568 points at scale 2, kept from frame to frame.
class Frame {
public:
    Frame() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 1136)) {}
    ~Frame() { cairo_surface_destroy(surface_); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // A white frame to draw on in points; the caller destroys it.
    cairo_t* begin() {
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, 2, 2);
        return cr;
    }
    void end(cairo_t* cr, Text& text) {
        // The status bar's time over the top, as the screens show it.
        text.line(cr, "10:00", 12, true, 0, 3, 320, true);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }

private:
    cairo_surface_t* surface_;
};

// Times a step of ours and the floor's same step in turns, so that a burst
// of load falls on both alike; the benchmark's own time is ours, and the
// counters give both medians and their ratio, in time passed and in the
// drawing thread's processor time (which a busy machine does not stretch).
class InTurns {
public:
    template <class Step>
    void ours(Step&& step) {
        time(step, ours_, oursCpu_);
    }
    template <class Step>
    void floor(Step&& step) {
        time(step, floor_, floorCpu_);
    }
    double lastOurs() const { return ours_.empty() ? 0 : ours_.back() / 1000; }
    // Median milliseconds of each and ours divided by the floor's.
    template <class State>
    void report(State& state) const {
        if (ours_.empty() || floor_.empty()) {
            return;
        }
        const double a = median(ours_), b = median(floor_);
        state.counters["ours_ms"] = a;
        state.counters["floor_ms"] = b;
        state.counters["ratio"] = b > 0 ? a / b : 0;
        const double c = median(oursCpu_), d = median(floorCpu_);
        state.counters["ours_cpu_ms"] = c;
        state.counters["floor_cpu_ms"] = d;
        state.counters["cpu_ratio"] = d > 0 ? c / d : 0;
    }

private:
    static double threadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    template <class Step>
    static void time(Step& step, std::vector<double>& wall, std::vector<double>& cpu) {
        const double cpuStart = threadCpuMs();
        auto start = std::chrono::steady_clock::now();
        step();
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    static double median(std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
    std::vector<double> ours_, floor_, oursCpu_, floorCpu_;
};

}  // namespace barerows
