/*
 * Drives the shared AMR player against an audio backend that writes what it plays to a file.
 * Notification observers turn the player's start and stop announcements into short strings such as
 * "Play:A", and the tests compare that list to check the order of events. They run the main queue
 * while waiting for playback to end. Ending naturally, being stopped, being interrupted and having
 * a bad file each leave a different mix of notices, block calls and current identifier.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "messaging/voice/VoiceConversion.h"
#include "messaging/voice/ZELAmrPlayer.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/media/SharedAudioBackend.h"
#include "tests/support/TempHome.h"
#include "tests/support/VoiceFiles.h"

using namespace testsupport;
using platform::dispatch::runMainQueueUntil;
using platform::foundation::NotificationCenter;
using platform::media::FileAudioBackend;
using Notices = std::vector<std::string>;

namespace {

class ZELAmrPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home_.root());
        backend_ = std::make_shared<FileAudioBackend>();
        backend_->setOutputFile(home_.root() / "out.wav");
        platform::media::setSharedAudioBackend(backend_);
        // The player is one shared instance that outlives a test. Stopping it here, before the
        // observers are added, keeps a leftover playback out of this test's notices.
        player_->stop();
        for (const char* name : {"CVXChatRecordPlay", "CVXChatRecordStop"}) {
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::foundation::Notification& n) {
                    std::lock_guard lock(mutex_);
                    // "CVXChatRecord" is 13 characters long, so the cut leaves "Play" or "Stop",
                    // and identifier A gives "Play:A".
                    notices_.push_back(n.name.substr(13) + ":" + n.userInfo["audioID"].toString());
                }));
        }
        // 2400 samples make 15 frames, or 0.3 s; the 8000 of b make 50 frames, a full second, long
        // enough to be cut off while playing.
        writeBytes(path("a.wav"), wavBytes(speechLike(2400, 1)));
        amrEncodeWaveFile(path("a.wav"), path("a.amr"), 1, 16);
        writeBytes(path("b.wav"), wavBytes(speechLike(8000, 2)));
        amrEncodeWaveFile(path("b.wav"), path("b.amr"), 1, 16);
    }
    void TearDown() override {
        // Stops while the observers are still registered; they capture this fixture, so they must
        // be removed before it is destroyed.
        player_->stop();
        for (auto token : tokens_) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
        platform::media::setSharedAudioBackend(nullptr);
    }
    std::string path(const std::string& name) const { return (home_.root() / name).string(); }
    // Returns a copy made under the lock, so callers can compare it while further notices arrive.
    Notices notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    // The count is the total since the list was last cleared, not the number of new notices. Gives
    // false if it is not reached within 5 seconds.
    bool waitForNotices(size_t count) {
        return runMainQueueUntil([&] { return notices().size() >= count; },
                                 std::chrono::seconds(5));
    }
    // Runs the main queue a while so that anything late would arrive.
    static void settle() {
        runMainQueueUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    ScopedTempHome home_;
    std::shared_ptr<FileAudioBackend> backend_;
    std::shared_ptr<ZELAmrPlayer> player_ = ZELAmrPlayer::sharedInstance();
    std::vector<NotificationCenter::Token> tokens_;
    std::mutex mutex_;
    Notices notices_;
};

TEST_F(ZELAmrPlayerTest, PlayingToTheEndAnnouncesStartAndStop) {
    backend_->setRealTime(false);
    for (bool withBlock : {true, false}) {
        SCOPED_TRACE(withBlock ? "with a finished block" : "without one");
        {
            std::lock_guard lock(mutex_);
            // Each pass waits for two notices; those of the first pass would satisfy the second at
            // once.
            notices_.clear();
        }
        int called = 0;
        std::function<void()> block;
        if (withBlock) {
            block = [&called] { ++called; };
        }
        player_->playWithURL(path("a.amr"), "A", block);
        ASSERT_TRUE(waitForNotices(2));
        // Gives a second stop notice or a second call of the block time to show up before the
        // exact counts are checked.
        settle();
        EXPECT_EQ(notices(), (Notices{"Play:A", "Stop:A"}));
        EXPECT_EQ(called, withBlock ? 1 : 0);
        // A natural end keeps the identifier, whereas stop() clears it, as the next test shows.
        EXPECT_EQ(player_->currentIdentifier(), "A");
        EXPECT_FALSE(platform::media::AudioSession::shared().isActive());
        auto decoded = readBytes(path("a.amr.wav"));
        ASSERT_EQ(decoded.size(), 48u + 15 * 320);
        // The backend's output must match the decoded copy sample for sample: 15 * 320 bytes, none
        // lost at the end.
        EXPECT_EQ(samplesAfterHeader(readBytes(path("out.wav"))), samplesAfterHeader(decoded));
    }
}

TEST_F(ZELAmrPlayerTest, AskingForAnotherMessageStopsThePlayingOneFirst) {
    // Real-time pacing is left on here, so that B is still playing when A is asked for.
    player_->playWithURL(path("b.amr"), "B", nullptr);
    ASSERT_TRUE(waitForNotices(1));
    player_->playWithURL(path("a.amr"), "A", nullptr);
    // Checked without running the main queue: the stop is announced before playWithURL returns.
    // This first request for A only ends B; it takes a second one to play A.
    EXPECT_EQ(notices(), (Notices{"Play:B", "Stop:B"}));
    EXPECT_EQ(player_->currentIdentifier(), "B") << "A is not started";

    player_->playWithURL(path("a.amr"), "A", nullptr);
    EXPECT_EQ(notices(), (Notices{"Play:B", "Stop:B", "Play:A"}));
    EXPECT_EQ(player_->currentIdentifier(), "A");
    player_->stop();
    EXPECT_EQ(notices(), (Notices{"Play:B", "Stop:B", "Play:A", "Stop:A"}));
    EXPECT_EQ(player_->currentIdentifier(), std::nullopt);
    settle();
    EXPECT_EQ(notices().size(), 4u) << "a stopped message does not end again";

    // With no identifier, nothing is announced.
    player_->animatePlay();
    player_->animateStop();
    backend_->setRealTime(false);
    player_->playWithURL(path("a.amr"));
    settle();
    EXPECT_EQ(notices().size(), 4u);
}

TEST_F(ZELAmrPlayerTest, AFileIsDecodedOnceAndABadOneStillEnds) {
    backend_->setRealTime(false);
    player_->playWithURL(path("a.amr"), "A", nullptr);
    ASSERT_TRUE(waitForNotices(2));
    auto decoded = readBytes(path("a.amr.wav"));
    // With the AMR file gone, the second playback can only come from the decoded copy beside it.
    std::filesystem::remove(path("a.amr"));
    player_->playWithURL(path("a.amr"), "A", nullptr);
    ASSERT_TRUE(waitForNotices(4));
    EXPECT_EQ(readBytes(path("a.amr.wav")), decoded);
    EXPECT_EQ(samplesAfterHeader(readBytes(path("out.wav"))), samplesAfterHeader(decoded));

    writeBytes(path("bad.amr"), "not a voice message");
    int called = 0;
    player_->playWithURL(path("bad.amr"), "X", [&called] { ++called; });
    // Two more than the four so far: a file that cannot be decoded is still announced as started
    // and stopped, so a listener waiting for the stop is not left hanging.
    ASSERT_TRUE(waitForNotices(6));
    EXPECT_EQ(notices(), (Notices{"Play:A", "Stop:A", "Play:A", "Stop:A", "Play:X", "Stop:X"}));
    EXPECT_FALSE(std::filesystem::exists(path("bad.amr.wav")));
    for (const auto& entry : std::filesystem::directory_iterator(home_.root())) {
        // Looks for names with something after ".wav", which a finished copy such as a.amr.wav
        // does not have.
        EXPECT_EQ(entry.path().filename().string().find(".wav."), std::string::npos)
            << "a partial decode left behind: " << entry.path();
    }
    EXPECT_EQ(called, 1);
}

TEST_F(ZELAmrPlayerTest, InterruptionStopsWithoutTheBlock) {
    int called = 0;
    player_->playWithURL(path("b.amr"), "B", [&called] { ++called; });
    ASSERT_TRUE(waitForNotices(1));
    // Lets about 50 ms of the one-second message play, so the interruption falls in the middle.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    backend_->interrupt();
    ASSERT_TRUE(waitForNotices(2));
    settle();
    EXPECT_EQ(notices(), (Notices{"Play:B", "Stop:B"}));
    // The block belongs to a natural or failed end; an interruption announces the stop but does
    // not call it.
    EXPECT_EQ(called, 0);
    EXPECT_FALSE(platform::media::AudioSession::shared().isActive());
}

}  // namespace
