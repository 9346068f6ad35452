// The profile's avatar: a 4000 x 3000 camera photo stored a quarter turn
// off, made upright, scaled to 200 points wide at the screen's scale and
// encoded as PNG, as the profile hands it to the upload; beside gdk-pixbuf
// scaling the same pixels to the same size, its floor.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "platform/image/Image.h"
#include "platform/uikit/Screen.h"
#include "ui/personal/CVXIndividualPersonalInfoTableViewController.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A photo-like picture: smooth gradients with some grain, so that PNG has
// work to do.
const platform::image::Image::Bytes& photoPixels() {
    static const auto pixels = [] {
        platform::image::Image::Bytes rgba(size_t(kWidth) * kHeight * 4);
        uint32_t grain = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                grain = grain * 1103515245u + 12345u;
                uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
                p[0] = uint8_t(x * 255 / kWidth);
                p[1] = uint8_t(y * 255 / kHeight);
                p[2] = uint8_t(128 + ((grain >> 16) & 15));
                p[3] = 255;
            }
        }
        return rgba;
    }();
    return pixels;
}

void BM_ProfileAvatarUprightScaledPng(benchmark::State& state) {
    std::shared_ptr<const platform::image::Image> bitmap =
        platform::image::Image::fromRGBA(kWidth, kHeight, photoPixels());
    for (auto _ : state) {
        auto picked = platform::graphics::Image::withBitmap(
            bitmap, 1, platform::graphics::ImageOrientation::Right);
        auto avatar = CVXProfileAvatarImage(picked);
        benchmark::DoNotOptimize(avatar->pngData());
    }
}
BENCHMARK(BM_ProfileAvatarUprightScaledPng)->Unit(benchmark::kMillisecond);

// The floor: gdk-pixbuf scaling the same pixels, turned, to the same size.
void BM_ProfileAvatarFloorGdkPixbuf(benchmark::State& state) {
    const auto& pixels = photoPixels();
    GdkPixbuf* source = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWidth,
                                                 kHeight, kWidth * 4, nullptr, nullptr);
    const double scale = platform::uikit::Screen::mainScreen().scale();
    const int w = int(200 * scale), h = int(200 * scale * kWidth / kHeight);
    for (auto _ : state) {
        GdkPixbuf* turned = gdk_pixbuf_rotate_simple(source, GDK_PIXBUF_ROTATE_CLOCKWISE);
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(turned, w, h, GDK_INTERP_BILINEAR);
        benchmark::DoNotOptimize(scaled);
        g_object_unref(scaled);
        g_object_unref(turned);
    }
    g_object_unref(source);
}
BENCHMARK(BM_ProfileAvatarFloorGdkPixbuf)->Unit(benchmark::kMillisecond);

}  // namespace
