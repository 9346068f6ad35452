#include "platform/media/SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/log/Log.h"

namespace platform::media {

namespace {

// The library's synthesis callback has no context: the engine speaking now.
std::mutex gSinkMutex;
EspeakEngine::Sink gSink;

int synthCallback(short* samples, int count, espeak_EVENT*) {
    std::lock_guard lock(gSinkMutex);
    if (samples && count > 0 && gSink) {
        gSink(samples, size_t(count));
    }
    return 0;
}

}  // namespace

std::shared_ptr<EspeakEngine> EspeakEngine::shared() {
    static std::shared_ptr<EspeakEngine> engine = []() -> std::shared_ptr<EspeakEngine> {
        int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (rate <= 0) {
            log::error(log::Platform, "the speech library did not start");
            return nullptr;
        }
        espeak_SetSynthCallback(synthCallback);
        return std::make_shared<EspeakEngine>(rate);
    }();
    return engine;
}

int EspeakEngine::wordsPerMinute(double rateFactor) {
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
    sink_ = std::move(sink);
}

bool EspeakEngine::speak(const Utterance& utterance) {
    // The library is one per process: one utterance at a time, whoever asks.
    static std::mutex speaking;
    std::lock_guard turn(speaking);
    if (espeak_SetVoiceByName(voiceName(utterance.voice).c_str()) != EE_OK) {
        log::warn(log::Platform, "no speech voice for \"" + utterance.voice + "\"");
        return false;
    }
    espeak_SetParameter(espeakRATE, wordsPerMinute(utterance.rateFactor), 0);
    {
        std::lock_guard lock(gSinkMutex);
        gSink = sink_;
    }
    espeak_ERROR status = espeak_Synth(utterance.text.c_str(), utterance.text.size() + 1, 0,
                                       POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    bool ok = status == EE_OK && espeak_Synchronize() == EE_OK;
    {
        std::lock_guard lock(gSinkMutex);
        gSink = nullptr;
    }
    return ok;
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
    queue_->async([slot, finish = std::move(finish)]() mutable { *slot = std::move(finish); });
}

void SpeechSynthesizer::speakUtterance(Utterance utterance) {
    auto engine = engine_;
    auto slot = finish_;
    queue_->async([engine, slot, utterance = std::move(utterance)] {
        bool spoken = engine && engine->speak(utterance);
        Finish finish = *slot;
        if (finish) {
            dispatch::mainQueue()->async(
                [finish, utterance, spoken] { finish(utterance, spoken); });
        }
    });
}

}  // namespace platform::media
