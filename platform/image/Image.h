// The image stand-in: a decoded bitmap, upright (a camera's orientation tag
// is applied when the data is read), scaled and encoded as PNG or JPEG.
// Immutable, so shareable across threads; every operation answers a new
// image or new bytes owned by the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "value/CVXValue.h"

namespace platform::image {

class Image : public CVXObject {
public:
    using Bytes = std::vector<uint8_t>;

    // Pictures come from outside (avatars, group logos, chat pictures), so
    // only PNG, JPEG and GIF (its first frame) are decoded, and only when the
    // size their header declares is within maxPixels(): the header is read
    // before anything is decoded. Nothing for data that is not such a
    // picture or is larger; the caller shows it as absent.
    static std::shared_ptr<Image> fromData(std::string_view data);
    static std::shared_ptr<Image> fromData(const Bytes& data);
    static std::shared_ptr<Image> fromFile(const std::filesystem::path& path);
    // The largest picture decoded, in pixels; a setting for the process. The
    // default takes a 12-megapixel photo (4000 x 3000, 4032 x 3024) with room.
    static constexpr uint64_t kDefaultMaxPixels = 16'777'216;
    static uint64_t maxPixels();
    static void setMaxPixels(uint64_t pixels);
    // From rows of 8-bit R, G, B, A samples (width * height * 4 bytes);
    // nothing when the sizes do not match.
    static std::shared_ptr<Image> fromRGBA(int width, int height, const Bytes& rgba);
    // A square of one opaque colour, 0xRRGGBB; nothing for a side that is not
    // positive.
    static std::shared_ptr<Image> filledSquare(int side, uint32_t rgb);

    int width() const;
    int height() const;
    // The sample at a pixel as 0xRRGGBBAA (alpha 0xFF for opaque images); 0
    // outside the image.
    uint32_t pixel(int x, int y) const;
    // Every sample, rows of 8-bit R, G, B, A (width * height * 4 bytes), as
    // fromRGBA takes them; alpha 0xFF for opaque images.
    Bytes rgbaData() const;

    // Nothing for a size that is not positive.
    std::shared_ptr<Image> scaledToSize(int width, int height) const;
    // Turned by quarter turns clockwise (0 to 3), then flipped left to right
    // when `mirrored`; nothing when memory runs out.
    std::shared_ptr<Image> turned(int quarterTurnsClockwise, bool mirrored) const;
    std::optional<Bytes> pngData() const;
    // `quality` from 0 (smallest) to 1 (best).
    std::optional<Bytes> jpegData(double quality) const;

    // Drawing surfaces keep each pixel as one native-endian 0xAARRGGBB word
    // with the colour premultiplied by alpha (Cairo's ARGB32); images keep
    // straight R, G, B, A bytes. The two ways between them, for every
    // drawing that crosses: the image's rows into `data` (rows `stride`
    // bytes apart, room for width() * height() pixels), and rows of such
    // words back into an image (nothing for a size that is not positive).
    // `scratch` is memory the caller may keep between drawings.
    void writePremultipliedARGB(unsigned char* data, int stride) const;
    // The same, `factor` times smaller: each factor x factor block of pixels
    // becomes their average (room for width() / factor * height() / factor
    // pixels; the sides are whole multiples of the factor).
    void writePremultipliedARGB(unsigned char* data, int stride, int factor) const;
    static std::shared_ptr<Image> fromPremultipliedARGB(const unsigned char* data, int width,
                                                        int height, int stride, Bytes& scratch);
    // One pixel each way.
    static uint32_t premultipliedARGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // 0xRRGGBBAA, straight.
    static uint32_t straightRGBA(uint32_t premultipliedARGB);

    struct Impl;
    explicit Image(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::image
