/*
 * Records voice into a temporary WAV file and encodes it to AMR at the requested path while
 * recording goes on. recordWithURL opens the encoder and starts a timer whose ticks encode new
 * frames and report length and peak power to the delegate; the finish handler encodes the rest and
 * hands over the file's details. Opening, encoding and closing all run on the serial metering
 * queue, while mutex_ guards the delegate and the current path.
 */
#include "messaging/voice/ZELAmrRecorder.h"

#include <cmath>

#include "messaging/voice/CVXAVAudioSession.h"
#include "platform/foundation/FilePaths.h"

using platform::dispatch::Queue;
using platform::media::AudioSession;

namespace {
constexpr auto kMeteringInterval = std::chrono::milliseconds(10);

// 150 frames give 150 * 20 / 1000.0 = 3 seconds; the floating divisor keeps fractions, such as
// 0.02 for one frame.
double framesToSeconds(int frames) {
    return frames * 20 / 1000.0;
}
}  // namespace

std::shared_ptr<ZELAmrRecorder> ZELAmrRecorder::create() {
    std::shared_ptr<ZELAmrRecorder> recorder(new ZELAmrRecorder());
    // Done here and not in the constructor, because weak_from_this() is empty until a shared_ptr
    // owns the object.
    recorder->p_setupAudioRecorder();
    return recorder;
}

ZELAmrRecorder::~ZELAmrRecorder() {
    if (timer_) {
        timer_->cancel();
    }
    // The platform recorder stops without calling back.
    audioRecorder_.reset();
}

void ZELAmrRecorder::p_setupAudioRecorder() {
    auto folder = platform::foundation::FilePaths::tmp() / "records";
    std::error_code error;
    platform::foundation::createPrivateDirectories(folder, error);
    tempRecordFileURL_ = folder / "rec.wav";
    meterQueue_ = Queue::createSerial("voice.recorder.metering");
    audioRecorder_ = std::make_unique<platform::media::AudioRecorder>(tempRecordFileURL_);
    audioRecorder_->setMeteringEnabled(true);
    std::weak_ptr<ZELAmrRecorder> weak = weak_from_this();
    audioRecorder_->setFinishedCallback([weak](bool successfully) {
        if (auto self = weak.lock()) {
            self->audioRecorderDidFinishRecording(successfully);
        }
    });
    audioRecorder_->setInterruptionCallback([weak] {
        if (auto self = weak.lock()) {
            self->audioRecorderBeginInterruption();
        }
    });
}

void ZELAmrRecorder::recordWithURL(const std::filesystem::path& url) {
    if (isRecording_.exchange(true)) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        currentRecordFileURL_ = url;
    }
    std::error_code error;
    // ZELAmrPlayer reuses a ".wav" beside the AMR file when it finds one, so a copy left from an
    // earlier recording at this path would be played in place of the new one.
    std::filesystem::remove(url.string() + ".wav", error);

    audioRecorder_->prepareToRecord();
    CVXAVAudioSession::getAVResource(AudioSession::Category::PlayAndRecord, 0);
    if (!audioRecorder_->record()) {
        isRecording_ = false;
        AudioSession::shared().setActive(false);
        return;
    }
    // Waiting here makes sure the encoder is open before the first tick is queued.
    meterQueue_->sync([&] {
        encoder_.open(tempRecordFileURL_.string(), url.string());
        metering_ = true;
    });

    std::weak_ptr<ZELAmrRecorder> weak = weak_from_this();
    auto tick = [weak] {
        if (auto self = weak.lock()) {
            self->p_meteringTick();
        }
    };
    timer_ = platform::dispatch::Timer::create(meterQueue_, kMeteringInterval, tick);
    meterQueue_->async(tick);
    timer_->start();
}

void ZELAmrRecorder::stop() {
    if (isRecording_) {
        audioRecorder_->stop();
    }
}

void ZELAmrRecorder::p_meteringTick() {
    // Runs on the metering queue.
    auto delegate = this->delegate().lock();
    // Without a delegate a tick encodes nothing, and the frames wait in the WAV file for the final
    // pass. metering_ turns away a tick that runs after that pass.
    if (!metering_ || !delegate) {
        return;
    }
    audioRecorder_->updateMeters();
    // Turns decibels into a linear level: 0 dB gives 1.0 and -20 dB gives 0.1.
    auto power = static_cast<float>(std::pow(10.0, 0.05 * audioRecorder_->peakPowerForChannel(0)));
    int frames = encoder_.encodeAvailable();
    delegate->recorderDidPickSpeakDuration(*this, framesToSeconds(frames));
    std::weak_ptr<ZELAmrRecorder> weak = weak_from_this();
    platform::dispatch::mainQueue()->async([weak, power] {
        auto self = weak.lock();
        auto delegate = self ? self->delegate().lock() : nullptr;
        if (delegate) {
            delegate->recorderDidPickSpeakPower(*self, power);
        }
    });
}

void ZELAmrRecorder::audioRecorderDidFinishRecording(bool /*successfully*/) {
    // The timer stops and a tick still converting is waited for, so the last
    // frames are written once, after every tick.
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    int frames = 0;
    meterQueue_->sync([&] {
        metering_ = false;
        // Picks up whole frames written since the last tick. The count is taken before close(),
        // which sets it back to 0.
        frames = encoder_.encodeAvailable();
        encoder_.close();
    });
    auto url = currentRecordFileURL();
    if (auto delegate = this->delegate().lock()) {
        auto info = std::make_shared<ZELAmrFileInfo>();
        info->setFileUrl(url);
        std::error_code error;
        auto size = std::filesystem::file_size(url, error);
        // On failure file_size returns the largest value of its type, so the error is checked and
        // 0 reported.
        info->setFileSize(error ? 0 : size);
        info->setDuration(framesToSeconds(frames));
        delegate->recorderDidRecordWithFile(*this, info);
    }
    // Cleared after the delegate returns, so recordWithURL called from inside
    // recorderDidRecordWithFile does nothing.
    isRecording_ = false;
    AudioSession::shared().setActive(false);
}

void ZELAmrRecorder::audioRecorderBeginInterruption() {
    audioRecorder_->stop();
}

std::weak_ptr<ZELAmrRecorderDelegate> ZELAmrRecorder::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void ZELAmrRecorder::setDelegate(std::weak_ptr<ZELAmrRecorderDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::filesystem::path ZELAmrRecorder::currentRecordFileURL() const {
    std::lock_guard lock(mutex_);
    return currentRecordFileURL_;
}
