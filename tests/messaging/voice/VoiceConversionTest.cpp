/*
 * Checks the conversion between 8 kHz, 16-bit mono WAV files and AMR files, in both directions and
 * for a WAV that grows while it is encoded. The tests build file contents in memory, write them to
 * a temporary home, convert by path, then compare the returned frame count and the bytes written.
 * The same arithmetic runs through them: 160 samples, or 320 PCM bytes, make one 20 ms frame,
 * which takes 32 bytes in AMR after a 6-byte magic.
 */
#include <gtest/gtest.h>

#include <random>

#include "messaging/voice/VoiceConversion.h"
#include "tests/support/TempHome.h"
#include "tests/support/VoiceFiles.h"

using namespace testsupport;

namespace {

class VoiceConversionTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (home_.root() / name).string(); }
    // The converters and writeBytes get plain paths under this folder, so it has to exist before a
    // test writes its first file.
    void SetUp() override { std::filesystem::create_directories(home_.root()); }

    // A valid AMR file of `frames` frames, made by the encoder.
    std::string amrOf(size_t frames) {
        writeBytes(path("src.wav"), wavBytes(speechLike(frames * 160)));
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns a string.
        EXPECT_EQ(amrEncodeWaveFile(path("src.wav"), path("src.amr"), 1, 16),
                  static_cast<int>(frames));
        return readBytes(path("src.amr"));
    }

    ScopedTempHome home_;
};

// The best correlation of `b` against `a` over small delays: the codec delays
// and reshapes the waveform but keeps it recognisable.
double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Stays at -1 when no delay gives two non-silent overlaps, so silence or an empty vector fails
    // a lower bound.
    double best = -1;
    // Delays of 0 to 79 samples are tried, just under 10 ms at 8 kHz.
    for (size_t lag = 0; lag < 80; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i + lag < b.size() && i < a.size(); ++i) {
            ab += double(a[i]) * b[i + lag];
            // The energies are summed anew for each delay over the same overlap as the product, so
            // the result stays between -1 and 1 however much of the tail is cut off.
            aa += double(a[i]) * a[i];
            bb += double(b[i + lag]) * b[i + lag];
        }
        if (aa > 0 && bb > 0) {
            best = std::max(best, ab / std::sqrt(aa * bb));
        }
    }
    return best;
}

TEST_F(VoiceConversionTest, RoundTripKeepsWholeFramesAndTheSound) {
    // 16159 is 100 * 160 + 159: the most samples that still give 100 frames, with the last 159
    // left out.
    auto speech = speechLike(16159);
    writeBytes(path("in.wav"), wavBytes(speech));

    ASSERT_EQ(amrEncodeWaveFile(path("in.wav"), path("out.amr"), 1, 16), 100);
    auto amr = readBytes(path("out.amr"));
    // 6 bytes of magic and 100 frames of 32 bytes. The loop below relies on this size, as frame 99
    // starts at 6 + 32 * 99 = 3174.
    ASSERT_EQ(amr.size(), 3206u);
    EXPECT_EQ(amr.substr(0, 6), "#!AMR\n");
    for (size_t f = 0; f < 100; ++f) {
        // Mode 7 with the quality bit.
        ASSERT_EQ(static_cast<unsigned char>(amr[6 + 32 * f]), 0x3C) << "frame " << f;
    }

    ASSERT_EQ(amrDecodeToWaveFile(path("out.amr"), path("back.wav")), 100);
    auto wav = readBytes(path("back.wav"));
    // The header is 48 bytes: 12 for RIFF and WAVE, 8 + 20 for the format chunk and 8 for the data
    // chunk's own header. The RIFF size at offset 4 leaves out its first 8 bytes, hence 32000 +
    // 40.
    ASSERT_EQ(wav.size(), 48u + 320 * 100);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(readLE32(wav, 4), 320u * 100 + 40);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(readLE32(wav, 16), 20u);
    EXPECT_EQ(readLE32(wav, 20), 0x00010001u);  // PCM, one channel
    EXPECT_EQ(readLE32(wav, 24), 8000u);
    EXPECT_EQ(readLE32(wav, 28), 16000u);
    EXPECT_EQ(readLE32(wav, 32), 0x00100002u);  // 2 bytes a frame, 16 bits
    EXPECT_EQ(readLE32(wav, 36), 0u);
    EXPECT_EQ(wav.substr(40, 4), "data");
    EXPECT_EQ(readLE32(wav, 44), 320u * 100);
    // AMR is lossy, so the samples cannot be compared one by one; a loose bound on the correlation
    // shows that the sound survived.
    EXPECT_GT(correlation(speech, samplesAfterHeader(wav)), 0.5);
}

// The encoder has to find the samples by walking the chunks. With a fixed header offset, filler or
// format bytes would be encoded as sound and the output would differ from the plain file's.
TEST_F(VoiceConversionTest, WaveLayoutsEncodeTheSameSamples) {
    auto speech = speechLike(800);
    writeBytes(path("plain.wav"), wavBytes(speech));
    ASSERT_EQ(amrEncodeWaveFile(path("plain.wav"), path("plain.amr"), 1, 16), 5);
    auto expected = readBytes(path("plain.amr"));

    struct Case {
        const char* name;
        WavOptions options;
    };
    const Case cases[] = {
        {"filler chunk before data", {16, std::string(4044, '\0')}},
        {"20-byte format chunk", {20, ""}},
        {"18-byte format chunk and a filler", {18, std::string(10, '\0')}},
    };
    for (const auto& c : cases) {
        writeBytes(path("in.wav"), wavBytes(speech, c.options));
        EXPECT_EQ(amrEncodeWaveFile(path("in.wav"), path("out.amr"), 1, 16), 5) << c.name;
        EXPECT_EQ(readBytes(path("out.amr")), expected) << c.name;
    }
}

TEST_F(VoiceConversionTest, UnusableWaveFilesGiveNoFrames) {
    auto speech = speechLike(800);
    WavOptions noData;
    noData.withData = false;
    std::string hugeChunk = wavBytes({}, {16, ""});
    // With no samples, the data chunk is just its 8-byte header at the end, so cutting 8 bytes
    // removes all of it.
    hugeChunk.resize(hugeChunk.size() - 8);  // drop the data chunk...
    hugeChunk += "LIST";
    // A size this close to the 32-bit limit would wrap round if a reader added it to its position
    // in 32 bits.
    appendLE(hugeChunk, 0xFFFFFFF0u, 4);  // ...for one that claims 4 GB
    hugeChunk += "abc";

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"no data chunk", wavBytes(speech, noData)},
        {"chunk larger than the file", hugeChunk},
        {"header cut short", wavBytes(speech).substr(0, 30)},
        {"empty file", ""},
        {"fewer samples than a frame", wavBytes(speechLike(159))},
    };
    for (const auto& c : cases) {
        writeBytes(path("in.wav"), c.bytes);
        EXPECT_EQ(amrEncodeWaveFile(path("in.wav"), path("out.amr"), 1, 16), 0) << c.name;
        // A WAV that opens but yields no frame still leaves an AMR file holding the magic alone.
        EXPECT_EQ(readBytes(path("out.amr")), "#!AMR\n") << c.name;
    }

    // The loop above left an out.amr behind; it must go, or the check for an absent file could not
    // pass.
    std::filesystem::remove(path("out.amr"));
    EXPECT_EQ(amrEncodeWaveFile(path("missing.wav"), path("out.amr"), 1, 16), 0);
    EXPECT_FALSE(std::filesystem::exists(path("out.amr"))) << "made without a WAV file";
    writeBytes(path("in.wav"), wavBytes(speech));
    // Two channels are refused with 0, and so is an output path whose folder does not exist.
    EXPECT_EQ(amrEncodeWaveFile(path("in.wav"), path("out.amr"), 2, 16), 0);
    EXPECT_EQ(amrEncodeWaveFile(path("in.wav"), path("no/such/folder.amr"), 1, 16), 0);
}

TEST_F(VoiceConversionTest, AmrFilesDecodeToTheFramesTheyHold) {
    auto five = amrOf(5);
    std::string junk = "\x01\x02\xFF\x00";
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string fuzzed = "#!AMR\n";
    for (int i = 0; i < 4000; ++i) {
        fuzzed.push_back(static_cast<char>(random()));
    }

    struct Case {
        const char* name;
        std::string bytes;
        int frames;  // -1: at least one, whatever the bytes say
    };
    // Five frames take 6 + 5 * 32 = 166 bytes. Without the last 5, the fifth frame has 27 bytes
    // and is not counted. A cut first frame does count: 10 bytes hold only 4 of it, yet one frame
    // comes out, as for the magic alone. The junk goes in after the second frame, at offset 70,
    // and the decoder must find the third behind it.
    const Case cases[] = {
        {"whole frames", five, 5},
        {"magic only: one all-zero frame", "#!AMR\n", 1},
        {"last frame cut short", five.substr(0, five.size() - 5), 4},
        {"bytes between frames skipped", five.substr(0, 6 + 64) + junk + five.substr(6 + 64), 5},
        {"first frame cut short", five.substr(0, 10), 1},
        {"random bytes after the magic", fuzzed, -1},
    };
    for (const auto& c : cases) {
        writeBytes(path("in.amr"), c.bytes);
        int frames = amrDecodeToWaveFile(path("in.amr"), path("out.wav"));
        if (c.frames >= 0) {
            EXPECT_EQ(frames, c.frames) << c.name;
        } else {
            EXPECT_GE(frames, 1) << c.name;
        }
        auto wav = readBytes(path("out.wav"));
        // The sizes are checked against the returned count, so they hold for the random bytes too,
        // where the count is not known beforehand.
        EXPECT_EQ(wav.size(), 48u + 320u * frames) << c.name;
        EXPECT_EQ(readLE32(wav, 4), 320u * frames + 40) << c.name;
        EXPECT_EQ(readLE32(wav, 44), 320u * frames) << c.name;
    }

    // The first entry differs from the magic at its sixth byte, where a dash stands in place of
    // the newline.
    const Case refused[] = {
        {"no magic", "#!AMR-WB\n" + five.substr(6), 0},
        {"magic cut short", "#!AM", 0},
        {"empty file", "", 0},
    };
    for (const auto& c : refused) {
        // Removed before each case, so that an out.wav found afterwards can only come from this
        // call.
        std::filesystem::remove(path("out.wav"));
        writeBytes(path("in.amr"), c.bytes);
        EXPECT_EQ(amrDecodeToWaveFile(path("in.amr"), path("out.wav")), 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path("out.wav"))) << c.name;
    }
    EXPECT_EQ(amrDecodeToWaveFile(path("missing.amr"), path("out.wav")), 0);
}

// The recorder's ticks encode only what arrived since the last one; the file
// must still be what one encode of the whole recording gives.
TEST_F(VoiceConversionTest, GrowingFileEncodesToTheSameBytesAsOneEncode) {
    auto speech = speechLike(8000);
    auto whole = wavBytes(speech);
    // Whatever precedes the samples is header, so the test need not know its length.
    const size_t header = whole.size() - speech.size() * 2;
    writeBytes(path("whole.wav"), whole);
    ASSERT_EQ(amrEncodeWaveFile(path("whole.wav"), path("whole.amr"), 1, 16), 50);

    // The header first, then the samples in pieces that split frames and
    // even single samples.
    writeBytes(path("rec.wav"), whole.substr(0, header));
    AmrGrowingFileEncoder encoder;
    ASSERT_TRUE(encoder.open(path("rec.wav"), path("rec.amr")));
    // Append mode keeps the header that is already there; opening without it would empty the file
    // under the encoder.
    std::ofstream out(path("rec.wav"), std::ios::binary | std::ios::app);
    size_t written = header;
    // One round adds 2202 bytes. The running totals 1, 320, 321, 961, 1122, 1199, 2199 and 2202
    // give 0, 1, 1, 3, 3, 3, 6 and 6 whole frames.
    const size_t pieces[] = {1, 319, 1, 640, 161, 77, 1000, 3};
    size_t i = 0;
    while (written < whole.size()) {
        size_t n = std::min(pieces[i++ % std::size(pieces)], whole.size() - written);
        out.write(whole.data() + written, static_cast<std::streamsize>(n));
        // Without the flush the piece could stay in the stream's buffer, where the encoder, which
        // reads the file, would not see it.
        out.flush();
        written += n;
        // The result is the total since the encoder was opened and not the frames added by this
        // call.
        ASSERT_EQ(encoder.encodeAvailable(), static_cast<int>((written - header) / 320));
    }
    encoder.close();
    EXPECT_EQ(readBytes(path("rec.amr")), readBytes(path("whole.amr")));
}

}  // namespace
