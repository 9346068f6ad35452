// The photo picker's costs: an album of 2,000 photos (small JPEGs, a few of
// 12 megapixels further down) opened in the grid until its first screen of
// thumbnails shows, beside gdk-pixbuf's scaled load of the same photos (its
// floor), and the main queue's work for one scrolled frame; a
// 4000 x 3000 JPEG thumbnailed to the screen's pixels beside gdk-pixbuf's
// bare scale of the same bitmap (its floor), and its upright redraw from a
// quarter turn.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/PhotoLibrary.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "ui/photos/LXAssetsViewController.h"
#include "ui/widgets/CVXImageExtensions.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::uikit;
using Bytes = platform::image::Image::Bytes;

// A picture with some detail, so the encoder and decoder have work to do.
std::shared_ptr<platform::image::Image> picture(int w, int h, uint32_t seed) {
    Bytes rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            size_t i =
                (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
            rgba[i] = static_cast<uint8_t>(x * 255 / w);
            rgba[i + 1] = static_cast<uint8_t>(y * 255 / h);
            rgba[i + 2] = static_cast<uint8_t>((x ^ y ^ seed) & 0xFF);
            rgba[i + 3] = 0xFF;
        }
    }
    return platform::image::Image::fromRGBA(w, h, rgba);
}

void writeFile(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

const fs::path& bigJpeg() {
    static const fs::path file = [] {
        // In the bench's own home, removed with it.
        fs::path f = platform::device::PhotoLibrary::defaultFolder().parent_path() / "big.jpg";
        writeFile(f, *picture(4000, 3000, 7)->jpegData(0.85));
        return f;
    }();
    return file;
}

// The album "Big": 2,000 photos, the 12-megapixel ones from the 100th on.
void makeAlbum() {
    static bool made = false;
    if (made) {
        return;
    }
    made = true;
    fs::path album = platform::device::PhotoLibrary::defaultFolder() / "Big";
    auto small = *picture(640, 480, 1)->jpegData(0.8);
    for (int i = 0; i < 2000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        if (i >= 1900 && i % 25 == 0) {
            fs::copy_file(bigJpeg(), album / name, fs::copy_options::overwrite_existing);
        } else {
            writeFile(album / name, small);
        }
    }
}

struct Grid {
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    std::shared_ptr<LXAssetsViewController> grid = std::make_shared<LXAssetsViewController>();
    Grid() {
        grid->configureWithAlbumName("Big");
        window->setRootViewController(NavigationController::withRoot(grid));
        window->makeKeyAndVisible();
    }
    bool allVisibleHaveThumbnails() {
        window->layoutIfNeeded();
        auto cells = grid->collectionView()->visibleCells();
        if (cells.empty()) {
            return false;
        }
        for (const auto& c : cells) {
            auto* cell = dynamic_cast<AssetCell*>(c.get());
            if (!cell || !cell->thumbnailImageView().image()) {
                return false;
            }
        }
        return true;
    }
};

// From the grid's appearance to every visible cell showing its thumbnail.
void BM_GridFirstScreen(benchmark::State& state) {
    makeAlbum();
    size_t visible = 0, alive = 0;
    for (auto _ : state) {
        Grid g;
        platform::dispatch::runMainQueueUntil([&] { return g.allVisibleHaveThumbnails(); },
                                              std::chrono::seconds(30));
        const auto& cv = *g.grid->collectionView();
        visible = cv.visibleCells().size();
        // The cells made, shown or waiting for reuse: a grid that makes
        // more than it shows pays for thumbnails nobody sees.
        alive = visible + cv.reusableCellCount();
        state.PauseTiming();
        g.grid->thumbnailQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(30));
        platform::dispatch::drainMainQueue();
        state.ResumeTiming();
    }
    state.counters["visible_cells"] = static_cast<double>(visible);
    state.counters["cells_alive"] = static_cast<double>(alive);
}
BENCHMARK(BM_GridFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The floor of the first screen: gdk-pixbuf's scaled load of the same
// photos the grid's first screen shows, each to the thumbnail's 150 pixels,
// one after another.
void BM_GridFirstScreenFloorGdkPixbuf(benchmark::State& state) {
    makeAlbum();
    static const std::vector<std::string> shown = [] {
        std::vector<std::string> files;
        Grid g;
        platform::dispatch::runMainQueueUntil([&] { return g.allVisibleHaveThumbnails(); },
                                              std::chrono::seconds(30));
        const auto& assets = g.grid->assetsManager()->fetchedAssets();
        for (const auto& ip : g.grid->collectionView()->indexPathsForVisibleItems()) {
            files.push_back(assets.at(static_cast<size_t>(ip.row))->file().string());
        }
        g.grid->thumbnailQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(30));
        platform::dispatch::drainMainQueue();
        return files;
    }();
    for (auto _ : state) {
        for (const auto& file : shown) {
            GdkPixbuf* thumbnail =
                gdk_pixbuf_new_from_file_at_scale(file.c_str(), 150, 150, TRUE, nullptr);
            benchmark::DoNotOptimize(thumbnail);
            if (thumbnail) {
                g_object_unref(thumbnail);
            }
        }
    }
    state.counters["visible_cells"] = static_cast<double>(shown.size());
}
BENCHMARK(BM_GridFirstScreenFloorGdkPixbuf)->Unit(benchmark::kMillisecond)->UseRealTime();

// One scrolled frame: the offset moves by a row and the grid lays out its
// cells (thumbnails are made off the main queue and are not waited for).
void BM_GridScrolledFrame(benchmark::State& state) {
    makeAlbum();
    Grid g;
    platform::dispatch::runMainQueueUntil([&] { return g.allVisibleHaveThumbnails(); },
                                          std::chrono::seconds(30));
    auto& cv = *g.grid->collectionView();
    double y = cv.contentOffset().y;
    const double bottom = cv.contentSize().height - cv.bounds().height();
    size_t alive = 0;
    for (auto _ : state) {
        y = y + 104 > bottom ? -64 : y + 104;
        cv.setContentOffset({0, y});
        g.window->layoutIfNeeded();
        platform::dispatch::drainMainQueue();
        alive = std::max(alive, cv.visibleCells().size() + cv.reusableCellCount());
    }
    state.counters["cells_alive_max"] = static_cast<double>(alive);
    g.grid->thumbnailQueue().cancelAllOperations();
    g.grid->thumbnailQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(30));
}
BENCHMARK(BM_GridScrolledFrame)->Unit(benchmark::kMicrosecond);

std::shared_ptr<const platform::image::Image> bigBitmap() {
    static auto bitmap = platform::image::Image::fromFile(bigJpeg());
    return bitmap;
}

// The 4000 x 3000 photo to the screen's pixels (640 x 1136 at scale 2).
void BM_ThumbnailToScreen(benchmark::State& state) {
    auto bitmap = bigBitmap();
    const auto screen = Screen::mainScreen().bounds().size;
    for (auto _ : state) {
        auto image = platform::graphics::Image::withBitmap(bitmap, 1);
        benchmark::DoNotOptimize(c_thumbnailWithSize(image, screen));
    }
}
BENCHMARK(BM_ThumbnailToScreen)->Unit(benchmark::kMillisecond);

// The floor: gdk-pixbuf scaling the same decoded pixels to the same size.
void BM_ThumbnailFloorGdkPixbuf(benchmark::State& state) {
    GdkPixbuf* source = gdk_pixbuf_new_from_file(bigJpeg().c_str(), nullptr);
    for (auto _ : state) {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, 640, 1136, GDK_INTERP_BILINEAR);
        benchmark::DoNotOptimize(scaled);
        g_object_unref(scaled);
    }
    g_object_unref(source);
}
BENCHMARK(BM_ThumbnailFloorGdkPixbuf)->Unit(benchmark::kMillisecond);

// A camera's picture stored a quarter turn off, redrawn upright.
void BM_UprightFromRight(benchmark::State& state) {
    auto bitmap = bigBitmap();
    for (auto _ : state) {
        auto image = platform::graphics::Image::withBitmap(
            bitmap, 1, platform::graphics::ImageOrientation::Right);
        benchmark::DoNotOptimize(c_imageUsingUpOrientation(image));
    }
}
BENCHMARK(BM_UprightFromRight)->Unit(benchmark::kMillisecond);

}  // namespace
