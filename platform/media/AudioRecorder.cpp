#include "platform/media/AudioRecorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/log/Log.h"
#include "platform/media/SharedAudioBackend.h"
#include "platform/media/StreamCallbacks.h"
#include "platform/media/WaveFile.h"

namespace platform::media {

namespace {
constexpr size_t kChunkSamples = 160;
}

struct AudioRecorder::State {
    std::filesystem::path path;
    mutable std::mutex mutex;
    std::FILE* file = nullptr;  // open from prepare to finish
    bool writeFailed = false;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> recording{false};
    std::atomic<uint64_t> samples{0};
    std::atomic<int> recentPeak{0};
    float peak = 0;
    bool metering = false;
    StreamCallbacks callbacks;

    ~State() { closeFile(); }

    bool prepareLocked() {
        closeFile();
        file = std::fopen(path.c_str(), "w+b");
        if (!file) {
            log::warn(log::Platform, "cannot create the recording file " + path.string());
            return false;
        }
        writeWaveHeader(file, 0);
        std::fflush(file);
        samples = 0;
        writeFailed = false;
        return true;
    }

    void closeFile() {
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
    }

    // Writes the final header and closes the file; false when there was no
    // recording to finish.
    bool finishLocked(bool& ok) {
        if (!file) {
            return false;
        }
        std::fseek(file, 0, SEEK_SET);
        writeWaveHeader(file, static_cast<uint32_t>(samples * sizeof(int16_t)));
        ok = !writeFailed && std::fflush(file) == 0;
        closeFile();
        recording = false;
        return true;
    }

    void finish() {
        bool ok = false;
        {
            std::lock_guard lock(mutex);
            if (!finishLocked(ok)) {
                return;
            }
        }
        callbacks.postFinished(ok);
    }

    void run(std::unique_ptr<AudioInput> input) {
        int16_t chunk[kChunkSamples];
        StreamStatus status = StreamStatus::Ok;
        while (!stopRequested && status == StreamStatus::Ok) {
            size_t got = 0;
            status = input->read(chunk, kChunkSamples, got);
            if (status == StreamStatus::Ok) {
                got = kChunkSamples;
            }
            if (got == 0) {
                continue;
            }
            int peakNow = 0;
            for (size_t i = 0; i < got; ++i) {
                peakNow = std::max(peakNow, std::abs(static_cast<int>(chunk[i])));
            }
            int seen = recentPeak.load();
            while (peakNow > seen && !recentPeak.compare_exchange_weak(seen, peakNow)) {
            }
            std::lock_guard lock(mutex);
            if (std::fwrite(chunk, sizeof(int16_t), got, file) != got || std::fflush(file) != 0) {
                writeFailed = true;
            }
            samples += got;
        }
        if (stopRequested) {
            return;
        }
        if (status == StreamStatus::Ended) {
            finish();
            return;
        }
        recording = false;
        callbacks.postInterrupted();
    }

    void joinThread() {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
            thread.join();
        }
    }
};

AudioRecorder::AudioRecorder(std::filesystem::path path, dispatch::QueuePtr callbackQueue)
    : state_(std::make_shared<State>()) {
    state_->path = std::move(path);
    state_->callbacks.setQueue(std::move(callbackQueue));
}

AudioRecorder::~AudioRecorder() {
    state_->stopRequested = true;
    state_->joinThread();
    std::lock_guard lock(state_->mutex);
    bool ok = false;
    state_->finishLocked(ok);
}

const std::filesystem::path& AudioRecorder::url() const {
    return state_->path;
}

bool AudioRecorder::prepareToRecord() {
    if (state_->recording) {
        return false;
    }
    state_->joinThread();
    std::lock_guard lock(state_->mutex);
    return state_->prepareLocked();
}

bool AudioRecorder::record() {
    if (state_->recording) {
        return false;
    }
    state_->joinThread();
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->file && !state_->prepareLocked()) {
            return false;
        }
    }
    std::string error;
    auto input = sharedAudioBackend()->openInput(error);
    if (!input) {
        log::warn(log::Platform, "cannot record: " + error);
        return false;
    }
    state_->stopRequested = false;
    state_->recording = true;
    state_->thread = std::thread(
        [state = state_, input = std::move(input)]() mutable { state->run(std::move(input)); });
    return true;
}

void AudioRecorder::stop() {
    state_->stopRequested = true;
    state_->joinThread();
    state_->finish();
}

bool AudioRecorder::isRecording() const {
    return state_->recording;
}

double AudioRecorder::currentTime() const {
    return static_cast<double>(state_->samples) / kSampleRate;
}

void AudioRecorder::setMeteringEnabled(bool enabled) {
    std::lock_guard lock(state_->mutex);
    state_->metering = enabled;
}

void AudioRecorder::updateMeters() {
    std::lock_guard lock(state_->mutex);
    if (state_->metering) {
        state_->peak = static_cast<float>(state_->recentPeak.exchange(0)) / 32768.0f;
    }
}

float AudioRecorder::peakPowerForChannel(int channel) const {
    std::lock_guard lock(state_->mutex);
    if (channel != 0 || !state_->metering || state_->peak <= 0) {
        return -160.0f;
    }
    return std::max(-160.0f, 20.0f * std::log10(state_->peak));
}

void AudioRecorder::setFinishedCallback(std::function<void(bool)> callback) {
    state_->callbacks.setFinished(std::move(callback));
}

void AudioRecorder::setInterruptionCallback(std::function<void()> callback) {
    state_->callbacks.setInterrupted(std::move(callback));
}

}  // namespace platform::media
