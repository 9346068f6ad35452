/*
 * Drives the AMR recorder with an audio backend fed from a WAV file or a generated tone. A
 * listener collects the finished files, power levels and durations the recorder reports, and the
 * tests run the main queue until a file arrives. The resulting AMR is then compared with a single
 * encode of the recorder's temporary WAV, so that encoding piece by piece during the recording
 * must give the same bytes.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "messaging/voice/VoiceConversion.h"
#include "messaging/voice/ZELAmrRecorder.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/media/SharedAudioBackend.h"
#include "tests/support/TempHome.h"
#include "tests/support/VoiceFiles.h"

using namespace testsupport;
using platform::dispatch::runMainQueueUntil;
using platform::media::FileAudioBackend;

namespace {

// Keeps what the recorder reports, in order of arrival. The callbacks append under the mutex, and
// fileCount takes it too, so a caller must not hold it when calling.
struct Listener : ZELAmrRecorderDelegate {
    void recorderDidRecordWithFile(ZELAmrRecorder&,
                                   const std::shared_ptr<ZELAmrFileInfo>& file) override {
        std::lock_guard lock(mutex);
        files.push_back(file);
    }
    void recorderDidPickSpeakPower(ZELAmrRecorder&, float power) override {
        std::lock_guard lock(mutex);
        powers.push_back(power);
    }
    void recorderDidPickSpeakDuration(ZELAmrRecorder&, double seconds) override {
        std::lock_guard lock(mutex);
        durations.push_back(seconds);
    }
    size_t fileCount() {
        std::lock_guard lock(mutex);
        return files.size();
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<ZELAmrFileInfo>> files;
    std::vector<float> powers;
    std::vector<double> durations;
};

class ZELAmrRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home_.root());
        backend_ = std::make_shared<FileAudioBackend>();
        platform::media::setSharedAudioBackend(backend_);
        recorder_ = ZELAmrRecorder::create();
        listener_ = std::make_shared<Listener>();
        recorder_->setDelegate(listener_);
    }
    void TearDown() override {
        // The recorder goes first, while the backend it was using is still the shared one.
        recorder_.reset();
        platform::media::setSharedAudioBackend(nullptr);
    }
    std::string path(const std::string& name) const { return (home_.root() / name).string(); }

    // Returns as soon as the list holds a file, so it has to be cleared before another recording
    // or the old entry comes back. Gives null on a timeout, which callers must check.
    std::shared_ptr<ZELAmrFileInfo> waitForFile() {
        EXPECT_TRUE(runMainQueueUntil([&] { return listener_->fileCount() > 0; }));
        std::lock_guard lock(listener_->mutex);
        return listener_->files.empty() ? nullptr : listener_->files.back();
    }

    // What one encode of the recorder's temporary WAV gives.
    std::string fullEncode() {
        // Zero is accepted, since a recording shorter than one frame encodes to none. The
        // temporary WAV must still be that of the recording under test, so this is called before
        // the next one starts.
        EXPECT_GE(
            amrEncodeWaveFile(recorder_->tempRecordFileURL().string(), path("full.amr"), 1, 16), 0);
        return readBytes(path("full.amr"));
    }

    ScopedTempHome home_;
    std::shared_ptr<FileAudioBackend> backend_;
    std::shared_ptr<ZELAmrRecorder> recorder_;
    std::shared_ptr<Listener> listener_;
};

TEST_F(ZELAmrRecorderTest, RecordingsReportTheirWholeFrames) {
    struct Case {
        size_t samples;
        double duration;
        uint64_t fileSize;
    };
    // The frames are samples / 160 rounded down, each 0.02 s and 32 bytes. 15920 samples are 99.5
    // frames: 99 count, giving 99 * 0.02 = 1.98 s and 6 + 99 * 32 = 3174 bytes. With 100 samples
    // only the magic is left.
    const Case cases[] = {
        {16159, 2.00, 3206},  // 100 frames, the last 159 samples dropped
        {15920, 1.98, 3174},  // 1.99 s: 99 whole frames
        {100, 0.0, 6},        // not one whole frame
    };
    backend_->setRealTime(false);
    for (const auto& c : cases) {
        listener_->files.clear();
        writeBytes(path("in.wav"), wavBytes(speechLike(c.samples)));
        backend_->setInputFile(path("in.wav"));
        // The same path is used for each case and the files get shorter, so bytes left from the
        // previous recording would show in the size.
        recorder_->recordWithURL(path("voice.amr"));
        auto info = waitForFile();
        ASSERT_TRUE(info) << c.samples;
        EXPECT_EQ(info->fileUrl(), path("voice.amr"));
        EXPECT_DOUBLE_EQ(info->duration(), c.duration) << c.samples;
        EXPECT_EQ(info->fileSize(), c.fileSize) << c.samples;
        EXPECT_EQ(readBytes(path("voice.amr")), fullEncode()) << c.samples;
        EXPECT_FALSE(recorder_->isRecording());
        EXPECT_FALSE(platform::media::AudioSession::shared().isActive());
    }
}

TEST_F(ZELAmrRecorderTest, LiveRecordingMetersAndKeepsTheFileWhole) {
    backend_->setInputTone(440, 0.5);
    // The player takes a decoded copy beside the AMR file in place of decoding, so an old one
    // would be played for the new recording.
    writeBytes(path("voice.amr.wav"), "a decoded copy of an older file");
    auto started = std::chrono::steady_clock::now();
    recorder_->recordWithURL(path("voice.amr"));
    ASSERT_TRUE(recorder_->isRecording());
    EXPECT_FALSE(std::filesystem::exists(path("voice.amr.wav"))) << "the old copy goes";
    EXPECT_TRUE(platform::media::AudioSession::shared().isActive());

    // A second request must neither create its file nor redirect the recording already running.
    recorder_->recordWithURL(path("other.amr"));
    EXPECT_FALSE(std::filesystem::exists(path("other.amr"))) << "ignored while recording";
    EXPECT_EQ(recorder_->currentRecordFileURL(), path("voice.amr"));

    // The condition is never true, so this records for the full 600 ms while the main queue keeps
    // running.
    runMainQueueUntil([] { return false; }, std::chrono::milliseconds(600));
    recorder_->stop();
    auto elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto info = waitForFile();
    ASSERT_TRUE(info);

    auto recordedSamples = samplesAfterHeader(readBytes(recorder_->tempRecordFileURL())).size();
    // Only whole frames count towards the duration, so it may fall behind the recorded samples by
    // less than 160 / 8000 = 0.02 s.
    EXPECT_NEAR(info->duration(), recordedSamples / 8000.0, 0.02) << "within one frame";
    EXPECT_NEAR(info->duration(), elapsed, 0.15);
    EXPECT_EQ(readBytes(path("voice.amr")), fullEncode()) << "ticks and the end wrote one file";
    // There are 50 frames a second: 0.6 s would be 30 frames and 6 + 960 = 966 bytes. The rounding
    // guards against a product that falls just below a whole number.
    EXPECT_EQ(info->fileSize(), 6 + 32 * static_cast<uint64_t>(std::lround(info->duration() * 50)));

    // Taken only now because waitForFile locks the same mutex, which cannot be locked twice by one
    // thread.
    std::lock_guard lock(listener_->mutex);
    // Ten reports in 600 ms means one at least every 60 ms or so on average.
    ASSERT_GE(listener_->durations.size(), 10u);
    EXPECT_TRUE(std::is_sorted(listener_->durations.begin(), listener_->durations.end()));
    // A reported duration must not run ahead of what the finished file holds.
    EXPECT_LE(listener_->durations.back(), info->duration());
    ASSERT_FALSE(listener_->powers.empty());
    // The tone's amplitude is 0.5, so the highest reading must be close to it: power is reported
    // on a linear scale from the peak.
    EXPECT_NEAR(*std::max_element(listener_->powers.begin(), listener_->powers.end()), 0.5, 0.01);
}

TEST_F(ZELAmrRecorderTest, InterruptionFinishesTheRecording) {
    backend_->setInputTone(300, 0.2);
    recorder_->recordWithURL(path("voice.amr"));
    runMainQueueUntil([] { return false; }, std::chrono::milliseconds(100));
    // No stop() follows: the interruption itself must end the recording and deliver the file with
    // the frames recorded so far.
    backend_->interrupt();
    auto info = waitForFile();
    ASSERT_TRUE(info);
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_EQ(readBytes(path("voice.amr")), fullEncode());

    // The recorder serves the next recording.
    listener_->files.clear();
    backend_->setRealTime(false);
    writeBytes(path("in.wav"), wavBytes(speechLike(1600)));
    backend_->setInputFile(path("in.wav"));
    recorder_->recordWithURL(path("next.amr"));
    info = waitForFile();
    ASSERT_TRUE(info);
    // 1600 samples are 10 frames of 0.02 s, so nothing of the interrupted recording is carried
    // over.
    EXPECT_DOUBLE_EQ(info->duration(), 0.2);
}

}  // namespace
