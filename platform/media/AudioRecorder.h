// Records the backend's input into a WAV file (8 kHz, 16-bit, mono) on a
// thread of its own, with peak metering. The file grows while recording, so
// another reader may follow it; its header states the size once finished.
// A recording lasts as long as it ran: where the device gave nothing for a
// while (and dropped what came meanwhile), the wait is kept as silence.
// Callbacks run on the queue given at creation (the main queue by default).
// Thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/dispatch/Queue.h"

namespace platform::media {

class AudioRecorder {
public:
    explicit AudioRecorder(std::filesystem::path path, dispatch::QueuePtr callbackQueue = nullptr);
    // A recorder still recording stops, without its finished callback.
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    const std::filesystem::path& url() const;
    // Creates the file anew with a header and no samples.
    bool prepareToRecord();
    // Starts recording (preparing first when needed); false when already
    // recording or when the device gives no input.
    bool record();
    // Ends the recording and finishes the file; the finished callback follows
    // (also after an interruption). Nothing happens when there is no recording.
    void stop();
    bool isRecording() const;
    // Seconds recorded so far.
    double currentTime() const;

    void setMeteringEnabled(bool enabled);
    // Takes the peak of the samples since the last update.
    void updateMeters();
    // The last peak in decibels of full scale: 0 loudest, -160 silence.
    float peakPowerForChannel(int channel) const;

    // Called once a recording has finished: after stop(), or when the input
    // ends by itself; the flag says whether the file could be written.
    void setFinishedCallback(std::function<void(bool successfully)> callback);
    // Called when the device takes the input away; recording pauses until
    // stop().
    void setInterruptionCallback(std::function<void()> callback);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::media
