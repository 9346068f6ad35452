// Speech: utterances are spoken one after the other on the synthesizer's own
// serial queue by an engine (espeak-ng, or a fake in tests), and each one
// gives exactly one finish, on the main queue, in the order handed over. The
// espeak-ng engine is process-wide (the library keeps global state); every
// call into it runs on the queue of the synthesizer that owns it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Queue.h"

namespace platform::media {

struct Utterance {
    std::string text;
    // A language tag ("zh-CN"); empty for the engine's default voice.
    std::string voice;
    // Times the engine's default speaking rate.
    double rateFactor = 1.0;
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Speaks one utterance to its end; false when the engine could not.
    virtual bool speak(const Utterance& utterance) = 0;
};

// espeak-ng: a language tag maps to its voice ("zh-CN" to Mandarin), the
// rate factor applies to its default words per minute, never below its
// minimum. Samples go to `sink` (16-bit mono at sampleRate()); null keeps
// them nowhere. Null when the library cannot start.
//
// The library lives in a module of its own (corvex_espeak), loaded by the
// first shared(): a run that never speaks does not map it or its voices.
class EspeakEngine : public SpeechEngine {
public:
    using Sink = std::function<void(const short* samples, size_t count)>;
    static std::shared_ptr<EspeakEngine> shared();
    // Whether the module is loaded: the first shared() loads it.
    static bool moduleLoaded();
    bool speak(const Utterance& utterance) override;
    void setSink(Sink sink);
    int sampleRate() const { return sampleRate_; }
    // The words per minute an utterance with this factor is spoken at.
    static int wordsPerMinute(double rateFactor);
    // The voice name for a language tag.
    static std::string voiceName(const std::string& language);

    explicit EspeakEngine(int sampleRate) : sampleRate_(sampleRate) {}

private:
    using Speak = bool (*)(const char*, int, const std::string*, const Sink*);
    int sampleRate_;
    Sink sink_;
    Speak speak_ = nullptr;
};

class SpeechSynthesizer : public std::enable_shared_from_this<SpeechSynthesizer> {
public:
    using Finish = std::function<void(const Utterance& utterance, bool spoken)>;
    static std::shared_ptr<SpeechSynthesizer> create(std::shared_ptr<SpeechEngine> engine);

    // Runs on the main queue once per utterance.
    void setOnFinish(Finish finish);
    // Queued behind any utterance still speaking; returns at once.
    void speakUtterance(Utterance utterance);

    explicit SpeechSynthesizer(std::shared_ptr<SpeechEngine> engine);

private:
    std::shared_ptr<SpeechEngine> engine_;
    dispatch::QueuePtr queue_;
    std::shared_ptr<Finish> finish_;
};

}  // namespace platform::media

// The module's entries, looked up by name after loading it. Start: the
// library's sample rate, 0 when it cannot start. Speak: one utterance in the
// named voice at `wordsPerMinute` to its end, its samples handed to `sink`
// (may be empty); false when it could not.
extern "C" int corvex_espeak_start();
extern "C" bool corvex_espeak_speak(const char* voice, int wordsPerMinute, const std::string* text,
                                    const platform::media::EspeakEngine::Sink* sink);
