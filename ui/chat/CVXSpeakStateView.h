// The square overlay in the middle of the chat while the talk button is
// held: the microphone with a level meter while the recording will be sent,
// the cancel picture once the finger has slid off the button, and a hint
// line. Main queue only; the view it shows in is held weakly.
#pragma once

#include <array>
#include <memory>

#include "core/CVXFourCC.h"
#include "platform/uikit/UIKitNames.h"

inline constexpr CVXFourCC kCVXSpeakStateSend = CVXMakeFourCC("send");
inline constexpr CVXFourCC kCVXSpeakStateCancel = CVXMakeFourCC("canc");

class CVXSpeakStateView : public UIView {
public:
    static constexpr double kSide = 150;
    static constexpr size_t kLevels = 8;

    // Centred in the view as it is now; not yet shown.
    static std::shared_ptr<CVXSpeakStateView> initWithSuperView(
        const std::shared_ptr<UIView>& superView);
    explicit CVXSpeakStateView(const CGRect& frame);

    // The state "send", then into the view.
    void show();
    void hide();
    void setSpeakState(CVXFourCC state);
    CVXFourCC state() const { return currentState_; }
    // The recorder's level from 0 to 1 picks one of the eight meter pictures,
    // in the state "send" only. Levels outside (or not a number) are clamped.
    void setSpeakPower(float power);
    // Which meter picture shows: 0 ... 7, or -1 before the first level.
    int levelIndex() const { return levelIndex_; }

    UILabel& textLabel() const { return *textLabel_; }
    UIImageView& recordingImageView() const { return *recordingImageView_; }
    UIImageView& cancelImageView() const { return *cannelImageView_; }
    UIImageView& signalImageView() const { return *signalImageView_; }

private:
    std::weak_ptr<UIView> superView_;
    CVXFourCC currentState_ = 0;
    int levelIndex_ = -1;
    std::shared_ptr<UIImageView> recordingImageView_, cannelImageView_, signalImageView_;
    std::shared_ptr<UILabel> textLabel_;
    std::array<std::shared_ptr<UIImage>, kLevels> powerImageArray_;
};
