// Voice messages travel as AMR-NB files (12.2 kbit/s, "#!AMR\n" and 32-byte
// frames of 20 ms) and are recorded and played as 8 kHz 16-bit mono WAV
// files. The conversions work file to file, one frame at a time, on the
// caller's thread.
#pragma once

#include <cstdio>
#include <string>

// Encodes the samples of a WAV file into a new AMR file and returns the
// number of whole 20 ms frames written (a last partial frame is dropped).
// 0 when either file cannot be opened or the layout is not 1 channel of 16
// bits; the AMR file is created only once the WAV file could be opened.
int amrEncodeWaveFile(const std::string& wavPath, const std::string& amrPath, int channels,
                      int bitsPerSample);

// Decodes an AMR file into a new WAV file (48-byte header, then the samples)
// and returns the number of frames decoded. 0, with no WAV file made, when the
// AMR file cannot be opened or does not begin with "#!AMR\n". Every frame is
// read with the first frame's header byte; a last frame cut short is dropped.
int amrDecodeToWaveFile(const std::string& amrPath, const std::string& wavPath);

// Writes the 48-byte WAV header for `frames` frames of 160 samples at the
// file's current position.
void writeWaveHeader(std::FILE* file, int frames);

// Encodes a WAV file that is still being written, keeping the encoder between
// calls: each call encodes only the whole frames that arrived since the last,
// and the AMR file is at every point byte for byte what a full encode of the
// samples so far would give. Used from one thread at a time.
class AmrGrowingFileEncoder {
public:
    AmrGrowingFileEncoder() = default;
    ~AmrGrowingFileEncoder();
    AmrGrowingFileEncoder(const AmrGrowingFileEncoder&) = delete;
    AmrGrowingFileEncoder& operator=(const AmrGrowingFileEncoder&) = delete;

    // Opens the WAV file and creates the AMR file with its magic; false when
    // either cannot be opened.
    bool open(const std::string& wavPath, const std::string& amrPath);
    // Encodes the whole frames the WAV file holds beyond those encoded, and
    // returns the frames in the AMR file.
    int encodeAvailable();
    int frames() const { return frames_; }
    // Closes both files; the AMR file stays as written.
    void close();

private:
    std::FILE* wav_ = nullptr;
    std::FILE* amr_ = nullptr;
    void* encoder_ = nullptr;
    long dataOffset_ = -1;  // not known until the WAV header can be read
    bool needSeek_ = true;
    int frames_ = 0;
};
