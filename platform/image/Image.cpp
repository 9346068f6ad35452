#include "platform/image/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

// A pixbuf of uninitialised 8-bit RGB(A) pixels whose memory is taken with
// malloc: the library's own takes it zeroed, and jemalloc zeroes a reused
// block by handing its pages back to the system, so that a picture made
// again and again (a composite avatar, a scaled copy) would fault all its
// pages in every time. Null when the size is not possible or memory runs out.
GdkPixbuf* newPixbuf(int width, int height, bool alpha) {
    const int channels = alpha ? 4 : 3;
    if (width <= 0 || height <= 0 || width > (INT_MAX - 3) / channels) {
        return nullptr;
    }
    const int stride = (width * channels + 3) & ~3;
    if (height > INT_MAX / stride) {
        return nullptr;
    }
    auto* pixels = static_cast<guchar*>(
        std::malloc(static_cast<size_t>(stride) * static_cast<size_t>(height)));
    if (!pixels) {
        return nullptr;
    }
    // The library only keeps the pointer; the caller writes the pixels.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        pixels, GDK_COLORSPACE_RGB, alpha, 8, width, height, stride,
        [](guchar* data, gpointer) { std::free(data); }, nullptr);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    if (!pixbuf) {
        std::free(pixels);
    }
    return pixbuf;
}

std::atomic<uint64_t> pixelLimit{Image::kDefaultMaxPixels};

uint32_t bigEndian16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t littleEndian16(const uint8_t* p) {
    return uint32_t(p[1]) << 8 | p[0];
}
uint32_t bigEndian32(const uint8_t* p) {
    return bigEndian16(p) << 16 | bigEndian16(p + 2);
}

// What the header says: the loader that reads the format, the pixels the
// decoded picture will have, and how many leading bytes to decode.
struct Header {
    const char* loader;
    uint64_t pixels;
    size_t length;
};

// The image header block of a PNG: the first chunk, always.
std::optional<Header> pngHeader(const uint8_t* d, size_t size) {
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 24 || std::memcmp(d, signature, 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    return Header{"png", uint64_t(bigEndian32(d + 16)) * bigEndian32(d + 20), size};
}

// A JPEG's size is in its first start-of-frame segment (the decoder refuses
// a second); one without a frame before the scan data is not read.
std::optional<Header> jpegHeader(const uint8_t* d, size_t size) {
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) {
        return std::nullopt;
    }
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (d[pos] != 0xFF) {
            return std::nullopt;
        }
        const uint8_t marker = d[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt;
        }
        const size_t length = bigEndian16(d + pos + 2);
        if (length < 2) {
            return std::nullopt;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || pos + 9 > size) {
                return std::nullopt;
            }
            const uint64_t height = bigEndian16(d + pos + 5), width = bigEndian16(d + pos + 7);
            return Header{"jpeg", width * height, size};
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

// Skips a run of data sub-blocks; the position after the empty one that
// ends them, or `size` when the data ends first.
size_t skipSubBlocks(const uint8_t* d, size_t size, size_t pos) {
    while (pos < size && d[pos] != 0) {
        pos += 1 + size_t(d[pos]);
    }
    return std::min(size, pos + 1);
}

// A GIF's picture is its screen: only the first frame is decoded (the
// picture shown; the frames after it would each take their own memory), and
// that frame must be within the limit as well as the screen.
std::optional<Header> gifHeader(const uint8_t* d, size_t size) {
    if (size < 13 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0)) {
        return std::nullopt;
    }
    const uint64_t screen = uint64_t(littleEndian16(d + 6)) * littleEndian16(d + 8);
    size_t pos = 13 + ((d[10] & 0x80) ? 3u << ((d[10] & 7) + 1) : 0u);
    while (pos < size) {
        if (d[pos] == 0x21 && pos + 1 < size) {  // extension
            pos = skipSubBlocks(d, size, pos + 2);
        } else if (d[pos] == 0x2C) {  // the first frame
            if (pos + 10 > size) {
                return std::nullopt;
            }
            const uint64_t frame =
                uint64_t(littleEndian16(d + pos + 5)) * littleEndian16(d + pos + 7);
            const uint8_t flags = d[pos + 9];
            pos += 10 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0u);
            pos = skipSubBlocks(d, size, pos + 1);
            return Header{"gif", std::max(screen, frame), pos};
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A decode asked to come out smaller: the box and how the picture meets it,
// and the whole picture's size as its header gave it.
struct Reduction {
    int width = 0;
    int height = 0;
    bool cover = false;
    bool square = false;
    int fullWidth = 0;
    int fullHeight = 0;
    bool jpeg = false;
};

// The middle square of the picture, scaled to at most `side` in the same
// step: the square is a view into the picture, not a copy.
GdkPixbuf* middleSquare(GdkPixbuf* from, int side) {
    const int w = gdk_pixbuf_get_width(from), h = gdk_pixbuf_get_height(from);
    const int square = std::min(w, h);
    if (square <= 0 || side <= 0) {
        return nullptr;
    }
    GdkPixbuf* region =
        gdk_pixbuf_new_subpixbuf(from, (w - square) / 2, (h - square) / 2, square, square);
    if (!region) {
        return nullptr;
    }
    const int shown = std::min(square, side);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(region, shown, shown, GDK_INTERP_BILINEAR);
    g_object_unref(region);
    return scaled;
}

// The factor that fits (or covers) the box, never above 1.
double factorFor(const Reduction& r, int w, int h, bool turned) {
    const double bw = turned ? r.height : r.width, bh = turned ? r.width : r.height;
    const double fx = bw / w, fy = bh / h;
    return std::min(1.0, r.cover ? std::max(fx, fy) : std::min(fx, fy));
}

// The size the JPEG decoder gives at the smallest of its own scales (a half,
// a quarter, an eighth) that still holds the size wanted. Asked for exactly
// that, the loader keeps the pixels as they are decoded instead of scaling
// them once more to the size asked.
void jpegScaledSize(int w, int h, int& wantW, int& wantH) {
    int d = 1;
    while (d < 8 && (w + 2 * d - 1) / (2 * d) >= wantW && (h + 2 * d - 1) / (2 * d) >= wantH) {
        d *= 2;
    }
    wantW = (w + d - 1) / d;
    wantH = (h + d - 1) / d;
}

// Before the first pixel: the loader decodes straight at the smaller size (a
// JPEG at a fraction of its own), so the whole picture never exists. Which
// way the picture stands is not known yet: the larger of the two factors
// leaves enough pixels either way. A middle square is scaled to its side in
// one step from what the decoder gives (see middleSquare), not twice.
void sizePrepared(GdkPixbufLoader* loader, int w, int h, gpointer data) {
    auto* r = static_cast<Reduction*>(data);
    r->fullWidth = w;
    r->fullHeight = h;
    if (w <= 0 || h <= 0 || r->width <= 0 || r->height <= 0) {
        return;
    }
    const double f = std::max(factorFor(*r, w, h, false), factorFor(*r, w, h, true));
    if (f >= 1) {
        return;
    }
    int wantW = std::max(1, static_cast<int>(std::ceil(w * f)));
    int wantH = std::max(1, static_cast<int>(std::ceil(h * f)));
    if (r->square) {
        if (!r->jpeg) {
            return;  // decoded whole in any case: scaled once, as a square
        }
        jpegScaledSize(w, h, wantW, wantH);
        if (wantW == w && wantH == h) {
            return;
        }
    }
    gdk_pixbuf_loader_set_size(loader, wantW, wantH);
}

// Whether a JPEG's scan ends: its end-of-image marker follows the first
// start-of-scan (inside the scan data a 0xFF byte is never followed by 0xD9).
// A file cut short decodes to a picture half grey, which a photo album shows
// as broken rather than as the photo.
bool jpegEnds(const uint8_t* d, size_t size) {
    static const uint8_t scan[] = {0xFF, 0xDA}, end[] = {0xFF, 0xD9};
    const uint8_t* from = std::search(d, d + size, std::begin(scan), std::end(scan));
    return from != d + size &&
           std::search(from, d + size, std::begin(end), std::end(end)) != d + size;
}

// Orientation tags 5 to 8 stand the picture on its side.
bool turnedOnItsSide(GdkPixbuf* pixbuf) {
    const gchar* tag = gdk_pixbuf_get_option(pixbuf, "orientation");
    return tag && tag[0] >= '5' && tag[0] <= '8' && tag[1] == '\0';
}

std::shared_ptr<Image> decode(const uint8_t* data, size_t size, Reduction* reduction = nullptr) {
    if (!data || size == 0) {
        return nullptr;
    }
    auto header = pngHeader(data, size);
    if (!header) {
        header = jpegHeader(data, size);
    }
    if (!header) {
        header = gifHeader(data, size);
    }
    if (!header || header->pixels == 0 || header->pixels > Image::maxPixels()) {
        return nullptr;
    }
    const bool jpeg = std::strcmp(header->loader, "jpeg") == 0;
    if (reduction && jpeg && !jpegEnds(data, size)) {
        return nullptr;
    }
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(header->loader, &error);
    if (!loader) {
        g_clear_error(&error);
        return nullptr;
    }
    if (reduction) {
        reduction->jpeg = jpeg;
        g_signal_connect(loader, "size-prepared", G_CALLBACK(sizePrepared), reduction);
    }
    bool ok = gdk_pixbuf_loader_write(loader, data, header->length, &error);
    if (ok && header->length < size) {
        static const uint8_t trailer = 0x3B;  // a GIF cut after its first frame ends here
        ok = gdk_pixbuf_loader_write(loader, &trailer, 1, &error);
    }
    ok = ok && gdk_pixbuf_loader_close(loader, &error);
    if (!ok) {
        // Closing also after a failed write, or the loader complains when freed.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_clear_error(&error);
    GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (decoded && reduction && turnedOnItsSide(decoded)) {
        std::swap(reduction->fullWidth, reduction->fullHeight);
    }
    // The orientation tag of a camera picture: answer the upright bitmap.
    GdkPixbuf* upright = decoded ? gdk_pixbuf_apply_embedded_orientation(decoded) : nullptr;
    g_object_unref(loader);
    if (upright && reduction && reduction->square) {
        GdkPixbuf* square = middleSquare(upright, std::min(reduction->width, reduction->height));
        g_object_unref(upright);
        upright = square;
    }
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return fromData(std::string_view(data));
}

namespace detail {

// The decoder with a reduction, for ReducedImage.cpp (which declares it).
std::shared_ptr<Image> decodeReduced(std::string_view data, int width, int height, bool cover,
                                     bool square, int& fullWidth, int& fullHeight) {
    Reduction reduction{width, height, cover, square};
    auto image = decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &reduction);
    fullWidth = image ? reduction.fullWidth : 0;
    fullHeight = image ? reduction.fullHeight : 0;
    return image;
}

}  // namespace detail

uint64_t Image::maxPixels() {
    return pixelLimit.load(std::memory_order_relaxed);
}

void Image::setMaxPixels(uint64_t pixels) {
    pixelLimit.store(pixels, std::memory_order_relaxed);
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
    GdkPixbuf* pixbuf = newPixbuf(width, height, true);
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
    GdkPixbuf* src = impl_->pixbuf;
    GdkPixbuf* dst = newPixbuf(width, height, gdk_pixbuf_get_has_alpha(src));
    if (!dst) {
        return nullptr;
    }
    gdk_pixbuf_scale(src, dst, 0, 0, width, height, 0, 0,
                     static_cast<double>(width) / gdk_pixbuf_get_width(src),
                     static_cast<double>(height) / gdk_pixbuf_get_height(src), GDK_INTERP_BILINEAR);
    return adopt(dst);
}

namespace {

// A quarter turn (clockwise or not) of 8-bit pixels of N samples, copied in
// square tiles so that both the rows read and the rows written stay in the
// cache.
template <size_t N>
void quarterTurnPixels(const guchar* in, size_t ss, guchar* out, size_t ds, int w, int h,
                       bool clockwise) {
    constexpr int kTile = 64;
    for (int y0 = 0; y0 < h; y0 += kTile) {
        const int y1 = std::min(h, y0 + kTile);
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int x1 = std::min(w, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const guchar* row = in + static_cast<size_t>(y) * ss;
                // Clockwise: (x, y) goes to (h - 1 - y, x); else to (y, w - 1 - x).
                for (int x = x0; x < x1; ++x) {
                    const int tx = clockwise ? h - 1 - y : y, ty = clockwise ? x : w - 1 - x;
                    std::memcpy(out + static_cast<size_t>(ty) * ds + static_cast<size_t>(tx) * N,
                                row + static_cast<size_t>(x) * N, N);
                }
            }
        }
    }
}

GdkPixbuf* quarterTurn(GdkPixbuf* src, bool clockwise) {
    const int w = gdk_pixbuf_get_width(src), h = gdk_pixbuf_get_height(src);
    const int n = gdk_pixbuf_get_n_channels(src);
    if (n != 3 && n != 4) {
        return gdk_pixbuf_rotate_simple(
            src, clockwise ? GDK_PIXBUF_ROTATE_CLOCKWISE : GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE);
    }
    GdkPixbuf* dst = gdk_pixbuf_new(GDK_COLORSPACE_RGB, gdk_pixbuf_get_has_alpha(src), 8, h, w);
    if (!dst) {
        return nullptr;
    }
    const auto ss = static_cast<size_t>(gdk_pixbuf_get_rowstride(src));
    const auto ds = static_cast<size_t>(gdk_pixbuf_get_rowstride(dst));
    const guchar* in = gdk_pixbuf_read_pixels(src);
    guchar* out = gdk_pixbuf_get_pixels(dst);
    if (n == 3) {
        quarterTurnPixels<3>(in, ss, out, ds, w, h, clockwise);
    } else {
        quarterTurnPixels<4>(in, ss, out, ds, w, h, clockwise);
    }
    return dst;
}

}  // namespace

std::shared_ptr<Image> Image::turned(int quarterTurnsClockwise, bool mirrored) const {
    const int turns = ((quarterTurnsClockwise % 4) + 4) % 4;
    GdkPixbuf* out = nullptr;
    if (turns % 2 == 1 && gdk_pixbuf_get_bits_per_sample(impl_->pixbuf) == 8) {
        out = quarterTurn(impl_->pixbuf, turns == 1);
    } else {
        static constexpr GdkPixbufRotation kAngles[] = {
            GDK_PIXBUF_ROTATE_NONE, GDK_PIXBUF_ROTATE_CLOCKWISE, GDK_PIXBUF_ROTATE_UPSIDEDOWN,
            GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE};
        out = gdk_pixbuf_rotate_simple(impl_->pixbuf, kAngles[turns]);
    }
    if (out && mirrored) {
        GdkPixbuf* flipped = gdk_pixbuf_flip(out, TRUE);
        g_object_unref(out);
        out = flipped;
    }
    return adopt(out);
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

uint32_t Image::premultipliedARGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    auto times = [a](uint32_t c) { return (c * a + 127) / 255; };
    return uint32_t{a} << 24 | times(r) << 16 | times(g) << 8 | times(b);
}

uint32_t Image::straightRGBA(uint32_t argb) {
    const uint32_t a = argb >> 24;
    if (a == 0xFF) {
        return (argb & 0xFFFFFF) << 8 | a;
    }
    auto un = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
    return un((argb >> 16) & 0xFF) << 24 | un((argb >> 8) & 0xFF) << 16 | un(argb & 0xFF) << 8 | a;
}

void Image::writePremultipliedARGB(unsigned char* data, int stride) const {
    if (!data) {
        return;
    }
    // Straight from the decoded rows: no copy of the whole picture on the way
    // (a full-screen background is megabytes).
    GdkPixbuf* pb = impl_->pixbuf;
    const int w = width(), h = height(), channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const size_t pixbufStride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pb));
    const guchar* pixels = gdk_pixbuf_read_pixels(pb);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        const guchar* in = pixels + static_cast<size_t>(y) * pixbufStride;
        for (int x = 0; x < w; ++x, in += channels) {
            row[x] = premultipliedARGB(in[0], in[1], in[2], alpha ? in[3] : 0xFF);
        }
    }
}

void Image::writePremultipliedARGB(unsigned char* data, int stride, int factor) const {
    if (factor <= 1) {
        writePremultipliedARGB(data, stride);
        return;
    }
    if (!data) {
        return;
    }
    // Averaged in premultiplied terms, so a transparent pixel's colour does
    // not bleed into its block; one pass over the rows, no copy.
    GdkPixbuf* pb = impl_->pixbuf;
    const int w = width() / factor, h = height() / factor;
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const size_t pixbufStride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pb));
    const guchar* pixels = gdk_pixbuf_read_pixels(pb);
    const uint32_t count = static_cast<uint32_t>(factor * factor);
    std::vector<uint32_t> sums(static_cast<size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int dy = 0; dy < factor; ++dy) {
            const guchar* in = pixels + static_cast<size_t>(y * factor + dy) * pixbufStride;
            for (int x = 0; x < w; ++x) {
                uint32_t* sum = &sums[static_cast<size_t>(x) * 4];
                for (int dx = 0; dx < factor; ++dx, in += channels) {
                    const uint32_t a = alpha ? in[3] : 0xFF;
                    sum[0] += a;
                    sum[1] += (in[0] * a + 127) / 255;
                    sum[2] += (in[1] * a + 127) / 255;
                    sum[3] += (in[2] * a + 127) / 255;
                }
            }
        }
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t* sum = &sums[static_cast<size_t>(x) * 4];
            auto mean = [count](uint32_t v) { return (v + count / 2) / count; };
            row[x] = mean(sum[0]) << 24 | mean(sum[1]) << 16 | mean(sum[2]) << 8 | mean(sum[3]);
        }
    }
}

std::shared_ptr<Image> Image::fromPremultipliedARGB(const unsigned char* data, int width,
                                                    int height, int stride, Bytes& scratch) {
    if (!data || width <= 0 || height <= 0) {
        return nullptr;
    }
    scratch.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    uint8_t* out = scratch.data();
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x, out += 4) {
            const uint32_t p = straightRGBA(row[x]);
            out[0] = static_cast<uint8_t>(p >> 24);
            out[1] = static_cast<uint8_t>(p >> 16);
            out[2] = static_cast<uint8_t>(p >> 8);
            out[3] = static_cast<uint8_t>(p);
        }
    }
    return fromRGBA(width, height, scratch);
}

}  // namespace platform::image
