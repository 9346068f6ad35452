// The WAV container of the audio layer: 16-bit linear PCM behind a RIFF
// header. Plain functions on files the caller opened and owns; any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace platform::media {

// The one sound format of the layer: 8000 samples a second, 16 bits, mono.
inline constexpr uint32_t kSampleRate = 8000;
// The header this layer writes: RIFF, a 20-byte format chunk, then "data".
inline constexpr long kWaveHeaderBytes = 48;

// Writes the 48-byte header for `dataBytes` bytes of 8 kHz 16-bit mono
// samples at the file's current position.
void writeWaveHeader(std::FILE* file, uint32_t dataBytes);

struct WaveLayout {
    uint16_t format = 0;  // 1: linear PCM
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataBytes = 0;  // as the "data" chunk declares it
    long dataOffset = 0;     // where the first sample is
};

// Reads the header from the start of the file: "RIFF"/"WAVE", the format
// chunk (at least 16 bytes are taken), then chunk headers skipped by their
// declared sizes until "data". Leaves the file at the first sample. Nothing
// when the file is not a RIFF WAV or ends before a "data" chunk. Every read is
// bounded by the file: each step moves forward by at least one chunk header.
std::optional<WaveLayout> readWaveLayout(std::FILE* file);

}  // namespace platform::media
