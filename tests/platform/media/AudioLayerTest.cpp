/*
 * Runs the audio recorder, player and session against a file-backed audio backend, then against a
 * real sound server. The backend is installed as the shared one before a recorder or player is
 * made, so they reach it without being handed it. Outcomes arrive as callbacks through the main
 * queue, so a test must run that queue until the callback has been counted before it checks the
 * result. Sound here is 16-bit mono at 8000 samples a second, so a sample count divided by 8000
 * gives seconds. The written files are then compared sample for sample with the sound that went
 * in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/media/PulseAudioBackend.h"
#include "platform/media/SharedAudioBackend.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TempHome.h"
#include "tests/support/VoiceFiles.h"

using namespace platform::media;
using namespace testsupport;
using platform::dispatch::runMainQueueUntil;

namespace {

// Gives each test its own directory for sound files and a fresh file backend. The shared backend
// is process-wide state, so it is set before the test body and cleared after it, which also drops
// a sound server backend that a test has put in its place.
class AudioLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory has to exist before a test writes its input files there.
        std::filesystem::create_directories(home_.root());
        backend_ = std::make_shared<FileAudioBackend>();
        setSharedAudioBackend(backend_);
    }
    void TearDown() override { setSharedAudioBackend(nullptr); }
    std::filesystem::path path(const std::string& name) const { return home_.root() / name; }

    ScopedTempHome home_;
    std::shared_ptr<FileAudioBackend> backend_;
};

// Records the callbacks a recorder or player makes.
struct Heard {
    std::atomic<int> finished{0};
    std::atomic<bool> ok{false};
    std::atomic<int> interrupted{0};
    // Works for both the recorder and the player, since they take the same two callbacks. The
    // callbacks keep a bare pointer to this object, so none may run once it is gone. Call it
    // before record() or play(), so that an early outcome is not missed.
    template <class T>
    void listen(T& source) {
        source.setFinishedCallback([this](bool success) {
            // The result is stored before the count goes up: a test that waits for finished to
            // pass zero then reads the result belonging to that finish.
            ok = success;
            ++finished;
        });
        source.setInterruptionCallback([this] { ++interrupted; });
    }
};

// Builds a sine from phase zero at 8000 samples a second. At 2000 Hz and amplitude 1 the samples
// run 0, 32767, 0, -32767. An amplitude above 1 would leave the 16-bit range.
std::vector<int16_t> tone(double hertz, double amplitude, size_t count) {
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<int16_t>(std::lround(
            amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hertz * double(i) / 8000.0)));
    }
    return out;
}

TEST_F(AudioLayerTest, RecorderWritesWhatTheInputGivesAndFinishesWithIt) {
    auto speech = speechLike(1000);  // six chunks and a partial one
    writeBytes(path("in.wav"), wavBytes(speech));
    backend_->setInputFile(path("in.wav"));
    // The input is not held to the clock, so the test waits only for the work itself.
    backend_->setRealTime(false);

    AudioRecorder recorder(path("rec.wav"));
    Heard heard;
    heard.listen(recorder);
    ASSERT_TRUE(recorder.record());
    ASSERT_TRUE(runMainQueueUntil([&] { return heard.finished > 0; }));
    EXPECT_TRUE(heard.ok);
    EXPECT_FALSE(recorder.isRecording());
    // 1000 samples make 0.125 s, and the position still stands there after the recording has
    // ended.
    EXPECT_DOUBLE_EQ(recorder.currentTime(), 1000 / 8000.0);

    auto wav = readBytes(path("rec.wav"));
    // The data length in bytes: 1000 samples of two bytes each. Byte 44 is its place when the
    // format chunk holds 20 bytes (12 + 8 + 20 + 4).
    EXPECT_EQ(readLE32(wav, 44), 2000u);
    EXPECT_EQ(samplesAfterHeader(wav), speech);
    recorder.stop();
    // The condition never holds, so this runs the queue for the full 30 ms and gives a second
    // finish time to show up.
    runMainQueueUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(heard.finished, 1) << "a finished recording finishes once";
}

TEST_F(AudioLayerTest, RecorderMetersThePeakAndStopsOnRequest) {
    backend_->setInputTone(440, 0.5);
    AudioRecorder recorder(path("rec.wav"));
    recorder.setMeteringEnabled(true);
    Heard heard;
    heard.listen(recorder);
    ASSERT_TRUE(recorder.record());
    // The refused second call must leave the running recording alone; the sample comparison below
    // would show a restart or a gap.
    EXPECT_FALSE(recorder.record()) << "already recording";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.updateMeters();
    // Half of full scale is 20 * log10(0.5), about -6.02 dB. The recording is mono, so channel 1
    // reads the silent floor of -160.
    EXPECT_NEAR(recorder.peakPowerForChannel(0), 20 * std::log10(0.5), 0.1);
    EXPECT_FLOAT_EQ(recorder.peakPowerForChannel(1), -160);
    recorder.stop();
    ASSERT_TRUE(runMainQueueUntil([&] { return heard.finished > 0; }));
    EXPECT_TRUE(heard.ok);

    auto samples = samplesAfterHeader(readBytes(path("rec.wav")));
    EXPECT_NEAR(samples.size() / 8000.0, 0.2, 0.1) << "the input keeps to real time";
    // How many samples were caught depends on timing, so the expected tone is made to the same
    // length. A lost or repeated chunk would shift the phase and fail here.
    EXPECT_EQ(samples, tone(440, 0.5, samples.size()));
    EXPECT_EQ(readLE32(readBytes(path("rec.wav")), 44), samples.size() * 2);
}

// An interruption is not a finish: the recorder stops running but reports no outcome until stop()
// is called, and the samples taken before the interruption stay in the file.
TEST_F(AudioLayerTest, InterruptedRecordingPausesUntilStopped) {
    backend_->setInputTone(300, 0.3);
    AudioRecorder recorder(path("rec.wav"));
    Heard heard;
    heard.listen(recorder);
    ASSERT_TRUE(recorder.record());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    backend_->interrupt();
    ASSERT_TRUE(runMainQueueUntil([&] { return heard.interrupted > 0; }));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(heard.finished, 0);
    recorder.stop();
    ASSERT_TRUE(runMainQueueUntil([&] { return heard.finished > 0; }));
    EXPECT_GT(samplesAfterHeader(readBytes(path("rec.wav"))).size(), 0u);
}

TEST_F(AudioLayerTest, PlayerPlaysTheFileIntoTheOutput) {
    auto speech = speechLike(2400);
    // A header of a different shape from the 16-byte one used below. Any header byte taken for
    // sound, or any sample skipped, would break the exact comparison with the output.
    writeBytes(path("voice.wav"), wavBytes(speech, {20, std::string(6, '\0')}));
    backend_->setOutputFile(path("out.wav"));
    backend_->setRealTime(false);

    AudioPlayer player(path("voice.wav"));
    ASSERT_TRUE(player.isReadable());
    EXPECT_DOUBLE_EQ(player.duration(), 0.3);
    Heard heard;
    heard.listen(player);
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(runMainQueueUntil([&] { return heard.finished > 0; }));
    EXPECT_TRUE(heard.ok);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), 0) << "back at the start after the end";
    EXPECT_EQ(samplesAfterHeader(readBytes(path("out.wav"))), speech);

    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: no file at all
    };
    // Each of these must be refused by play() and still report a failed finish, so that a caller
    // waiting for the callback is not left waiting.
    const Case unplayable[] = {
        {"missing", std::nullopt},
        {"not a WAV", "hello, this is no sound"},
        {"stereo", wavBytes(speech, {16, "", 2})},
    };
    for (const auto& c : unplayable) {
        // Clears the file of the case before, so that a case without bytes really finds nothing.
        std::filesystem::remove(path("bad.wav"));
        if (c.bytes) {
            writeBytes(path("bad.wav"), *c.bytes);
        }
        AudioPlayer bad(path("bad.wav"));
        Heard badHeard;
        badHeard.listen(bad);
        EXPECT_FALSE(bad.isReadable()) << c.name;
        EXPECT_FALSE(bad.play()) << c.name;
        EXPECT_TRUE(runMainQueueUntil([&] { return badHeard.finished > 0; })) << c.name;
        EXPECT_FALSE(badHeard.ok) << c.name;
    }
}

TEST_F(AudioLayerTest, PausedPlayerKeepsItsPlaceAndInterruptionStopsIt) {
    // 8000 samples last one second, long enough for the player to be still under way at each pause
    // and check below.
    writeBytes(path("voice.wav"), wavBytes(speechLike(8000)));
    AudioPlayer player(path("voice.wav"));
    Heard heard;
    heard.listen(player);
    ASSERT_TRUE(player.play());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    player.pause();
    EXPECT_FALSE(player.isPlaying());
    double at = player.currentTime();
    // The bounds around the 150 ms of play are wide because a sleep may overrun on a busy machine.
    EXPECT_GT(at, 0.05);
    EXPECT_LT(at, 0.6);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Exact equality: a paused position must not creep with the clock.
    EXPECT_EQ(player.currentTime(), at);

    ASSERT_TRUE(player.play());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(player.currentTime(), at) << "goes on from where it paused";
    backend_->interrupt();
    ASSERT_TRUE(runMainQueueUntil([&] { return heard.interrupted > 0; }));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(heard.finished, 0);
}

// The session is shared and outlives the test, so the port override and the active state are put
// back at the end.
TEST_F(AudioLayerTest, SessionMapsTheLoudspeakerOntoTheDevicePorts) {
    auto& session = AudioSession::shared();
    session.setCategory(AudioSession::Category::Playback, AudioSession::DuckOthers);
    session.setActive(true);
    EXPECT_EQ(session.category(), AudioSession::Category::Playback);
    EXPECT_EQ(session.categoryOptions(), AudioSession::DuckOthers);
    EXPECT_TRUE(session.isActive());

    struct Case {
        const char* active;
        const char* route;
    };
    // The port list stays the same and only the active port changes. With no active port the route
    // falls back to the speaker.
    const Case routes[] = {
        {"analog-output-headphones", "Headphone"},
        {"headset-output", "HeadsetInOut"},
        {"analog-output-speaker", "Speaker"},
        {"", "Speaker"},
    };
    for (const auto& c : routes) {
        backend_->setOutputPorts(
            {"analog-output-headphones", "analog-output-speaker", "headset-output"}, c.active);
        EXPECT_EQ(session.routeName(), c.route) << c.active;
    }

    backend_->setOutputPorts({"analog-output-headphones", "analog-output-speaker"},
                             "analog-output-headphones");
    // The override moves the device's active port away from the headphones, and lifting it brings
    // back the port that was active before.
    session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker);
    EXPECT_EQ(backend_->activeOutputPort(), "analog-output-speaker");
    EXPECT_EQ(session.routeName(), "Speaker");
    session.overrideOutputAudioPort(AudioSession::PortOverride::None);
    EXPECT_EQ(backend_->activeOutputPort(), "analog-output-headphones");
    EXPECT_EQ(session.routeName(), "Headphone");

    // A device without ports keeps the override as state only.
    backend_->setOutputPorts({}, "");
    session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker);
    EXPECT_EQ(session.portOverride(), AudioSession::PortOverride::Speaker);
    EXPECT_EQ(session.routeName(), "Speaker");
    session.overrideOutputAudioPort(AudioSession::PortOverride::None);
    session.setActive(false);
}

// The desktop backend against a real sound server: what the player sends to
// the null sink comes back, sample for sample, from the sink's monitor.
TEST_F(AudioLayerTest, DesktopBackendPlaysIntoTheSoundServer) {
    std::string error;
    auto start = std::chrono::steady_clock::now();
    // A server that is not there fails at once, not when the wait runs out:
    // the limit is far above what a busy machine takes to start the client.
    EXPECT_FALSE(
        PulseAudioBackend::connect("unix:/nonexistent/native", std::chrono::seconds(60), error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(error.empty());

    SoundServer server;
    ASSERT_TRUE(server.start());
    auto pulse = PulseAudioBackend::connect(server.address(), std::chrono::seconds(5), error);
    ASSERT_TRUE(pulse) << error;
    setSharedAudioBackend(pulse);
    EXPECT_TRUE(pulse->outputPorts().empty()) << "a null sink has no ports";
    EXPECT_EQ(AudioSession::shared().routeName(), "Speaker");

    auto speech = speechLike(4000);
    writeBytes(path("voice.wav"), wavBytes(speech));
    AudioRecorder recorder(path("monitor.wav"));
    Heard recorded;
    recorded.listen(recorder);
    // Recording starts before playing, so the monitor is already being heard when the first sample
    // goes out.
    ASSERT_TRUE(recorder.record());
    AudioPlayer player(path("voice.wav"));
    Heard played;
    played.listen(player);
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(runMainQueueUntil([&] { return played.finished > 0; }));
    EXPECT_TRUE(played.ok);
    // The sound, sample for sample. On a busy machine the monitor lags behind
    // the player, and a late refill of the short playing buffer comes back as
    // silence the sink filled in: the comparison is of the sound itself, what
    // is not silence, waited for until all of it came back.
    auto sound = [](const std::vector<int16_t>& samples) {
        // Keeps order and values and drops zeros: 0, 5, 0, -3 becomes 5, -3. Both sides of the
        // comparison pass through it, so zeros within the speech itself do no harm.
        std::vector<int16_t> out;
        std::copy_if(samples.begin(), samples.end(), std::back_inserter(out),
                     [](int16_t s) { return s != 0; });
        return out;
    };
    const auto spoken = sound(speech);
    ASSERT_FALSE(spoken.empty());
    EXPECT_TRUE(runMainQueueUntil(
        [&] {
            // The file is read while the recorder is still writing it, so recorded samples must
            // reach the disk before stop().
            return sound(samplesAfterHeader(readBytes(path("monitor.wav")))).size() >=
                   spoken.size();
        },
        std::chrono::seconds(20)))
        << "the whole sound came back from the sink's monitor";
    recorder.stop();
    ASSERT_TRUE(runMainQueueUntil([&] { return recorded.finished > 0; }));
    EXPECT_EQ(sound(samplesAfterHeader(readBytes(path("monitor.wav")))), spoken);

    // A server that is gone interrupts the streams.
    ASSERT_TRUE(recorder.record());
    server.stop();
    EXPECT_TRUE(
        runMainQueueUntil([&] { return recorded.interrupted > 0; }, std::chrono::seconds(5)));
}

// The sound server of a desktop with no sound card: its default source, the
// fallback null sink's monitor, gives its first samples about two seconds
// after a recording opens it, dropping what came before. A recording still
// lasts as long as it ran, also when it is stopped before the first samples.
TEST_F(AudioLayerTest, ARecordingFromASourceThatStartsLateLastsAsLongAsItRan) {
    SoundServer server;
    ASSERT_TRUE(server.start(true));
    std::string error;
    auto pulse = PulseAudioBackend::connect(server.address(), std::chrono::seconds(5), error);
    ASSERT_TRUE(pulse) << error;
    setSharedAudioBackend(pulse);
    // One length beyond the source's late start and one short of it. Without filling in, the first
    // would come out about two seconds short and the second empty.
    for (double seconds : {3.0, 1.0}) {
        // The source must have gone back to sleep before each round; otherwise the second
        // recording would find it running and miss the late start.
        ASSERT_TRUE(waitUntil([&] { return server.suspended(); }, std::chrono::seconds(60)));
        AudioRecorder recorder(path("rec.wav"));
        Heard heard;
        heard.listen(recorder);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(recorder.record());
        std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
        // Measured rather than taken from the requested length, since the sleep may overrun, and
        // read before stop() so that the time stopping takes is not counted.
        const double ran =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        recorder.stop();
        ASSERT_TRUE(runMainQueueUntil([&] { return heard.finished > 0; }));
        EXPECT_TRUE(heard.ok);
        // A 3 s run should give about 24000 samples; the tolerance of 0.25 s allows 2000 either
        // way.
        const double recorded = samplesAfterHeader(readBytes(path("rec.wav"))).size() / 8000.0;
        // (On a busy machine the stream may open a little after record().)
        EXPECT_NEAR(recorded, ran, 0.25) << "held " << seconds << " s";
    }
}

}  // namespace
