// The composite group avatar: five member pictures of 200 by 200 pixels
// composed at 200 by 200 points, as each descriptor request makes it anew,
// beside the same composite drawn with bare Cairo (its floor), in turns.
// Goal: under 2 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>

#include "bench/floors/BareRows.h"
#include "modules/groups/KXCircularAvatar.h"

namespace {

constexpr int kSide = 200;

// A picture with some detail, so that scaling samples real colours.
platform::image::Image::Bytes memberPixels(int seed) {
    platform::image::Image::Bytes rgba(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kSide + x) * 4];
            // The channels wrap around at 256: at x 199 with seed 4 the red is 359, stored as 103.
            p[0] = static_cast<uint8_t>(x + seed * 40);
            p[1] = static_cast<uint8_t>(y * 2 + seed * 10);
            p[2] = static_cast<uint8_t>((x ^ y) + seed);
            // Opaque, which lets surfaceOf drop the alpha byte and skip premultiplying.
            p[3] = 0xFF;
        }
    }
    return rgba;
}

// The floor: each member's pixels made a Cairo surface, clipped to its
// circle with the bite towards its neighbour and scaled in, the five drawn
// over translucent white, and the result read back as straight RGBA.
class BareComposite {
public:
    // Keeps a reference to the caller's vector, which must outlive this object. Each picture must
    // hold kSide by kSide RGBA pixels.
    explicit BareComposite(const std::vector<platform::image::Image::Bytes>& members)
        : members_(members) {}

    platform::image::Image::Bytes compose() {
        // With kSide 200, r is 40, d is 60 and o is 100. The first two numbers of a place are a
        // centre's offset from the middle, at distance d, and the third is an angle in degrees.
        // The first offset, (0, -60), puts the centre at (100, 40), so a circle of radius r there
        // just touches the top edge.
        constexpr double r = kSide / 5.0, d = kSide / 2.0 - r, o = r + d;
        const double places[5][3] = {{0, -d, 144},
                                     {-0.9510565162951535 * d, -0.3090169943749474 * d, 72},
                                     {-0.5877852522924732 * d, 0.8090169943749473 * d, 0},
                                     {0.5877852522924732 * d, 0.8090169943749473 * d, -72},
                                     {0.9510565162951535 * d, -0.3090169943749474 * d, -144}};
        cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
        cairo_t* cr = cairo_create(out);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
        cairo_paint(cr);
        for (size_t i = 0; i < members_.size() && i < 5; ++i) {
            cairo_surface_t* member = surfaceOf(members_[i]);
            const double cx = places[i][0] + o, cy = places[i][1] + o;
            const double rotate = places[i][2] * M_PI / 180, clip = 35 * M_PI / 180;
            // The save and restore pair drops the clip and the scaling after each member; without
            // it the clips would intersect and the next picture would be drawn in the last one's
            // coordinates.
            cairo_save(cr);
            cairo_new_path(cr);
            cairo_arc(cr, cx, cy, r, rotate - clip, rotate + clip - 2 * M_PI);
            cairo_arc_negative(cr, cx + 2 * r * std::cos(clip) * std::cos(rotate),
                               cy + 2 * r * std::cos(clip) * std::sin(rotate), r,
                               rotate + M_PI - clip, rotate + M_PI + clip);
            cairo_close_path(cr);
            cairo_clip(cr);
            // Moves the origin to the top left corner of the member's square, then shrinks 200
            // pixels to 80, a factor of 0.4. The clip is already fixed and does not move with it.
            cairo_translate(cr, cx - r, cy - r);
            cairo_scale(cr, 2 * r / kSide, 2 * r / kSide);
            cairo_set_source_surface(cr, member, 0, 0);
            // The filter belongs to the source pattern, so it has to be set after the source.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(member);
        }
        cairo_destroy(cr);
        // Pending drawing has to be finished before the pixels are read directly.
        cairo_surface_flush(out);
        platform::image::Image::Bytes rgba(size_t(kSide) * kSide * 4);
        const unsigned char* data = cairo_image_surface_get_data(out);
        const int stride = cairo_image_surface_get_stride(out);
        for (int y = 0; y < kSide; ++y) {
            // Rows are stride bytes apart, which need not equal the width times 4.
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            for (int x = 0; x < kSide; ++x) {
                // Cairo stores colours multiplied by their alpha, so they are converted back
                // first. The shifts below take red from the top byte and alpha from the lowest.
                const uint32_t v = platform::image::Image::straightRGBA(row[x]);
                uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
                p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8);
                p[3] = uint8_t(v);
            }
        }
        cairo_surface_destroy(out);
        return rgba;
    }

private:
    // The caller must destroy the surface. RGB24 keeps a pixel in a 32-bit word with an unused top
    // byte, so the bytes 1, 2, 3 become 0x00010203.
    static cairo_surface_t* surfaceOf(const platform::image::Image::Bytes& rgba) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < kSide; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
            for (int x = 0; x < kSide; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
                row[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        cairo_surface_mark_dirty(s);
        return s;
    }

    const std::vector<platform::image::Image::Bytes>& members_;
};

// Both sides get the same five pictures, prepared before the loop. The avatar is built inside the
// timed part, and only that time is handed to the benchmark; the floor runs in the same iteration
// and its time stays out of that figure.
void CompositeOfFiveAt200(benchmark::State& state) {
    std::vector<platform::image::Image::Bytes> pixels;
    std::vector<CVXImageRef> images;
    for (int i = 0; i < 5; ++i) {
        pixels.push_back(memberPixels(i));
        images.push_back(platform::image::Image::fromRGBA(kSide, kSide, pixels.back()));
    }
    BareComposite floor(pixels);
    barerows::InTurns turns;
    for (auto _ : state) {
        turns.ours([&] {
            KXCircularAvatar avatar({200, 200}, images);
            benchmark::DoNotOptimize(avatar.avatarImage());
        });
        state.SetIterationTime(turns.lastOurs());
        turns.floor([&] { benchmark::DoNotOptimize(floor.compose()); });
    }
    turns.report(state);
}
BENCHMARK(CompositeOfFiveAt200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
