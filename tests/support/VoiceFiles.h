/*
 * Builds WAV files in memory as byte strings, with options that bend their layout, moves such
 * strings to and from disk, and takes finished files apart again into numbers and samples. Samples
 * are 16-bit little-endian at 8000 Hz throughout. The signal generator works from a seed alone, so
 * a test gets the same sound on each run.
 */
#pragma once

// WAV and AMR files for the audio and voice tests, written byte by byte so a
// test does not trust the code it checks; and a speech-like signal.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace testsupport {

// Lowest byte first: 8000 is 0x1F40, so four bytes of it come out as 40 1F 00 00.
inline void appendLE(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

struct WavOptions {
    // Keep it at 16 or more, as the resize in wavBytes would cut off fields below that.
    uint32_t formatSize = 16;
    std::string fillerChunk;  // a chunk of this many zero bytes named "FLLR"
    uint16_t channels = 1;
    bool withData = true;
};

inline std::string wavBytes(const std::vector<int16_t>& samples, const WavOptions& o = {}) {
    std::string body = "WAVE";
    body += "fmt ";
    appendLE(body, o.formatSize, 4);
    std::string fmt;
    appendLE(fmt, 1, 2);
    appendLE(fmt, o.channels, 2);
    appendLE(fmt, 8000, 4);
    // Bytes a second, then bytes a frame: two channels give 32000 and 4.
    appendLE(fmt, 16000 * o.channels, 4);
    appendLE(fmt, 2 * o.channels, 2);
    appendLE(fmt, 16, 2);
    fmt.resize(o.formatSize, '\0');
    body += fmt;
    if (!o.fillerChunk.empty()) {
        body += "FLLR";
        appendLE(body, static_cast<uint32_t>(o.fillerChunk.size()), 4);
        body += o.fillerChunk;
    }
    if (o.withData) {
        body += "data";
        appendLE(body, static_cast<uint32_t>(samples.size() * 2), 4);
        for (int16_t s : samples) {
            appendLE(body, static_cast<uint16_t>(s), 2);
        }
    }
    std::string out = "RIFF";
    // The RIFF size counts what follows it, from "WAVE" on: 100 samples with default options give
    // 4 + 24 + 208 = 236, in a file of 244 bytes.
    appendLE(out, static_cast<uint32_t>(body.size()), 4);
    return out + body;
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The caller sees to it that four bytes are there from `at` on.
inline uint32_t readLE32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return v;
}

// The samples after a 48-byte header.
inline std::vector<int16_t> samplesAfterHeader(const std::string& wav, size_t header = 48) {
    std::vector<int16_t> out;
    // Stops before a lone last byte. The default header fits a format chunk of 20 bytes (12 + 28 +
    // 8); wavBytes with default options writes 44, so pass that.
    for (size_t i = header; i + 1 < wav.size(); i += 2) {
        out.push_back(static_cast<int16_t>(static_cast<unsigned char>(wav[i]) |
                                           (static_cast<unsigned char>(wav[i + 1]) << 8)));
    }
    return out;
}

// A voiced sound: a gliding pitch with its harmonics, shaped into syllables.
inline std::vector<int16_t> speechLike(size_t count, uint32_t seed = 1) {
    std::vector<int16_t> out(count);
    double phase = 0;
    uint32_t noise = seed;
    for (size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / 8000.0;
        double pitch = 120 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
        // The phase is summed step by step because the pitch glides between 80 and 160 Hz; the
        // harmonics stay in step with it.
        phase += 2 * std::numbers::pi * pitch / 8000.0;
        double voiced = 0;
        for (int h = 1; h <= 12; ++h) {
            double formant = std::exp(-std::pow((h * pitch - 700) / 500, 2)) +
                             0.5 * std::exp(-std::pow((h * pitch - 1500) / 600, 2));
            voiced += formant * std::sin(h * phase) / h;
        }
        noise = noise * 1664525u + 1013904223u;
        double hiss = (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 0.05;
        double envelope = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 3.5 * t);
        // The envelope runs from 0.1 to 1, and the weighted harmonics sum to less than 3.5, so the
        // result stays within 16 bits.
        out[i] = static_cast<int16_t>(std::lround(9000 * envelope * (voiced + hiss)));
    }
    return out;
}

}  // namespace testsupport
