/*
 * Speaks text in the background and reports how each utterance went. The synthesizer puts
 * utterances on its serial queue, where the engine speaks them one by one, and then posts the
 * outcome to the main queue. The finish callback sits in a shared slot that is set and read on the
 * speech queue. The espeak engine is one object for the process; it finds two module entries by
 * name, turns language and rate factor into what the library takes, and passes its sink along.
 */
#include "platform/media/SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/LoadableModule.h"
#include "platform/log/Log.h"

namespace platform::media {

std::shared_ptr<EspeakEngine> EspeakEngine::shared() {
    // Runs once, even with several threads calling; a failed start is kept as null and not tried
    // again. The library is started once both entries are found.
    static std::shared_ptr<EspeakEngine> engine = []() -> std::shared_ptr<EspeakEngine> {
        auto start = foundation::moduleEntry<decltype(&corvex_espeak_start)>(
            CORVEX_ESPEAK_MODULE, "corvex_espeak_start", log::Platform, "speech");
        auto speak = foundation::moduleEntry<decltype(&corvex_espeak_speak)>(
            CORVEX_ESPEAK_MODULE, "corvex_espeak_speak", log::Platform, "speech");
        int rate = start && speak ? start() : 0;
        if (rate <= 0) {
            log::error(log::Platform, "the speech library did not start");
            return nullptr;
        }
        auto made = std::make_shared<EspeakEngine>(rate);
        made->speak_ = speak;
        return made;
    }();
    return engine;
}

bool EspeakEngine::moduleLoaded() {
    return foundation::moduleLoaded(CORVEX_ESPEAK_MODULE);
}

int EspeakEngine::wordsPerMinute(double rateFactor) {
    // With the normal rate of 175, a factor of 0.5 gives 87.5, floored to 87; 0.25 gives 43,
    // raised to the minimum of 80.
    double wpm = std::floor(espeakRATE_NORMAL * rateFactor);
    return std::clamp(int(wpm), espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

std::string EspeakEngine::voiceName(const std::string& language) {
    if (language == "zh-CN" || language == "zh") {
        return "cmn";
    }
    return language.empty() ? "en" : language;
}

void EspeakEngine::setSink(Sink sink) {
    // Takes effect with the next speak(), as a running one works on its own copy.
    sink_ = std::move(sink);
}

bool EspeakEngine::speak(const Utterance& utterance) {
    // The sink as it is now serves the whole utterance.
    const Sink sink = sink_;
    return speak_ && speak_(voiceName(utterance.voice).c_str(),
                            wordsPerMinute(utterance.rateFactor), &utterance.text, &sink);
}

std::shared_ptr<SpeechSynthesizer> SpeechSynthesizer::create(std::shared_ptr<SpeechEngine> engine) {
    return std::make_shared<SpeechSynthesizer>(std::move(engine));
}

SpeechSynthesizer::SpeechSynthesizer(std::shared_ptr<SpeechEngine> engine)
    : engine_(std::move(engine)),
      queue_(dispatch::Queue::createSerial("queue.media.speech")),
      finish_(std::make_shared<Finish>()) {}

void SpeechSynthesizer::setOnFinish(Finish finish) {
    // Read on the speech queue: set there too, so no utterance sees half a change.
    auto slot = finish_;
    // Utterances queued earlier still report to the previous callback.
    queue_->async([slot, finish = std::move(finish)]() mutable { *slot = std::move(finish); });
}

void SpeechSynthesizer::speakUtterance(Utterance utterance) {
    // The task holds the engine and the slot instead of the synthesizer, so it does not depend on
    // the synthesizer's lifetime.
    auto engine = engine_;
    auto slot = finish_;
    queue_->async([engine, slot, utterance = std::move(utterance)] {
        // Without an engine `spoken` is false, yet the finish is still posted.
        bool spoken = engine && engine->speak(utterance);
        Finish finish = *slot;
        if (finish) {
            dispatch::mainQueue()->async(
                [finish, utterance, spoken] { finish(utterance, spoken); });
        }
    });
}

}  // namespace platform::media
