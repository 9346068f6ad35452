// Reads texts aloud in Mandarin Chinese, one after the other, and tells its
// delegate once as each has been spoken. One shared reader; speech runs on
// the synthesizer's own thread and the finishes arrive on the main queue.
#pragma once

#include <memory>
#include <string>

#include "platform/media/SpeechSynthesizer.h"

class CVXTTSDelegate {
public:
    virtual ~CVXTTSDelegate() = default;
    virtual void ttsSpeekFinish() = 0;
};

class CVXTTS {
public:
    static constexpr const char* kVoice = "zh-CN";
    static constexpr double kRateFactor = 0.3;

    static CVXTTS& sharedInstance();
    // A reader over the given synthesizer (tests).
    explicit CVXTTS(std::shared_ptr<platform::media::SpeechSynthesizer> synthesizer);

    void speekFromText(const std::string& text);
    void setDelegate(std::weak_ptr<CVXTTSDelegate> delegate);

private:
    std::shared_ptr<platform::media::SpeechSynthesizer> synthesizer_;
    std::shared_ptr<std::weak_ptr<CVXTTSDelegate>> delegate_;
};
