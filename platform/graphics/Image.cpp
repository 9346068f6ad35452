#include "platform/graphics/Image.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/foundation/Bundle.h"
#include "platform/image/Surface.h"

namespace platform::graphics {

struct Image::Surface {
    std::once_flag once;
    cairo_surface_t* surface = nullptr;
    // A picture kept as its surface alone: the bitmap made from it on first ask.
    std::once_flag bitmapOnce;
    std::shared_ptr<const Bitmap> bitmap;
    // A picture kept with fewer pixels than it has: its file, and the factor
    // it was first shrunk by, to read every pixel again.
    std::filesystem::path file;
    int factor = 1;
    // The picture filtered down to the size it was last drawn at much
    // smaller than it is (a passenger's photo as an avatar): made once, not
    // at every frame.
    std::mutex scaledMutex;
    cairo_surface_t* scaled = nullptr;
    ~Surface() {
        if (surface) {
            cairo_surface_destroy(surface);
        }
        if (scaled) {
            cairo_surface_destroy(scaled);
        }
    }
};

Image::Image(std::shared_ptr<const Bitmap> bitmap, double scale)
    : bitmap_(std::move(bitmap)),
      scale_(scale > 0 ? scale : 1),
      pixelWidth_(bitmap_ ? bitmap_->width() : 0),
      pixelHeight_(bitmap_ ? bitmap_->height() : 0),
      surface_(std::make_shared<Surface>()) {}

Image::~Image() = default;

namespace {

// The drawing surfaces of the pictures in use, by their pixels: a screen
// wraps the same picture (a passenger's photo) in a new image each time a row
// shows it, and each would otherwise convert and filter its pixels again.
struct SharedSurfaces {
    struct Entry {
        std::weak_ptr<const Image::Bitmap> bitmap;
        std::weak_ptr<Image::Surface> surface;
    };
    std::mutex mutex;
    std::unordered_map<const Image::Bitmap*, Entry> entries;
    size_t sweepAt = 64;
};

SharedSurfaces& sharedSurfaces() {
    static SharedSurfaces* surfaces = new SharedSurfaces();  // outlives static destruction
    return *surfaces;
}

}  // namespace

std::shared_ptr<Image> Image::withBitmap(std::shared_ptr<const Bitmap> bitmap, double scale,
                                         ImageOrientation orientation) {
    if (!bitmap) {
        return nullptr;
    }
    auto image = std::make_shared<Image>(bitmap, scale);
    image->orientation_ = orientation;
    auto& shared = sharedSurfaces();
    std::lock_guard lock(shared.mutex);
    auto& entry = shared.entries[bitmap.get()];
    // The same address may hold other pixels once the first are gone.
    auto surface = entry.bitmap.lock() == bitmap ? entry.surface.lock() : nullptr;
    if (surface) {
        image->surface_ = std::move(surface);
        return image;
    }
    entry = {bitmap, image->surface_};
    if (shared.entries.size() >= shared.sweepAt) {
        std::erase_if(shared.entries, [](const auto& e) { return e.second.surface.expired(); });
        shared.sweepAt = std::max<size_t>(64, shared.entries.size() * 2);
    }
    return image;
}

std::shared_ptr<Image> Image::withData(std::string_view data, double scale) {
    return withBitmap(Bitmap::fromData(data), scale);
}

namespace {

// The scale a picture file is made for, from its name (name@2x.png).
double fileScale(const std::filesystem::path& path) {
    std::string stem = path.stem().string();
    return stem.size() > 3 && stem.ends_with("@3x")   ? 3
           : stem.size() > 3 && stem.ends_with("@2x") ? 2
                                                      : 1;
}

std::atomic<double> screenScaleForNamed{0};
std::atomic<int> namedLimitWidth{0};
std::atomic<int> namedLimitHeight{0};

// `s` drawn whole into a new surface of `width` by `height`, filtered as
// drawing filters (`cleared`: the new surface's pixels cleared first, for a
// picture that may not cover them all); null when memory runs out.
cairo_surface_t* scaledCopy(cairo_surface_t* s, int width, int height, bool cleared) {
    cairo_surface_t* small = platform::image::createImageSurface(width, height, cleared);
    if (cairo_surface_status(small) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(small);
        return nullptr;
    }
    cairo_t* cr = cairo_create(small);
    cairo_scale(cr, double(width) / cairo_image_surface_get_width(s),
                double(height) / cairo_image_surface_get_height(s));
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(small);
    return small;
}

// `s` scaled down to the fewest pixels that still cover `width` by `height`
// with its proportions, filtered as drawing filters; null when it has no more
// than that either way, or memory runs out.
cairo_surface_t* coveringSurface(cairo_surface_t* s, int width, int height) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (width <= 0 || height <= 0 || w <= width || h <= height) {
        return nullptr;
    }
    const double f = std::max(double(width) / w, double(height) / h);
    const int tw = std::clamp(static_cast<int>(std::ceil(w * f)), width, w);
    const int th = std::clamp(static_cast<int>(std::ceil(h * f)), height, h);
    return scaledCopy(s, tw, th, true);
}

// A drawing surface of the bitmap's pixels, `factor` times smaller; an error
// surface (which draws nothing) when memory runs out.
cairo_surface_t* drawingSurface(const Image::Bitmap& bitmap, int factor) {
    cairo_surface_t* s = platform::image::createImageSurface(bitmap.width() / factor,
                                                             bitmap.height() / factor, false);
    cairo_surface_flush(s);
    bitmap.writePremultipliedARGB(cairo_image_surface_get_data(s),
                                  cairo_image_surface_get_stride(s), factor);
    cairo_surface_mark_dirty(s);
    return s;
}

}  // namespace

std::shared_ptr<Image> Image::withContentsOfFile(const std::filesystem::path& path) {
    return withBitmap(Bitmap::fromFile(path), fileScale(path));
}

void Image::setNamedPictureScale(double scale) {
    screenScaleForNamed.store(scale > 0 && std::isfinite(scale) ? scale : 0);
}

double Image::namedPictureScale() {
    return screenScaleForNamed.load();
}

void Image::setNamedPictureLimit(int width, int height) {
    namedLimitWidth.store(std::max(width, 0));
    namedLimitHeight.store(std::max(height, 0));
}

// A bundle picture as it is drawn: read at the screen's scale when its file
// is made for a finer one (a full-screen background at 2x is four times the
// pixels a 1x window shows), and kept as the drawing surface only, not also
// as the decoded bitmap. Sizes that would not shrink by a whole factor stay
// as they are, so the size in points never moves.
std::shared_ptr<Image> Image::p_picture(const std::filesystem::path& path, double screenScale) {
    std::shared_ptr<const Bitmap> decoded = Bitmap::fromFile(path);
    if (!decoded) {
        return nullptr;
    }
    double scale = fileScale(path);
    int factor = 1;
    if (screenScale > 0 && screenScale < scale) {
        const double ratio = scale / screenScale;
        const int whole = static_cast<int>(std::lround(ratio));
        if (std::abs(ratio - whole) < 1e-9 && decoded->width() % whole == 0 &&
            decoded->height() % whole == 0) {
            factor = whole;
            scale = screenScale;
        }
    }
    cairo_surface_t* s = drawingSurface(*decoded, factor);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto image = std::make_shared<Image>(nullptr, scale);
    image->pixelWidth_ = cairo_image_surface_get_width(s);
    image->pixelHeight_ = cairo_image_surface_get_height(s);
    if (cairo_surface_t* small =
            coveringSurface(s, namedLimitWidth.load(), namedLimitHeight.load())) {
        cairo_surface_destroy(s);
        s = small;
        image->surface_->file = path;
        image->surface_->factor = factor;
    }
    image->surface_->surface = s;
    return image;
}

namespace {
// Bundle pictures read once per process: they are immutable, and screens ask
// for the same few again each time one opens (the background decoded anew
// cost a page a few milliseconds). Bounded by count; the oldest go first.
struct NamedImages {
    static constexpr size_t kCapacity = 128;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Image>, std::less<>> images;
    std::deque<std::string> order;
};
NamedImages& namedImages() {
    static NamedImages* cache = new NamedImages();
    return *cache;
}
}  // namespace

std::shared_ptr<Image> Image::named(std::string_view name) {
    auto& cache = namedImages();
    // Keyed by the bundle and the screen's scale too: a test may point the
    // bundle elsewhere, and a picture read for one scale is not the other's.
    const double screenScale = namedPictureScale();
    const std::string key = foundation::bundlePath() + '\n' + std::to_string(screenScale) + '\n' +
                            std::to_string(namedLimitWidth.load()) + 'x' +
                            std::to_string(namedLimitHeight.load()) + '\n' + std::string(name);
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.images.find(key); it != cache.images.end()) {
            return it->second;
        }
    }
    auto image = p_named(name, screenScale);
    if (image) {
        std::lock_guard lock(cache.mutex);
        if (cache.images.emplace(key, image).second) {
            cache.order.push_back(key);
            if (cache.order.size() > NamedImages::kCapacity) {
                cache.images.erase(cache.order.front());
                cache.order.pop_front();
            }
        }
    }
    return image;
}

std::shared_ptr<Image> Image::p_named(std::string_view name, double screenScale) {
    if (name.empty() || name.find("..") != std::string_view::npos || name.front() == '/') {
        return nullptr;
    }
    std::filesystem::path dir = std::filesystem::path(foundation::bundlePath()) / "images";
    std::filesystem::path given(name);
    if (given.has_extension()) {
        return p_picture(dir / given, screenScale);
    }
    for (const char* suffix : {"@2x.png", ".png", "@3x.png", ".jpg"}) {
        auto file = dir / (std::string(name) + suffix);
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            return p_picture(file, screenScale);
        }
    }
    return nullptr;
}

std::shared_ptr<Image> Image::filled(uint32_t rgba, Size size, double scale) {
    int w = static_cast<int>(size.width * scale), h = static_cast<int>(size.height * scale);
    if (w <= 0 || h <= 0) {
        return nullptr;
    }
    Bitmap::Bytes bytes(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = static_cast<uint8_t>(rgba >> 24);
        bytes[i + 1] = static_cast<uint8_t>(rgba >> 16);
        bytes[i + 2] = static_cast<uint8_t>(rgba >> 8);
        bytes[i + 3] = static_cast<uint8_t>(rgba);
    }
    return withBitmap(Bitmap::fromRGBA(w, h, bytes), scale);
}

Size Image::size() const {
    Size s{pixelWidth_ / scale_, pixelHeight_ / scale_};
    return isQuarterTurn(orientation_) ? Size{s.height, s.width} : s;
}

std::shared_ptr<Image> Image::resizableWithCapInsets(EdgeInsets insets) const {
    auto copy = std::make_shared<Image>(bitmap_, scale_);
    copy->pixelWidth_ = pixelWidth_;
    copy->pixelHeight_ = pixelHeight_;
    copy->surface_ = surface_;
    copy->orientation_ = orientation_;
    copy->caps_ = insets;
    return copy;
}

std::shared_ptr<Image> Image::stretchableWithLeftCapWidth(double left, double top) const {
    Size s = size();
    EdgeInsets in{top, left, top > 0 ? s.height - top - 1 : 0, left > 0 ? s.width - left - 1 : 0};
    return resizableWithCapInsets(in);
}

const std::shared_ptr<const Image::Bitmap>& Image::bitmap() const {
    if (bitmap_) {
        return bitmap_;
    }
    // The surface of such a picture is complete from the start and never
    // drawn into again: reading it from any thread is safe.
    std::call_once(surface_->bitmapOnce, [this] {
        cairo_surface_t* s = surface_->surface;
        cairo_surface_t* whole = nullptr;
        if (!surface_->file.empty()) {
            // Kept with fewer pixels: every pixel is read again.
            auto decoded = Bitmap::fromFile(surface_->file);
            if (!decoded) {
                return;
            }
            whole = drawingSurface(*decoded, surface_->factor);
            s = whole;
        }
        Bitmap::Bytes scratch;
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            surface_->bitmap = Bitmap::fromPremultipliedARGB(
                cairo_image_surface_get_data(s), cairo_image_surface_get_width(s),
                cairo_image_surface_get_height(s), cairo_image_surface_get_stride(s), scratch);
        }
        if (whole) {
            cairo_surface_destroy(whole);
        }
    });
    return surface_->bitmap;
}

Image::Surface& Image::surface() const {
    std::call_once(surface_->once, [this] {
        if (!bitmap_) {
            return;  // kept as its surface: made with the image
        }
        surface_->surface = drawingSurface(*bitmap_, 1);
    });
    return *surface_;
}

}  // namespace platform::graphics

#include "platform/graphics/CairoContext.h"

namespace platform::graphics {
cairo_surface_t* cairoSurfaceOf(const Image& image) {
    return image.surface().surface;
}

cairo_surface_t* cairoSurfaceScaledTo(const Image& image, int width, int height) {
    Image::Surface& held = image.surface();
    if (!held.surface || width <= 0 || height <= 0) {
        return nullptr;
    }
    std::lock_guard lock(held.scaledMutex);
    if (held.scaled && cairo_image_surface_get_width(held.scaled) == width &&
        cairo_image_surface_get_height(held.scaled) == height) {
        return cairo_surface_reference(held.scaled);
    }
    cairo_surface_t* small = scaledCopy(held.surface, width, height, false);
    if (!small) {
        return nullptr;
    }
    if (held.scaled) {
        cairo_surface_destroy(held.scaled);
    }
    held.scaled = small;
    return cairo_surface_reference(small);
}
}  // namespace platform::graphics
