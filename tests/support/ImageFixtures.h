// Small images for tests: two-coloured bitmaps and JPEGs that carry a
// camera's orientation tag.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>

#include "platform/image/Image.h"

namespace testsupport {

using platform::image::Image;

inline constexpr uint32_t kRed = 0xFF0000FF;
inline constexpr uint32_t kBlue = 0x0000FFFF;

// Left half red, right half blue.
inline std::shared_ptr<Image> halves(int width, int height) {
    Image::Bytes rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t c = x < width / 2 ? kRed : kBlue;
            rgba.insert(rgba.end(), {static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                                     static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        }
    }
    return Image::fromRGBA(width, height, rgba);
}

// A JPEG as a camera writes it: an EXIF block whose orientation tag says how
// the stored pixels must be turned to stand upright.
inline Image::Bytes withOrientation(Image::Bytes jpeg, uint16_t orientation) {
    const uint8_t exif[] = {
        0xFF,
        0xE1,
        0x00,
        0x22,
        'E',
        'x',
        'i',
        'f',
        0x00,
        0x00,  // APP1, length 34
        'M',
        'M',
        0x00,
        0x2A,
        0x00,
        0x00,
        0x00,
        0x08,  // big-endian TIFF
        0x00,
        0x01,  // one entry
        0x01,
        0x12,
        0x00,
        0x03,
        0x00,
        0x00,
        0x00,
        0x01,  // orientation, SHORT
        static_cast<uint8_t>(orientation >> 8),
        static_cast<uint8_t>(orientation),
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,  // no next directory
    };
    jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
    return jpeg;
}

}  // namespace testsupport
