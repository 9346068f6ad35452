// The audio backend of the tests and of machines without a sound server:
// input comes from a WAV file or a generated tone, output goes into a WAV file,
// so a test hears exactly what was recorded or played. Thread-safe; settings
// apply to streams opened afterwards.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/media/AudioBackend.h"

namespace platform::media {

class FileAudioBackend final : public AudioBackend {
public:
    FileAudioBackend();

    // Input: the samples of a WAV file (8 kHz 16-bit mono), ending with it.
    void setInputFile(std::filesystem::path path);
    // Input: a sine tone; endless when `seconds` is 0. The default is
    // endless silence (amplitude 0).
    void setInputTone(double hertz, double amplitude, double seconds = 0);
    // Output: each opened output writes this WAV file anew; none set keeps
    // nothing.
    void setOutputFile(std::filesystem::path path);
    // In real time, a stream takes as long as its samples last, as a device
    // would; otherwise at once.
    void setRealTime(bool realTime);
    // Every stream open now fails its next read or write as interrupted.
    void interrupt();
    void setOutputPorts(std::vector<std::string> ports, std::string active);

    std::string name() const override { return "file"; }
    std::unique_ptr<AudioInput> openInput(std::string& error) override;
    std::unique_ptr<AudioOutput> openOutput(std::string& error) override;
    std::vector<std::string> outputPorts() override;
    std::string activeOutputPort() override;
    bool setActiveOutputPort(const std::string& port) override;

private:
    mutable std::mutex mutex_;
    std::filesystem::path inputFile_;
    double toneHertz_ = 0;
    double toneAmplitude_ = 0;
    double toneSeconds_ = 0;
    std::filesystem::path outputFile_;
    bool realTime_ = true;
    std::shared_ptr<std::atomic<uint64_t>> interruptions_;
    std::vector<std::string> ports_;
    std::string activePort_;
};

}  // namespace platform::media
