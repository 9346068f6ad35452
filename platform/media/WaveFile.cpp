/*
 * Writes and reads WAV headers; the samples themselves are left to the caller. Writing fills a
 * fixed 48-byte header through little-endian helpers, while reading walks the chunks of a file,
 * whose header may have another length, until it finds the samples. The reader reports the format
 * it finds without judging it, so the caller has to compare it with the layer's own.
 */
#include "platform/media/WaveFile.h"

#include <array>
#include <cstring>

namespace platform::media {

namespace {

void put16(unsigned char* p, uint16_t v) {
    // Low byte first: 8000 is 0x1F40 and becomes 40 1F, on a host of either byte order.
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

uint16_t get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get32(const unsigned char* p) {
    // Widened before the shift: a top byte of 128 or more shifted by 24 would not fit a signed
    // int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void writeWaveHeader(std::FILE* file, uint32_t dataBytes) {
    std::array<unsigned char, kWaveHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file, and 48 - 8 is 40: 320 bytes of
    // samples give 360 in a file of 368.
    put32(&h[4], dataBytes + 40);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 20);
    put16(&h[20], 1);
    put16(&h[22], 1);
    put32(&h[24], kSampleRate);
    // Bytes a second: 8000 samples of 2 bytes are 16000.
    put32(&h[28], kSampleRate * 2);
    put16(&h[32], 2);
    put16(&h[34], 16);
    // h[36..39]: the four zero bytes that end the longer format chunk.
    std::memcpy(&h[40], "data", 4);
    put32(&h[44], dataBytes);
    std::fwrite(h.data(), 1, h.size(), file);
}

std::optional<WaveLayout> readWaveLayout(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    unsigned char riff[12];
    if (std::fread(riff, 1, sizeof riff, file) != sizeof riff ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    WaveLayout layout;
    unsigned char chunk[8];
    if (std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk) {
        return std::nullopt;
    }
    // The format chunk comes first; its size is taken as at least 16, the
    // part that is read.
    uint32_t formatSize = get32(chunk + 4);
    unsigned char format[16];
    if (std::fread(format, 1, sizeof format, file) != sizeof format) {
        return std::nullopt;
    }
    layout.format = get16(format);
    layout.channels = get16(format + 2);
    layout.sampleRate = get32(format + 4);
    layout.bitsPerSample = get16(format + 14);
    // A 20-byte format chunk has 4 bytes left to skip here, one of 16 has none. The size test also
    // keeps the unsigned subtraction from wrapping for smaller sizes.
    if (formatSize > sizeof format && std::fseek(file, formatSize - sizeof format, SEEK_CUR) != 0) {
        return std::nullopt;
    }
    while (std::fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
        uint32_t size = get32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            layout.dataBytes = size;
            // For a file with this layer's header that is 12 + 8 + 20 + 8 = 48.
            layout.dataOffset = std::ftell(file);
            return layout;
        }
        // A seek past the end succeeds; the next header read then fails.
        if (std::fseek(file, size, SEEK_CUR) != 0) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace platform::media
