/*
 * Stands in for a sound device with files: input comes from a WAV file or a generated sine tone,
 * and output goes to a WAV file or is discarded. The setters store settings under the mutex, and
 * opening a stream copies them, so a change affects only streams opened later. Streams share just
 * the interruption counter with the backend. In real-time mode each read or write also sleeps
 * until its samples would have been played, which gives callers the timing of a device.
 */
#include "platform/media/FileAudioBackend.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

#include "platform/media/WaveFile.h"

namespace platform::media {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps a stream to the pace of its samples when real time is asked for.
class Pacer {
public:
    explicit Pacer(bool realTime) : realTime_(realTime), start_(Clock::now()) {}
    void advance(size_t samples) {
        done_ += samples;
        if (realTime_) {
            // The deadline is counted from the start of the stream, not from the last call, so
            // small delays do not add up. After 8000 samples it is start plus one second; a caller
            // already behind does not sleep.
            std::this_thread::sleep_until(
                start_ + std::chrono::microseconds(done_ * 1'000'000 / kSampleRate));
        }
    }

private:
    bool realTime_;
    Clock::time_point start_;
    uint64_t done_ = 0;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Remembers the counter's value at opening. One increment therefore interrupts the streams open at
// that time for good, while streams opened afterwards work normally, and the backend needs no list
// of its streams.
class Interruptible {
public:
    explicit Interruptible(std::shared_ptr<std::atomic<uint64_t>> counter)
        : counter_(std::move(counter)), seen_(counter_->load()) {}
    bool interrupted() const { return counter_->load() != seen_; }

private:
    std::shared_ptr<std::atomic<uint64_t>> counter_;
    uint64_t seen_;
};

class FileInput final : public AudioInput {
public:
    FileInput(File file, double hertz, double amplitude, uint64_t toneSamples, bool realTime,
              std::shared_ptr<std::atomic<uint64_t>> interruptions)
        : file_(std::move(file)),
          hertz_(hertz),
          amplitude_(amplitude),
          toneSamples_(toneSamples),
          pacer_(realTime),
          interruptible_(std::move(interruptions)) {}

    StreamStatus read(int16_t* samples, size_t count, size_t& got) override {
        got = 0;
        // Checked once before reading, so an interruption during the pacing sleep is reported by
        // the next call.
        if (interruptible_.interrupted()) {
            return StreamStatus::Interrupted;
        }
        if (file_) {
            got = std::fread(samples, sizeof(int16_t), count, file_.get());
        } else {
            // A tone length of 0 means endless.
            while (got < count && (toneSamples_ == 0 || position_ < toneSamples_)) {
                double t = static_cast<double>(position_++) / kSampleRate;
                // For 1000 Hz at amplitude 1, sample 2 lies at 0.25 ms, a quarter period, and
                // becomes 32767. The amplitude must not exceed 1, or the result leaves the 16-bit
                // range.
                samples[got++] = static_cast<int16_t>(std::lround(
                    amplitude_ * 32767.0 * std::sin(2 * std::numbers::pi * hertz_ * t)));
            }
        }
        pacer_.advance(got);
        // A short count means the end, and the samples that did arrive still count: a tone of 400
        // samples gives 160, 160, then 80 with Ended.
        return got == count ? StreamStatus::Ok : StreamStatus::Ended;
    }

private:
    File file_;
    double hertz_;
    double amplitude_;
    uint64_t toneSamples_;
    uint64_t position_ = 0;
    Pacer pacer_;
    Interruptible interruptible_;
};

class FileOutput final : public AudioOutput {
public:
    FileOutput(File file, bool realTime, std::shared_ptr<std::atomic<uint64_t>> interruptions)
        : file_(std::move(file)), pacer_(realTime), interruptible_(std::move(interruptions)) {
        if (file_) {
            // Reserves the header's place before the samples; the size is not known until the
            // stream is destroyed.
            writeWaveHeader(file_.get(), 0);
        }
    }
    // The file is still open here, because members are destroyed after this body has run.
    ~FileOutput() override {
        if (file_) {
            std::fseek(file_.get(), 0, SEEK_SET);
            writeWaveHeader(file_.get(), static_cast<uint32_t>(written_ * sizeof(int16_t)));
        }
    }

    StreamStatus write(const int16_t* samples, size_t count) override {
        if (interruptible_.interrupted()) {
            return StreamStatus::Interrupted;
        }
        if (file_) {
            std::fwrite(samples, sizeof(int16_t), count, file_.get());
            std::fflush(file_.get());
        }
        // Counted and paced even without a file, so playback into nothing takes as long as real
        // playback.
        written_ += count;
        pacer_.advance(count);
        return StreamStatus::Ok;
    }
    // write() has already waited for the time of its samples, so nothing is left to play out.
    StreamStatus drain() override {
        return interruptible_.interrupted() ? StreamStatus::Interrupted : StreamStatus::Ok;
    }

private:
    File file_;
    uint64_t written_ = 0;
    Pacer pacer_;
    Interruptible interruptible_;
};

}  // namespace

// The counter is shared, so a stream may outlive the backend that opened it.
FileAudioBackend::FileAudioBackend() : interruptions_(std::make_shared<std::atomic<uint64_t>>(0)) {}

void FileAudioBackend::setInputFile(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    inputFile_ = std::move(path);
}

void FileAudioBackend::setInputTone(double hertz, double amplitude, double seconds) {
    std::lock_guard lock(mutex_);
    // A file takes precedence over the tone in openInput(), so its path has to be cleared for the
    // tone to be heard.
    inputFile_.clear();
    toneHertz_ = hertz;
    toneAmplitude_ = amplitude;
    toneSeconds_ = seconds;
}

void FileAudioBackend::setOutputFile(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    outputFile_ = std::move(path);
}

void FileAudioBackend::setRealTime(bool realTime) {
    std::lock_guard lock(mutex_);
    realTime_ = realTime;
}

void FileAudioBackend::interrupt() {
    // Atomic and without the mutex, as the streams read the counter from their own threads.
    ++*interruptions_;
}

void FileAudioBackend::setOutputPorts(std::vector<std::string> ports, std::string active) {
    std::lock_guard lock(mutex_);
    ports_ = std::move(ports);
    activePort_ = std::move(active);
}

std::unique_ptr<AudioInput> FileAudioBackend::openInput(std::string& error) {
    std::lock_guard lock(mutex_);
    File file;
    if (!inputFile_.empty()) {
        file.reset(std::fopen(inputFile_.c_str(), "rb"));
        // Reading the layout also moves through the header; FileInput reads on from the position
        // this leaves. On failure the File closes itself.
        if (!file || !readWaveLayout(file.get())) {
            error = "cannot read the input file " + inputFile_.string();
            return nullptr;
        }
    }
    // Half a second becomes 4000 samples, and 0 seconds stays 0, the endless tone.
    auto toneSamples = static_cast<uint64_t>(std::llround(toneSeconds_ * kSampleRate));
    return std::make_unique<FileInput>(std::move(file), toneHertz_, toneAmplitude_, toneSamples,
                                       realTime_, interruptions_);
}

std::unique_ptr<AudioOutput> FileAudioBackend::openOutput(std::string& error) {
    std::lock_guard lock(mutex_);
    File file;
    if (!outputFile_.empty()) {
        file.reset(std::fopen(outputFile_.c_str(), "wb"));
        if (!file) {
            error = "cannot write the output file " + outputFile_.string();
            return nullptr;
        }
    }
    return std::make_unique<FileOutput>(std::move(file), realTime_, interruptions_);
}

std::vector<std::string> FileAudioBackend::outputPorts() {
    std::lock_guard lock(mutex_);
    return ports_;
}

std::string FileAudioBackend::activeOutputPort() {
    std::lock_guard lock(mutex_);
    return activePort_;
}

bool FileAudioBackend::setActiveOutputPort(const std::string& port) {
    std::lock_guard lock(mutex_);
    // Only a listed port is accepted, so a wrong name leaves the active port unchanged.
    for (const auto& p : ports_) {
        if (p == port) {
            activePort_ = port;
            return true;
        }
    }
    return false;
}

}  // namespace platform::media
