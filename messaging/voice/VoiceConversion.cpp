#include "messaging/voice/VoiceConversion.h"

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/media/WaveFile.h"

namespace {

constexpr char kAmrMagic[] = "#!AMR\n";
constexpr size_t kAmrMagicBytes = 6;
constexpr size_t kFrameSamples = 160;
constexpr size_t kFrameBytes = kFrameSamples * sizeof(int16_t);
// Room for the longest frame (1 + 31 bytes) and then some, zeroed, so the
// decoder never reads past what a frame type may claim.
constexpr size_t kAmrFrameBuffer = 64;
// The most frames a WAV header can state (its sizes are 32-bit); a longer
// file is cut there rather than given a header that wraps around.
constexpr int kMaxWaveFrames = static_cast<int>((UINT32_MAX - 40) / kFrameBytes);

// Speech bytes after the header byte, by the mode in its bits 3 to 5.
constexpr std::array<size_t, 8> kSpeechBytes = {12, 13, 15, 17, 19, 20, 26, 31};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void writeWaveHeader(std::FILE* file, int frames) {
    platform::media::writeWaveHeader(file, static_cast<uint32_t>(frames) * kFrameBytes);
}

AmrGrowingFileEncoder::~AmrGrowingFileEncoder() {
    close();
}

bool AmrGrowingFileEncoder::open(const std::string& wavPath, const std::string& amrPath) {
    close();
    wav_ = std::fopen(wavPath.c_str(), "rb");
    if (!wav_) {
        return false;
    }
    amr_ = std::fopen(amrPath.c_str(), "wb");
    if (!amr_) {
        close();
        return false;
    }
    std::fwrite(kAmrMagic, 1, kAmrMagicBytes, amr_);
    std::fflush(amr_);
    encoder_ = Encoder_Interface_init(0);
    return true;
}

int AmrGrowingFileEncoder::encodeAvailable() {
    if (!wav_ || !amr_) {
        return frames_;
    }
    if (dataOffset_ < 0) {
        auto layout = platform::media::readWaveLayout(wav_);
        if (!layout) {
            std::clearerr(wav_);
            return frames_;
        }
        dataOffset_ = layout->dataOffset;
        needSeek_ = false;
    }
    int16_t samples[kFrameSamples];
    unsigned char out[kAmrFrameBuffer];
    int added = 0;
    for (;;) {
        if (needSeek_) {
            std::clearerr(wav_);
            if (std::fseek(wav_, dataOffset_ + static_cast<long>(frames_) * kFrameBytes,
                           SEEK_SET) != 0) {
                break;
            }
            needSeek_ = false;
        }
        if (std::fread(samples, sizeof(int16_t), kFrameSamples, wav_) != kFrameSamples) {
            // A frame still being written is read again from its start.
            needSeek_ = true;
            break;
        }
        int n = Encoder_Interface_Encode(encoder_, MR122, samples, out, 0);
        if (n > 0) {
            std::fwrite(out, 1, static_cast<size_t>(n), amr_);
        }
        ++frames_;
        ++added;
    }
    if (added > 0) {
        std::fflush(amr_);
    }
    return frames_;
}

void AmrGrowingFileEncoder::close() {
    if (encoder_) {
        Encoder_Interface_exit(encoder_);
        encoder_ = nullptr;
    }
    if (wav_) {
        std::fclose(wav_);
        wav_ = nullptr;
    }
    if (amr_) {
        std::fclose(amr_);
        amr_ = nullptr;
    }
    dataOffset_ = -1;
    needSeek_ = true;
    frames_ = 0;
}

int amrEncodeWaveFile(const std::string& wavPath, const std::string& amrPath, int channels,
                      int bitsPerSample) {
    if (channels != 1 || bitsPerSample != 16) {
        return 0;
    }
    AmrGrowingFileEncoder encoder;
    if (!encoder.open(wavPath, amrPath)) {
        return 0;
    }
    return encoder.encodeAvailable();
}

int amrDecodeToWaveFile(const std::string& amrPath, const std::string& wavPath) {
    File amr(std::fopen(amrPath.c_str(), "rb"));
    if (!amr) {
        return 0;
    }
    char magic[kAmrMagicBytes];
    if (std::fread(magic, 1, kAmrMagicBytes, amr.get()) != kAmrMagicBytes ||
        std::memcmp(magic, kAmrMagic, kAmrMagicBytes) != 0) {
        return 0;
    }
    File wav(std::fopen(wavPath.c_str(), "w+b"));
    if (!wav) {
        return 0;
    }
    writeWaveHeader(wav.get(), 0);
    void* decoder = Decoder_Interface_init();

    unsigned char frame[kAmrFrameBuffer] = {};
    int16_t samples[kFrameSamples];
    // The first frame is decoded even when the file ends right after the
    // magic: its buffer then stays all zero.
    int first = std::fgetc(amr.get());
    unsigned char header = first == EOF ? 0 : static_cast<unsigned char>(first);
    size_t speech = kSpeechBytes[(header >> 3) & 0x07];
    frame[0] = header;
    if (first != EOF) {
        (void)std::fread(frame + 1, 1, speech, amr.get());
    }
    int frames = 0;
    for (;;) {
        Decoder_Interface_Decode(decoder, frame, samples, 0);
        std::fwrite(samples, sizeof(int16_t), kFrameSamples, wav.get());
        ++frames;
        // Every later frame is taken to carry the first one's header byte;
        // bytes before it are skipped.
        int c;
        while ((c = std::fgetc(amr.get())) != EOF && c != header) {
        }
        if (c == EOF || std::fread(frame + 1, 1, speech, amr.get()) != speech ||
            frames == kMaxWaveFrames) {
            break;
        }
    }
    Decoder_Interface_exit(decoder);
    std::fseek(wav.get(), 0, SEEK_SET);
    writeWaveHeader(wav.get(), frames);
    if (std::fflush(wav.get()) != 0) {
        return 0;
    }
    return frames;
}
