// Plays a WAV file (8 kHz, 16-bit, mono) through the backend's output on a
// thread of its own. Callbacks run on the queue given at creation (the main
// queue by default). Thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/dispatch/Queue.h"

namespace platform::media {

class AudioPlayer {
public:
    explicit AudioPlayer(std::filesystem::path path, dispatch::QueuePtr callbackQueue = nullptr);
    // A player still playing stops, without its finished callback.
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Whether the file is a WAV of the layer's format.
    bool isReadable() const;
    double duration() const;
    double currentTime() const;

    // Plays from the current position. A file that cannot be played finishes
    // at once, unsuccessfully, so a finish follows every play.
    bool play();
    // Pause keeps the position; stop does too and releases the device. No
    // finished callback follows either.
    void pause();
    void stop();
    bool isPlaying() const;

    // Called when the end is reached (the position goes back to the start).
    void setFinishedCallback(std::function<void(bool successfully)> callback);
    // Called when the device takes the output away; playback pauses.
    void setInterruptionCallback(std::function<void()> callback);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::media
