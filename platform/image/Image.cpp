#include "platform/image/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace platform::image {

struct Image::Impl {
    explicit Impl(GdkPixbuf* p) : pixbuf(p) {}
    ~Impl() { g_object_unref(pixbuf); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    GdkPixbuf* pixbuf;
};

namespace {

// Takes ownership of a new reference; nothing for null.
std::shared_ptr<Image> adopt(GdkPixbuf* pixbuf) {
    if (!pixbuf) {
        return nullptr;
    }
    return std::make_shared<Image>(std::make_shared<Image::Impl>(pixbuf));
}

std::shared_ptr<Image> decode(const uint8_t* data, size_t size) {
    if (!data || size == 0) {
        return nullptr;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, data, size, &error) &&
              gdk_pixbuf_loader_close(loader, &error);
    if (!ok) {
        // Closing also after a failed write, or the loader complains when freed.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_clear_error(&error);
    GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The orientation tag of a camera picture: answer the upright bitmap.
    GdkPixbuf* upright = decoded ? gdk_pixbuf_apply_embedded_orientation(decoded) : nullptr;
    g_object_unref(loader);
    return adopt(upright);
}

std::optional<Image::Bytes> encode(GdkPixbuf* pixbuf, const char* type, const char* key,
                                   const char* value) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    gboolean ok =
        key ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, key, value, nullptr)
            : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr);
    g_clear_error(&error);
    if (!ok) {
        g_free(buffer);
        return std::nullopt;
    }
    Image::Bytes bytes(reinterpret_cast<uint8_t*>(buffer),
                       reinterpret_cast<uint8_t*>(buffer) + size);
    g_free(buffer);
    return bytes;
}

}  // namespace

Image::Image(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::shared_ptr<Image> Image::fromData(std::string_view data) {
    return decode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

std::shared_ptr<Image> Image::fromData(const Bytes& data) {
    return decode(data.data(), data.size());
}

std::shared_ptr<Image> Image::fromFile(const std::filesystem::path& path) {
    GError* error = nullptr;
    GdkPixbuf* decoded = gdk_pixbuf_new_from_file(path.c_str(), &error);
    g_clear_error(&error);
    if (!decoded) {
        return nullptr;
    }
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(decoded);
    g_object_unref(decoded);
    return adopt(upright);
}

std::shared_ptr<Image> Image::filledSquare(int side, uint32_t rgb) {
    if (side <= 0) {
        return nullptr;
    }
    Bytes rgba(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<uint8_t>(rgb >> 16);
        rgba[i + 1] = static_cast<uint8_t>(rgb >> 8);
        rgba[i + 2] = static_cast<uint8_t>(rgb);
        rgba[i + 3] = 0xFF;
    }
    return fromRGBA(side, side, rgba);
}

std::shared_ptr<Image> Image::fromRGBA(int width, int height, const Bytes& rgba) {
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (!pixbuf) {
        return nullptr;
    }
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride),
                    rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                    static_cast<size_t>(width) * 4);
    }
    return adopt(pixbuf);
}

int Image::width() const {
    return gdk_pixbuf_get_width(impl_->pixbuf);
}

int Image::height() const {
    return gdk_pixbuf_get_height(impl_->pixbuf);
}

uint32_t Image::pixel(int x, int y) const {
    GdkPixbuf* pb = impl_->pixbuf;
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        return 0;
    }
    int channels = gdk_pixbuf_get_n_channels(pb);
    const guchar* p = gdk_pixbuf_read_pixels(pb) +
                      static_cast<size_t>(y) * static_cast<size_t>(gdk_pixbuf_get_rowstride(pb)) +
                      static_cast<size_t>(x) * static_cast<size_t>(channels);
    uint32_t alpha = gdk_pixbuf_get_has_alpha(pb) ? p[3] : 0xFF;
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | alpha;
}

Image::Bytes Image::rgbaData() const {
    GdkPixbuf* pb = impl_->pixbuf;
    const int w = width(), h = height(), channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pb));
    const guchar* pixels = gdk_pixbuf_read_pixels(pb);
    Bytes out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    uint8_t* o = out.data();
    for (int y = 0; y < h; ++y) {
        const guchar* p = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; ++x, p += channels, o += 4) {
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
            o[3] = alpha ? p[3] : 0xFF;
        }
    }
    return out;
}

std::shared_ptr<Image> Image::scaledToSize(int width, int height) const {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    return adopt(gdk_pixbuf_scale_simple(impl_->pixbuf, width, height, GDK_INTERP_BILINEAR));
}

std::optional<Image::Bytes> Image::pngData() const {
    return encode(impl_->pixbuf, "png", nullptr, nullptr);
}

std::optional<Image::Bytes> Image::jpegData(double quality) const {
    if (std::isnan(quality)) {
        quality = 1;
    }
    int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    std::string value = std::to_string(std::max(percent, 1));
    GdkPixbuf* opaque = impl_->pixbuf;
    // JPEG has no alpha: flatten onto white first.
    if (gdk_pixbuf_get_has_alpha(opaque)) {
        opaque = gdk_pixbuf_composite_color_simple(
            impl_->pixbuf, width(), height(), GDK_INTERP_NEAREST, 255, 8, 0xFFFFFFu, 0xFFFFFFu);
        if (!opaque) {
            return std::nullopt;
        }
    }
    auto bytes = encode(opaque, "jpeg", "quality", value.c_str());
    if (opaque != impl_->pixbuf) {
        g_object_unref(opaque);
    }
    return bytes;
}

}  // namespace platform::image
