// The bar at the bottom of the chat in which the passenger writes: a text
// view that grows with its text (up to a quarter of the chat's height), a
// voice button that swaps the text for a hold-to-talk button, an emotion
// button and a more button that put the emotion keyboard or the more panel
// in the system keyboard's place. It records voice messages while the talk
// button is held (with the recording overlay), shows a pasted image for
// confirmation, and reports everything to send to its delegate, the chat
// screen; it sends nothing itself. Main queue only, except the recorder's
// duration reports; the delegate is held weakly.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CVXFourCC.h"
#include "messaging/voice/ZELAmrRecorder.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/chat/CVXMoreInputView.h"
#include "ui/chat/CVXResendImageView.h"
#include "ui/chat/CVXSpeakStateView.h"
#include "ui/keyboards/CVXEmotionSelectView.h"

inline constexpr CVXFourCC kCVXInputTypeText = CVXMakeFourCC("st01");
inline constexpr CVXFourCC kCVXInputTypeVoice = CVXMakeFourCC("st02");
inline constexpr CVXFourCC kCVXInputTypeEmotion = CVXMakeFourCC("st03");
inline constexpr CVXFourCC kCVXInputTypeMore = CVXMakeFourCC("st04");

class CVXMessageInputView;

// Every operation is optional: the bar calls one only when `answers` names
// it ("inputView:didChangedSize:original:", "inputView:didEndEditingTextView:",
// "inputView:didSendText:", "inputView:willSendAudioFile:",
// "inputView:didCancelSendAudioFile:", "inputView:didSendAudioFile:",
// "inputView:didSendImages:", "inputViewDidMakeCallToMoblile:",
// "inputViewDidMakeCallToTelPhone:").
class CVXMessageInputViewDelegate {
public:
    virtual ~CVXMessageInputViewDelegate() = default;
    virtual bool answers(std::string_view operation) const = 0;
    virtual void inputViewDidChangedSize(CVXMessageInputView&, CGSize /*size*/,
                                         CGSize /*original*/) {}
    virtual void inputViewDidEndEditingTextView(CVXMessageInputView&, UITextView&) {}
    virtual void inputViewDidSendText(CVXMessageInputView&, const std::string&) {}
    virtual void inputViewWillSendAudioFile(CVXMessageInputView&, const std::filesystem::path&) {}
    virtual void inputViewDidCancelSendAudioFile(CVXMessageInputView&,
                                                 const std::shared_ptr<ZELAmrFileInfo>&) {}
    virtual void inputViewDidSendAudioFile(CVXMessageInputView&,
                                           const std::shared_ptr<ZELAmrFileInfo>&) {}
    virtual void inputViewDidSendImages(CVXMessageInputView&,
                                        const std::vector<std::shared_ptr<UIImage>>&) {}
    virtual void inputViewDidMakeCallToMoblile(CVXMessageInputView&) {}
    virtual void inputViewDidMakeCallToTelPhone(CVXMessageInputView&) {}
};

// The recorder as the bar drives it (the voice recorder, or a stand-in in tests).
class CVXVoiceRecording {
public:
    virtual ~CVXVoiceRecording() = default;
    virtual void recordWithURL(const std::filesystem::path& url) = 0;
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
};

// The bar's text view: a paste while the general pasteboard holds an image
// inserts nothing and hands the image to the paste handler instead.
class CVXTextView : public UITextView {
public:
    explicit CVXTextView(const CGRect& frame);
    bool canPerformAction(const std::string& name, UIResponder* sender) const override;
    void setPasteImageHandler(std::function<void(std::shared_ptr<UIImage>)> handler) {
        pasteImage_ = std::move(handler);
    }

private:
    std::function<void(std::shared_ptr<UIImage>)> pasteImage_;
};

class CVXMessageInputView : public UIImageView,
                            public UITextViewDelegate,
                            public ZELAmrRecorderDelegate,
                            public CVXEmotionSelectViewDelegate,
                            public CVXMoreInputViewDelegate {
public:
    // The growth goes in 0.2 s; the recorder stops itself at 59 s; shorter
    // than 1 s is no message.
    static constexpr double kGrowthDuration = 0.2;
    static constexpr double kLongestRecording = 59;
    static constexpr double kShortestRecording = 1;

    // A bar with `frame` as its minimum frame (the width becomes the screen's).
    static std::shared_ptr<CVXMessageInputView> create(const CGRect& frame);
    explicit CVXMessageInputView(const CGRect& frame);
    ~CVXMessageInputView() override;

    void setDelegate(std::weak_ptr<CVXMessageInputViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<CVXMessageInputViewDelegate> delegate() const { return delegate_.lock(); }
    void setTargetType(CVXFourCC type) { targetType_ = type; }
    CVXFourCC targetType() const { return targetType_; }
    // Whether images may be sent (the application's permission): read by
    // setSubViews and by the more panel when it is made.
    void setAllowImage(bool allow) { allowImage_ = allow; }
    // Builds the buttons and the text view; mode "st01".
    void setSubViews();
    CVXFourCC inputType() const { return inputType_; }
    void setInputType(CVXFourCC type) { inputType_ = type; }

    // The text unchanged; the height follows only at the next change.
    void fillInputViewText(const std::string& text);
    std::string inputViewText() const;
    // In text mode, the keyboard comes up.
    void beginMessageInput();
    // Closes the keyboard or a panel; a panel's mode goes back to text.
    void endMessageInput();
    void stopRecord();

    // Where a new recording goes: the account's audio folder unless set.
    void setAudioPathProvider(
        std::function<std::optional<std::filesystem::path>(const std::string& name)> p) {
        audioPath_ = std::move(p);
    }
    // The recorder: the voice recorder unless set (before the first press).
    void setRecorder(std::shared_ptr<CVXVoiceRecording> recorder) {
        recorder_ = std::move(recorder);
    }

    // The button actions.
    void voiceButtonAction();
    void emotionButtonAction();
    void moreButtonAction();
    void speakTouchDown();
    void speakDragOutside();
    void speakDragInside();
    void speakTouchUp();

    // A pasted image: shown for confirmation in the bar's own window.
    void willPasteImage(const std::shared_ptr<UIImage>& image);

    // Text view.
    bool textViewShouldChangeTextInRange(UITextView&, NSRange, const std::string&) override;
    void textViewDidChange(UITextView&) override;
    void textViewDidChangeSelection(UITextView&) override;
    void textViewDidBeginEditing(UITextView&) override;
    void textViewDidEndEditing(UITextView&) override;

    // Recorder.
    void recorderDidRecordWithFile(ZELAmrRecorder&,
                                   const std::shared_ptr<ZELAmrFileInfo>& info) override;
    void recorderDidPickSpeakPower(ZELAmrRecorder&, float power) override;
    void recorderDidPickSpeakDuration(ZELAmrRecorder&, double seconds) override;
    // The same without a recorder object (the stand-in recorders of tests).
    void recordingDidFinish(const std::shared_ptr<ZELAmrFileInfo>& info);
    void recordingDidPickPower(float power);
    void recordingDidPickDuration(double seconds);

    // Emotion keyboard.
    bool answers(std::string_view operation) const override;
    void selectViewDidSelectEmotion(CVXEmotionSelectView&, const std::string& token) override;
    void selectViewDidPressDelete(CVXEmotionSelectView&) override;
    void selectViewDidPressSend(CVXEmotionSelectView&) override;

    // More panel.
    void moreViewDidSelectedImages(CVXMoreInputView&,
                                   const std::vector<std::shared_ptr<UIImage>>& images) override;
    void moreViewDidSelectedMakeCallToMoblie(CVXMoreInputView&) override;
    void moreViewDidSelectedMakeCallToTelPhone(CVXMoreInputView&) override;

    // The text after the delete key of the emotion keyboard: a whole token
    // when the text ends with one, else the last character.
    static std::string textAfterEmotionDelete(const std::string& text);

    CVXTextView& inputTextView() const { return *inputTextView_; }
    UIButton& voiceButton() const { return *voiceButton_; }
    UIButton& emotionButton() const { return *emotionButton_; }
    UIButton* moreButton() const { return moreButton_.get(); }
    UIButton& speakButton() const { return *speakButton_; }
    const std::shared_ptr<CVXEmotionSelectView>& emotionSelectView() const {
        return emotionSelectView_;
    }
    const std::shared_ptr<CVXMoreInputView>& moreInputView() const { return moreInputView_; }
    const std::shared_ptr<CVXSpeakStateView>& speakStateView() const { return speakStateView_; }
    const std::shared_ptr<UIWindow>& resendWindow() const { return resendWindow_; }
    const std::shared_ptr<CVXResendImageView>& resendView() const { return resendView_; }
    const CGRect& viewOriginalFrame() const { return viewOriginalFrame_; }

private:
    std::shared_ptr<CVXMessageInputView> p_self();
    void p_growToText();
    void p_resize(double height, bool animated);
    void p_sendCurrentText();
    void p_restoreTextMode();
    void p_setSpeakLook(CVXFourCC look);
    CVXEmotionSelectView& p_emotionView();
    CVXMoreInputView& p_moreView();
    CVXSpeakStateView& p_speakView();
    CVXVoiceRecording& p_recorder();

    std::weak_ptr<CVXMessageInputViewDelegate> delegate_;
    CVXFourCC inputType_ = 0;
    CVXFourCC targetType_ = 0;
    bool allowImage_ = true;
    CGRect viewOriginalFrame_;
    CGRect viewTextInputModeFrame_;
    std::shared_ptr<UIButton> voiceButton_, emotionButton_, moreButton_, speakButton_;
    std::shared_ptr<CVXTextView> inputTextView_;
    std::shared_ptr<CVXEmotionSelectView> emotionSelectView_;
    std::shared_ptr<CVXMoreInputView> moreInputView_;
    std::shared_ptr<CVXSpeakStateView> speakStateView_;
    std::shared_ptr<CVXVoiceRecording> recorder_;
    std::function<std::optional<std::filesystem::path>(const std::string&)> audioPath_;
    std::shared_ptr<UIWindow> resendWindow_;
    std::shared_ptr<CVXResendImageView> resendView_;
};
