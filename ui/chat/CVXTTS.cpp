/*
 * Queues each text with a fixed voice and rate on a synthesizer and passes its finish calls on to
 * a weakly held delegate.
 */
#include "ui/chat/CVXTTS.h"

CVXTTS& CVXTTS::sharedInstance() {
    static CVXTTS* reader = new CVXTTS(
        platform::media::SpeechSynthesizer::create(platform::media::EspeakEngine::shared()));
    return *reader;
}

CVXTTS::CVXTTS(std::shared_ptr<platform::media::SpeechSynthesizer> synthesizer)
    : synthesizer_(std::move(synthesizer)),
      delegate_(std::make_shared<std::weak_ptr<CVXTTSDelegate>>()) {
    // The handler shares the delegate's holder instead of capturing this, so it sees later
    // setDelegate calls and doesn't depend on the reader's lifetime.
    auto delegate = delegate_;
    synthesizer_->setOnFinish([delegate](const platform::media::Utterance&, bool) {
        // On the main queue, as is every change of the delegate.
        if (auto d = delegate->lock()) {
            d->ttsSpeekFinish();
        }
    });
}

void CVXTTS::setDelegate(std::weak_ptr<CVXTTSDelegate> delegate) {
    *delegate_ = std::move(delegate);
}

void CVXTTS::speekFromText(const std::string& text) {
    synthesizer_->speakUtterance({text, kVoice, kRateFactor});
}
