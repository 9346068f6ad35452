// The module over espeak-ng (see SpeechSynthesizer.h): built on its own and
// loaded by the first EspeakEngine::shared().
#include <espeak-ng/speak_lib.h>

#include <mutex>

#include "platform/log/Log.h"
#include "platform/media/SpeechSynthesizer.h"

namespace {

// The library's synthesis callback has no context: the sink of the utterance
// speaking now.
std::mutex gSinkMutex;
const platform::media::EspeakEngine::Sink* gSink = nullptr;

int synthCallback(short* samples, int count, espeak_EVENT*) {
    std::lock_guard lock(gSinkMutex);
    if (samples && count > 0 && gSink && *gSink) {
        (*gSink)(samples, size_t(count));
    }
    return 0;
}

}  // namespace

int corvex_espeak_start() {
    int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate > 0) {
        espeak_SetSynthCallback(synthCallback);
    }
    return rate;
}

bool corvex_espeak_speak(const char* voice, int wordsPerMinute, const std::string* text,
                         const platform::media::EspeakEngine::Sink* sink) {
    namespace log = platform::log;
    // The library is one per process: one utterance at a time, whoever asks.
    static std::mutex speaking;
    std::lock_guard turn(speaking);
    if (espeak_SetVoiceByName(voice) != EE_OK) {
        log::warn(log::Platform, std::string("no speech voice \"") + voice + "\"");
        return false;
    }
    espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
    {
        std::lock_guard lock(gSinkMutex);
        gSink = sink;
    }
    espeak_ERROR status = espeak_Synth(text->c_str(), text->size() + 1, 0, POS_CHARACTER, 0,
                                       espeakCHARS_UTF8, nullptr, nullptr);
    bool ok = status == EE_OK && espeak_Synchronize() == EE_OK;
    {
        std::lock_guard lock(gSinkMutex);
        gSink = nullptr;
    }
    return ok;
}
