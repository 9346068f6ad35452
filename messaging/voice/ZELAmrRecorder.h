#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "messaging/voice/VoiceConversion.h"
#include "messaging/voice/ZELAmrFileInfo.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/media/AudioRecorder.h"

class ZELAmrRecorder;

// What a recorder tells its delegate; every method has an empty default.
// The duration comes on the metering queue, the rest on the main queue.
class ZELAmrRecorderDelegate {
public:
    virtual ~ZELAmrRecorderDelegate() = default;
    virtual void recorderDidRecordWithFile(ZELAmrRecorder&,
                                           const std::shared_ptr<ZELAmrFileInfo>&) {}
    // A linear level from 0 to 1.
    virtual void recorderDidPickSpeakPower(ZELAmrRecorder&, float) {}
    // Seconds in whole 20 ms frames.
    virtual void recorderDidPickSpeakDuration(ZELAmrRecorder&, double) {}
};

// Records a voice message: into the temporary WAV file tmp/records/rec.wav,
// and from there into the AMR file asked for, which always holds the
// recording up to its last whole frame. One recorder serves many recordings,
// one at a time.
class ZELAmrRecorder : public std::enable_shared_from_this<ZELAmrRecorder> {
public:
    static std::shared_ptr<ZELAmrRecorder> create();
    ~ZELAmrRecorder();

    // Starts recording into `url` (an AMR file); ignored while recording.
    void recordWithURL(const std::filesystem::path& url);
    // Ends the recording; the delegate hears of the file once it is written.
    void stop();
    bool isRecording() const { return isRecording_; }

    std::weak_ptr<ZELAmrRecorderDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ZELAmrRecorderDelegate> delegate);

    const std::filesystem::path& tempRecordFileURL() const { return tempRecordFileURL_; }
    std::filesystem::path currentRecordFileURL() const;

private:
    ZELAmrRecorder() = default;
    void p_setupAudioRecorder();
    void p_meteringTick();
    void audioRecorderDidFinishRecording(bool successfully);
    void audioRecorderBeginInterruption();

    std::unique_ptr<platform::media::AudioRecorder> audioRecorder_;
    std::filesystem::path tempRecordFileURL_;
    mutable std::mutex mutex_;
    std::filesystem::path currentRecordFileURL_;
    std::weak_ptr<ZELAmrRecorderDelegate> delegate_;
    std::atomic<bool> isRecording_{false};
    std::shared_ptr<platform::dispatch::Timer> timer_;

    // The metering queue owns the encoder: one tick at a time, and the final
    // conversion runs there too, after the last tick.
    platform::dispatch::QueuePtr meterQueue_;
    AmrGrowingFileEncoder encoder_;
    bool metering_ = false;
};
