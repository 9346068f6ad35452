/*
 * Validates a WAV file once and then plays it in small chunks from a worker thread into an output
 * stream of the shared backend. The constructor fixes where the samples start and how many there
 * are; play() opens the stream and starts the thread, which shares State with the player. Control
 * passes through atomics: stopRequested ends the loop between chunks, and position says where the
 * next chunk starts. A requested stop posts nothing, while the end of the data and an interruption
 * each post their callback from the thread.
 */
#include "platform/media/AudioPlayer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/log/Log.h"
#include "platform/media/SharedAudioBackend.h"
#include "platform/media/StreamCallbacks.h"
#include "platform/media/WaveFile.h"

namespace platform::media {

namespace {
// At 8 kHz this is 20 ms of sound, which bounds how much is read before the loop looks at
// stopRequested again.
constexpr size_t kChunkSamples = 160;
}

struct AudioPlayer::State {
    mutable std::mutex mutex;
    std::FILE* file = nullptr;
    long dataOffset = 0;
    uint64_t totalSamples = 0;
    // Counted in samples, not bytes, from the start of the sound data.
    std::atomic<uint64_t> position{0};
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> playing{false};
    StreamCallbacks callbacks;

    ~State() {
        if (file) {
            std::fclose(file);
        }
    }

    void run(std::unique_ptr<AudioOutput> output) {
        int16_t chunk[kChunkSamples];
        while (!stopRequested) {
            size_t got = 0;
            {
                std::lock_guard lock(mutex);
                uint64_t at = position;
                // The inner min keeps the unsigned subtraction from wrapping. With 400 samples in
                // total, position 320 gives 80, and position 400 gives 0, which skips the read and
                // ends playback.
                size_t want = static_cast<size_t>(
                    std::min<uint64_t>(kChunkSamples, totalSamples - std::min(at, totalSamples)));
                if (want > 0 &&
                    std::fseek(file, dataOffset + static_cast<long>(at * sizeof(int16_t)),
                               SEEK_SET) == 0) {
                    got = std::fread(chunk, sizeof(int16_t), want, file);
                }
            }
            if (got == 0) {
                // The samples handed over may still be sounding, so the finish waits for them.
                // playing is cleared before the callback is posted, because a play() called from
                // it would otherwise return early.
                bool ok = output->drain() == StreamStatus::Ok;
                position = 0;
                playing = false;
                callbacks.postFinished(ok);
                return;
            }
            // position is not advanced for a refused chunk, so the next play() starts with that
            // chunk again.
            if (output->write(chunk, got) != StreamStatus::Ok) {
                playing = false;
                callbacks.postInterrupted();
                return;
            }
            position += got;
        }
    }

    // Returns once the thread has left run(), so a write in progress is waited for. A thread
    // cannot join itself, hence the id check. position stays as it is.
    void halt() {
        stopRequested = true;
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
            thread.join();
        }
        playing = false;
    }
};

AudioPlayer::AudioPlayer(std::filesystem::path path, dispatch::QueuePtr callbackQueue)
    : state_(std::make_shared<State>()) {
    state_->callbacks.setQueue(std::move(callbackQueue));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return;
    }
    auto layout = readWaveLayout(file);
    if (!layout || layout->format != 1 || layout->channels != 1 || layout->bitsPerSample != 16 ||
        layout->sampleRate != kSampleRate) {
        std::fclose(file);
        return;
    }
    // Samples are what the file holds after the header, up to what the
    // header states; a header still at 0 (a file being written) means "all".
    std::fseek(file, 0, SEEK_END);
    long end = std::ftell(file);
    // With the data at byte 44 and the file ending at 3244, 1600 samples are present; a header
    // declaring 8000 is then cut to 1600. The total is taken once, so samples appended later are
    // not played.
    uint64_t present = end > layout->dataOffset
                           ? static_cast<uint64_t>(end - layout->dataOffset) / sizeof(int16_t)
                           : 0;
    uint64_t declared = layout->dataBytes / sizeof(int16_t);
    state_->totalSamples = declared > 0 ? std::min(declared, present) : present;
    state_->dataOffset = layout->dataOffset;
    state_->file = file;
}

AudioPlayer::~AudioPlayer() {
    state_->halt();
}

bool AudioPlayer::isReadable() const {
    return state_->file != nullptr;
}

double AudioPlayer::duration() const {
    return static_cast<double>(state_->totalSamples) / kSampleRate;
}

double AudioPlayer::currentTime() const {
    return static_cast<double>(state_->position) / kSampleRate;
}

bool AudioPlayer::play() {
    if (state_->playing) {
        return true;
    }
    // A thread that ended by itself is still joinable, and assigning a new std::thread over a
    // joinable one terminates the process.
    state_->halt();
    if (!state_->file) {
        state_->callbacks.postFinished(false);
        return false;
    }
    std::string error;
    auto output = sharedAudioBackend()->openOutput(error);
    if (!output) {
        log::warn(log::Platform, "cannot play: " + error);
        state_->callbacks.postFinished(false);
        return false;
    }
    state_->stopRequested = false;
    // Set before the thread starts, so that a run ending at once is not overwritten with true.
    state_->playing = true;
    state_->thread = std::thread(
        [state = state_, output = std::move(output)]() mutable { state->run(std::move(output)); });
    return true;
}

void AudioPlayer::pause() {
    state_->halt();
}

void AudioPlayer::stop() {
    state_->halt();
}

bool AudioPlayer::isPlaying() const {
    return state_->playing;
}

void AudioPlayer::setFinishedCallback(std::function<void(bool)> callback) {
    state_->callbacks.setFinished(std::move(callback));
}

void AudioPlayer::setInterruptionCallback(std::function<void()> callback) {
    state_->callbacks.setInterrupted(std::move(callback));
}

}  // namespace platform::media
