// Small images for tests: two-coloured bitmaps, JPEGs that carry a
// camera's orientation tag, and picture bombs (a few kilobytes declaring
// 20,000 x 20,000 pixels).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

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

inline void appendBigEndian32(std::string& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) {
        out.push_back(static_cast<char>(v >> shift));
    }
}

inline void appendPngChunk(std::string& out, std::string_view type, std::string_view data) {
    appendBigEndian32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type) + std::string(data);
    out += body;
    appendBigEndian32(out, static_cast<uint32_t>(
                               crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A whole, valid PNG of `side` x `side` one-bit grey pixels, all black: the
// rows deflate to about 1/1000 of their size (48 KB for 20,000 x 20,000).
inline std::string blackPng(uint32_t side) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian32(header, side);
    appendBigEndian32(header, side);
    header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, none, plain
    appendPngChunk(out, "IHDR", header);

    const std::string row(1 + (side + 7) / 8, '\0');  // filter byte, then the bits
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string compressed;
    char buffer[1 << 16];
    for (uint32_t y = 0; y <= side; ++y) {
        const bool last = y == side;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    appendPngChunk(out, "IDAT", compressed);
    appendPngChunk(out, "IEND", "");
    return out;
}

// A small JPEG whose frame header is rewritten to declare `width` x
// `height`: the decoder makes the whole bitmap from a few hundred bytes.
inline std::string jpegDeclaring(uint16_t width, uint16_t height) {
    auto jpeg = *halves(16, 16)->jpegData(0.5);
    for (size_t i = 2; i + 9 < jpeg.size(); i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3])) {
        if (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return std::string(jpeg.begin(), jpeg.end());
}

inline std::string svgDeclaring(int width, int height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\"/>";
}

// A 1 x 1 GIF (one red pixel) as one frame; `next` appends a second frame
// declaring that size, its data empty.
inline std::string gifPixel(uint16_t screenSide = 1, uint16_t next = 0) {
    std::string gif("GIF89a", 6);
    gif += {static_cast<char>(screenSide), static_cast<char>(screenSide >> 8),
            static_cast<char>(screenSide), static_cast<char>(screenSide >> 8)};
    gif += std::string("\x80\x00\x00\xff\x00\x00\x00\x00\x00", 9);  // 2-colour table
    const std::string frame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    gif += frame;
    if (next) {
        gif += std::string("\x2c\x00\x00\x00\x00", 5);
        gif += {static_cast<char>(next),
                static_cast<char>(next >> 8),
                static_cast<char>(next),
                static_cast<char>(next >> 8),
                0x00,
                0x02,
                0x02,
                0x44,
                0x01,
                0x00};
    }
    gif += ';';
    return gif;
}

}  // namespace testsupport
