// Speech: utterances in order with one finish each on the main queue, the
// rate and voice espeak-ng is given, and one real sentence synthesised.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/media/SpeechSynthesizer.h"
#include "tests/support/TestSupport.h"
#include "ui/chat/CVXTTS.h"

namespace {

using namespace platform::media;

// Takes a while over each utterance, as a voice would, and keeps what it spoke.
class SlowEngine : public SpeechEngine {
public:
    bool speak(const Utterance& u) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(mutex);
        spoken.push_back(u);
        return true;
    }
    std::mutex mutex;
    std::vector<Utterance> spoken;
};

struct Finished : CVXTTSDelegate {
    std::thread::id main = std::this_thread::get_id();  // the test drains the main queue
    std::atomic<int> count{0};
    std::atomic<bool> onMain{true};
    void ttsSpeekFinish() override {
        onMain = onMain && std::this_thread::get_id() == main;
        ++count;
    }
};

TEST(Speech, TwoTextsAreSpokenInTurnAndEachFinishesOnce) {
    auto engine = std::make_shared<SlowEngine>();
    CVXTTS reader(SpeechSynthesizer::create(engine));
    auto finished = std::make_shared<Finished>();
    reader.setDelegate(finished);
    reader.speekFromText("第一句");
    reader.speekFromText("第二句");
    ASSERT_TRUE(platform::dispatch::runMainQueueUntil([&] { return finished->count == 2; },
                                                      std::chrono::seconds(5)));
    platform::dispatch::runMainQueueUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(finished->count, 2);
    EXPECT_TRUE(finished->onMain);
    std::lock_guard lock(engine->mutex);
    ASSERT_EQ(engine->spoken.size(), 2u);
    EXPECT_EQ(engine->spoken[0].text, "第一句");
    EXPECT_EQ(engine->spoken[1].text, "第二句");
    EXPECT_EQ(engine->spoken[0].voice, "zh-CN");
    EXPECT_DOUBLE_EQ(engine->spoken[0].rateFactor, 0.3);
}

TEST(Speech, EspeakTakesMandarinAtAFloorOfItsMinimumRate) {
    EXPECT_EQ(EspeakEngine::voiceName("zh-CN"), "cmn");
    EXPECT_EQ(EspeakEngine::wordsPerMinute(1.0), 175);
    EXPECT_EQ(EspeakEngine::wordsPerMinute(0.3), 80);  // 52 is below what it speaks
    EXPECT_EQ(EspeakEngine::wordsPerMinute(0.6), 105);
}

TEST(Speech, ARealSentenceBecomesSound) {
    auto engine = EspeakEngine::shared();
    ASSERT_TRUE(engine);
    std::atomic<size_t> samples{0};
    engine->setSink([&](const short*, size_t n) { samples += n; });
    EXPECT_TRUE(engine->speak({"欢迎登船", "zh-CN", 0.3}));
    engine->setSink(nullptr);
    // Four syllables at the slowest rate: well over half a second of sound.
    EXPECT_GT(samples.load(), size_t(engine->sampleRate() / 2));
}

}  // namespace
