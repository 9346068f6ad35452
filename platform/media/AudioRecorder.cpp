/*
 * Copies samples from the shared backend's input into a WAV file on a worker thread and keeps
 * their peak for metering. The file is opened with a header stating zero bytes, grows chunk by
 * chunk, and gets its real size when finished. An open file means an unfinished recording: it is
 * closed by stop(), by the input ending or by the destructor, and it stays open across an
 * interruption so that record() can continue it. The mutex guards the file and the metering state,
 * while atomics carry the stop request, the sample count and the raw peak between threads.
 */
#include "platform/media/AudioRecorder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/log/Log.h"
#include "platform/media/SharedAudioBackend.h"
#include "platform/media/StreamCallbacks.h"
#include "platform/media/WaveFile.h"

namespace platform::media {

namespace {
using Clock = std::chrono::steady_clock;
// 20 ms at 8 kHz: the step in which the file grows and a stop request is noticed.
constexpr size_t kRecordChunkSamples = 160;
// A read that waits this much longer than its samples last found the
// device giving nothing meanwhile (see keepWaitAsSilence).
constexpr auto kLongWait = std::chrono::milliseconds(100);
}  // namespace

struct AudioRecorder::State {
    std::filesystem::path path;
    mutable std::mutex mutex;
    std::FILE* file = nullptr;  // open from prepare to finish
    // Stays set from the first failed write until the next prepare, and makes the finished
    // callback report failure.
    bool writeFailed = false;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    // When stop() asked, as steady-clock ticks.
    std::atomic<Clock::rep> stopRequestedAt{0};
    std::atomic<bool> recording{false};
    // Samples added since the file was prepared, silence included. Both the final header and
    // currentTime() are computed from it.
    std::atomic<uint64_t> samples{0};
    // Largest absolute sample since the last updateMeters(), raised by the recording thread
    // without the mutex.
    std::atomic<int> recentPeak{0};
    // The reading taken by updateMeters(), as a fraction of full scale from 0 to 1.
    float peak = 0;
    bool metering = false;
    StreamCallbacks callbacks;

    ~State() { closeFile(); }

    // The caller holds the mutex. An earlier file still open is closed, and opening with "w+b"
    // empties whatever the path held.
    bool prepareLocked() {
        closeFile();
        file = std::fopen(path.c_str(), "w+b");
        if (!file) {
            log::warn(log::Platform, "cannot create the recording file " + path.string());
            return false;
        }
        writeWaveHeader(file, 0);
        // Flushed at once, so a reader following the file finds a header before the first samples
        // arrive.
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
        // This makes finishing happen once: when the input ended by itself and stop() is called
        // afterwards, the second attempt finds no file and posts no callback.
        if (!file) {
            return false;
        }
        std::fseek(file, 0, SEEK_SET);
        // The header is rewritten in place over the one with size 0; 1600 samples give 3200 data
        // bytes.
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

    // Some devices give nothing for a while after a recording opens them and
    // then go on from the present, dropping what came meanwhile (a sound
    // server's fallback null sink starts its monitor seconds late). A
    // recording still lasts as long as it ran: the time the first read waited
    // beyond its own samples is kept as silence before them, up to when a
    // stop was asked. Only the first: once samples flow, a late read is this
    // thread's own delay (a busy machine), and the device has kept what came
    // meanwhile for the next reads.
    void keepWaitAsSilence(Clock::time_point asked, size_t got) {
        auto answered = Clock::now();
        // stop() stores the time before it raises the flag, so once the flag is seen the time is
        // valid. Waiting after that moment does not lengthen the recording.
        if (stopRequested) {
            answered = std::min(answered, Clock::time_point(Clock::duration(stopRequestedAt)));
        }
        // A read normally takes as long as its samples last, so that part is subtracted. If 160
        // samples arrive 2020 ms after they were asked for, 20 ms are their own and 2000 ms are
        // late, which makes 16000 samples of silence, written as 100 chunks.
        const auto late =
            answered - asked - std::chrono::microseconds(got * 1'000'000 / kSampleRate);
        if (late < kLongWait) {
            return;
        }
        uint64_t missing = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(late).count() * kSampleRate /
            1'000'000);
        log::info(log::Platform,
                  "the input gave samples " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         Clock::now() - asked)
                                         .count()) +
                      " ms after they were asked for; the wait is recorded as silence");
        static constexpr int16_t silence[kRecordChunkSamples] = {};
        std::lock_guard lock(mutex);
        while (missing > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(missing, kRecordChunkSamples));
            if (std::fwrite(silence, sizeof(int16_t), n, file) != n) {
                writeFailed = true;
            }
            samples += n;
            missing -= n;
        }
    }

    void run(std::unique_ptr<AudioInput> input) {
        int16_t chunk[kRecordChunkSamples];
        StreamStatus status = StreamStatus::Ok;
        bool heard = false;
        while (!stopRequested && status == StreamStatus::Ok) {
            size_t got = 0;
            const auto asked = Clock::now();
            status = input->read(chunk, kRecordChunkSamples, got);
            // The input only has to fill `got` when the status is not Ok; Ok means the whole chunk
            // arrived.
            if (status == StreamStatus::Ok) {
                got = kRecordChunkSamples;
            }
            if (got == 0) {
                continue;
            }
            // exchange() returns the old value, so only the first samples of this run get here.
            // heard is local, so a recording continued after an interruption measures its first
            // wait anew.
            if (!std::exchange(heard, true)) {
                keepWaitAsSilence(asked, got);
            }
            int peakNow = 0;
            for (size_t i = 0; i < got; ++i) {
                // Widened to int first, because the absolute value of -32768 does not fit in 16
                // bits.
                peakNow = std::max(peakNow, std::abs(static_cast<int>(chunk[i])));
            }
            int seen = recentPeak.load();
            // Raises the shared peak without ever lowering it. A failed exchange reloads `seen`,
            // so a reset by updateMeters() in between is noticed and the comparison is made again.
            while (peakNow > seen && !recentPeak.compare_exchange_weak(seen, peakNow)) {
            }
            std::lock_guard lock(mutex);
            // Flushed for each chunk so that another reader can follow the growing file.
            if (std::fwrite(chunk, sizeof(int16_t), got, file) != got || std::fflush(file) != 0) {
                writeFailed = true;
            }
            samples += got;
        }
        // Whoever asked for the stop joins this thread and finishes the file itself; finishing
        // here too would post a callback even for the destructor.
        if (stopRequested) {
            return;
        }
        if (status == StreamStatus::Ended) {
            finish();
            return;
        }
        // The file stays open with its old header. record() then appends to it, and stop()
        // finishes it.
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

// Stops in the same order as stop(), but calls finishLocked() directly, so the file gets its final
// header and no callback is posted.
AudioRecorder::~AudioRecorder() {
    state_->stopRequestedAt = Clock::now().time_since_epoch().count();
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
    // The previous thread may have ended by itself and still need joining before its state is
    // reused.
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
        // A file still open, either prepared or left by an interruption, is continued rather than
        // emptied.
        if (!state_->file && !state_->prepareLocked()) {
            return false;
        }
    }
    std::string error;
    auto input = sharedAudioBackend()->openInput(error);
    if (!input) {
        log::warn(log::Platform, "cannot record: " + error);
        // The prepared file stays open, so a later record() can use it.
        return false;
    }
    state_->stopRequested = false;
    state_->recording = true;
    state_->thread = std::thread(
        [state = state_, input = std::move(input)]() mutable { state->run(std::move(input)); });
    return true;
}

void AudioRecorder::stop() {
    // The time goes in before the flag, because keepWaitAsSilence() reads it as soon as it sees
    // the flag.
    state_->stopRequestedAt = Clock::now().time_since_epoch().count();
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
        // Taking the peak and resetting it is one atomic step, so a sample arriving meanwhile
        // counts for the next reading. 16384 becomes 0.5, about -6 dB.
        state_->peak = static_cast<float>(state_->recentPeak.exchange(0)) / 32768.0f;
    }
}

float AudioRecorder::peakPowerForChannel(int channel) const {
    std::lock_guard lock(state_->mutex);
    // The logarithm of 0 is minus infinity, so a silent reading returns the floor directly.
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
