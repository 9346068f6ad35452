/*
 * Runs the chat's input bar, which is in one of four modes held in inputType_: text, voice,
 * emotion or more. The three buttons switch modes by swapping the text view with the speak button
 * and by showing or hiding panels that are made on first use. Text changes pass through
 * p_growToText to p_resize, which reports new sizes to the delegate; recordings come back through
 * the recorder's reports and are sent or cancelled there. The bar must be owned by a shared
 * pointer, and setSubViews must run before the buttons and text callbacks are used.
 */
#include "ui/chat/CVXMessageInputView.h"

#include <algorithm>
#include <cmath>

#include "core/CVXGuid.h"
#include "core/CVXInteractionTarget.h"
#include "core/CorvexManager.h"
#include "messaging/voice/CVXAVAudioSession.h"
#include "messaging/voice/ZELAmrPlayer.h"
#include "modules/CVXFileManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Utf16.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/Screen.h"

using platform::uikit::ControlStateNormal;
using platform::uikit::ControlStateSelected;

namespace {

UIColor rgb(double r, double g, double b) {
    return UIColor::rgba(r / 255, g / 255, b / 255);
}

// The voice recorder behind the bar's recording interface.
class AmrRecording : public CVXVoiceRecording {
public:
    // The recorder gets the delegate as a weak pointer, so the bar can own the recorder without a
    // cycle.
    explicit AmrRecording(std::weak_ptr<ZELAmrRecorderDelegate> delegate)
        : recorder_(ZELAmrRecorder::create()) {
        recorder_->setDelegate(std::move(delegate));
    }
    // Cuts the link explicitly, so that a recorder kept alive elsewhere no longer reports to the
    // delegate.
    ~AmrRecording() override { recorder_->setDelegate({}); }
    void recordWithURL(const std::filesystem::path& url) override { recorder_->recordWithURL(url); }
    void stop() override { recorder_->stop(); }
    bool isRecording() const override { return recorder_->isRecording(); }

private:
    std::shared_ptr<ZELAmrRecorder> recorder_;
};

}  // namespace

// ---- The text view ----

CVXTextView::CVXTextView(const CGRect& frame) : UITextView(frame) {
    auto platformPaste = [this](UIResponder*) {
        if (auto text = platform::uikit::Pasteboard::generalPasteboard().string()) {
            insertText(*text);
        }
    };
    // An image on the pasteboard wins over text: it goes to the handler and the text beside it is
    // not inserted. Without a handler an image paste does nothing.
    defineAction("paste:", [this, platformPaste](UIResponder* sender) {
        if (auto image = platform::uikit::Pasteboard::generalPasteboard().image()) {
            if (pasteImage_) {
                pasteImage_(image);
            }
            return;
        }
        platformPaste(sender);
    });
}

// Widens the base class's answer for paste, so that it is also offered when the pasteboard holds
// only an image. Other actions keep the base answer.
bool CVXTextView::canPerformAction(const std::string& name, UIResponder* sender) const {
    if (name == "paste:") {
        const auto& board = platform::uikit::Pasteboard::generalPasteboard();
        auto text = board.string();
        return UITextView::canPerformAction(name, sender) || board.image() != nullptr ||
               (text && !text->empty());
    }
    return UITextView::canPerformAction(name, sender);
}

// ---- Set-up ----

std::shared_ptr<CVXMessageInputView> CVXMessageInputView::create(const CGRect& frame) {
    return std::make_shared<CVXMessageInputView>(frame);
}

// The given width is replaced by the screen's. The original frame kept here gives the least height
// that p_growToText allows and the height the bar takes in voice mode. Subviews are left to
// setSubViews, since p_self needs a shared owner that a constructor does not have yet.
CVXMessageInputView::CVXMessageInputView(const CGRect& frame) : UIImageView(frame) {
    CGRect original = frame;
    original.size.width = UIScreen::mainScreen().bounds().size.width;
    viewOriginalFrame_ = original;
    viewTextInputModeFrame_ = original;
    setFrame(original);
    setUserInteractionEnabled(true);
}

CVXMessageInputView::~CVXMessageInputView() {
    // The recorder first: no report may reach a bar that is going.
    recorder_.reset();
    // The panels are made with the bar's superview as their parent, so they do not leave the
    // screen together with the bar and are taken out here. Those never made are null and skipped.
    for (auto* panel : {static_cast<UIView*>(emotionSelectView_.get()),
                        static_cast<UIView*>(moreInputView_.get()),
                        static_cast<UIView*>(speakStateView_.get())}) {
        if (panel) {
            panel->removeFromSuperview();
        }
    }
    if (resendWindow_) {
        resendWindow_->setHidden(true);
    }
}

// Throws std::bad_weak_ptr when no shared pointer owns the bar, so it must not be called from the
// constructor or the destructor.
std::shared_ptr<CVXMessageInputView> CVXMessageInputView::p_self() {
    return std::static_pointer_cast<CVXMessageInputView>(shared_from_this());
}

// Builds the controls from the current bounds. The target type and the image permission must be
// set beforehand, because they decide here whether there is a more button at all.
void CVXMessageInputView::setSubViews() {
    const double W = bounds().size.width, H = bounds().size.height;
    std::weak_ptr<CVXMessageInputView> weak = p_self();
    // Ties a button event to a member function. The handler holds the bar weakly: the bar owns its
    // buttons, so a strong capture would form a cycle and the bar would never be destroyed.
    auto on = [weak](void (CVXMessageInputView::*action)(), uint32_t events, UIButton& button) {
        button.addHandler(
            [weak, action](UIControl&, uint32_t) {
                if (auto self = weak.lock()) {
                    ((*self).*action)();
                }
            },
            events);
    };
    // Set before p_setSpeakLook runs at the end, which copies this colour to the idle speak
    // button.
    setBackgroundColor(rgb(245, 245, 245));
    auto line = UIView::create({0, 0, W, 0.5});
    line->setBackgroundColor(rgb(200, 200, 200));
    line->setAutoresizingMask(platform::uikit::FlexibleWidth);
    addSubview(line);

    auto imageButton = [&](CGRect frame, const char* image, uint32_t mask) {
        auto b = UIButton::buttonWithType(UIButtonType::Custom);
        b->setFrame(frame);
        b->setImage(UIImage::named(image), ControlStateNormal);
        b->setImage(UIImage::named("message_session_keyboard"), ControlStateSelected);
        b->setAutoresizingMask(mask);
        addSubview(b);
        return b;
    };
    voiceButton_ =
        imageButton({8, 8, 29, 29}, "message_session_voice", platform::uikit::FlexibleLeftMargin);
    on(&CVXMessageInputView::voiceButtonAction, platform::uikit::ControlEventTouchUpInside,
       *voiceButton_);
    // Only a group that does not allow images goes without the more button. moreButton_ then stays
    // null, which is why the other methods test it before use.
    const bool withMore = !(targetType_ == kCVXTargetTypeGroup && !allowImage_);
    if (withMore) {
        moreButton_ = imageButton({W - 37, 8, 29, 29}, "message_session_more",
                                  platform::uikit::FlexibleRightMargin);
        on(&CVXMessageInputView::moreButtonAction, platform::uikit::ControlEventTouchUpInside,
           *moreButton_);
    }
    // Takes the rightmost place when there is no more button. For a width of 320 it stands at x =
    // 246 beside the more button, or at 283 without it.
    emotionButton_ =
        imageButton({withMore ? W - 74 : W - 37, 8, 29, 29}, "message_session_expression",
                    platform::uikit::FlexibleRightMargin);
    on(&CVXMessageInputView::emotionButtonAction, platform::uikit::ControlEventTouchUpInside,
       *emotionButton_);

    // The width follows from the emotion button, so that button must exist first. With the button
    // at 246 the text view is 189 wide and runs from 47 to 236, leaving a gap of 10.
    inputTextView_ =
        std::make_shared<CVXTextView>(CGRect{47, 8, emotionButton_->frame().origin.x - 57, H - 16});
    inputTextView_->layer().setBorderWidth(0.5);
    inputTextView_->layer().setBorderColor(rgb(221, 221, 221));
    inputTextView_->layer().setCornerRadius(14);
    inputTextView_->setTextAlignment(NSTextAlignment::Left);
    inputTextView_->setFont(UIFont::systemFontOfSize(14));
    inputTextView_->setReturnKeyType(UIReturnKeyType::Send);
    inputTextView_->setEnablesReturnKeyAutomatically(true);
    inputTextView_->setAutoresizingMask(platform::uikit::FlexibleWidth |
                                        platform::uikit::FlexibleHeight);
    inputTextView_->setDelegate(std::static_pointer_cast<UITextViewDelegate>(p_self()));
    // Weak for the same reason as the button handlers: the bar owns the text view that keeps this
    // handler.
    inputTextView_->setPasteImageHandler([weak](std::shared_ptr<UIImage> image) {
        if (auto self = weak.lock()) {
            self->willPasteImage(image);
        }
    });
    addSubview(inputTextView_);

    // Built here but not added to the bar; voiceButtonAction puts it in the text view's place.
    speakButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    speakButton_->setFrame({47, 8, W - 132.5, H - 16});
    speakButton_->layer().setBorderWidth(0.5);
    speakButton_->layer().setBorderColor(rgb(221, 221, 221));
    speakButton_->layer().setCornerRadius(14);
    speakButton_->titleLabel().setFont(UIFont::boldSystemFontOfSize(14));
    speakButton_->setTitleColor(rgb(120, 120, 120), ControlStateNormal);
    speakButton_->setAutoresizingMask(platform::uikit::FlexibleWidth);
    on(&CVXMessageInputView::speakTouchDown, platform::uikit::ControlEventTouchDown, *speakButton_);
    on(&CVXMessageInputView::speakDragOutside, platform::uikit::ControlEventTouchDragOutside,
       *speakButton_);
    on(&CVXMessageInputView::speakDragInside, platform::uikit::ControlEventTouchDragInside,
       *speakButton_);
    // A release outside the button must end the recording too, so both release events lead to the
    // same method. Whether the recording is sent or cancelled is decided later from the speak
    // view's state.
    on(&CVXMessageInputView::speakTouchUp,
       platform::uikit::ControlEventTouchUpInside | platform::uikit::ControlEventTouchUpOutside,
       *speakButton_);
    p_setSpeakLook(kCVXInputTypeText);
    inputType_ = kCVXInputTypeText;
}

// Changes only the speak button's title and colour, not inputType_. Any value other than voice
// gives the idle look.
void CVXMessageInputView::p_setSpeakLook(CVXFourCC look) {
    if (look == kCVXInputTypeVoice) {
        speakButton_->setTitle(platform::foundation::localizedString("STR_RELEASE_END"),
                               ControlStateNormal);
        speakButton_->setBackgroundColor(rgb(203, 203, 203));
    } else {
        speakButton_->setTitle(platform::foundation::localizedString("STR_HOLD_SPEAK"),
                               ControlStateNormal);
        speakButton_->setBackgroundColor(backgroundColor());
    }
}

// Made on first use, with the superview the bar has at that moment as its parent, so the bar
// should already stand in its parent by then. The more panel and the speak view follow the same
// rule.
CVXEmotionSelectView& CVXMessageInputView::p_emotionView() {
    if (!emotionSelectView_) {
        auto parent = superview() ? superview()->ptr() : nullptr;
        emotionSelectView_ = CVXEmotionSelectView::initWithSuperView(parent);
        emotionSelectView_->setDelegate(
            std::static_pointer_cast<CVXEmotionSelectViewDelegate>(p_self()));
    }
    return *emotionSelectView_;
}

CVXMoreInputView& CVXMessageInputView::p_moreView() {
    if (!moreInputView_) {
        auto parent = superview() ? superview()->ptr() : nullptr;
        moreInputView_ = CVXMoreInputView::initWithSuperView(parent);
        moreInputView_->setDelegate(std::static_pointer_cast<CVXMoreInputViewDelegate>(p_self()));
        // Applied once, when the panel is made, from the values the bar holds then.
        moreInputView_->configureForTargetType(targetType_, allowImage_);
    }
    return *moreInputView_;
}

CVXSpeakStateView& CVXMessageInputView::p_speakView() {
    if (!speakStateView_) {
        auto parent = superview() ? superview()->ptr() : nullptr;
        speakStateView_ = CVXSpeakStateView::initWithSuperView(parent);
    }
    return *speakStateView_;
}

CVXVoiceRecording& CVXMessageInputView::p_recorder() {
    if (!recorder_) {
        recorder_ = std::make_shared<AmrRecording>(
            std::static_pointer_cast<ZELAmrRecorderDelegate>(p_self()));
    }
    return *recorder_;
}

// ---- Text ----

void CVXMessageInputView::fillInputViewText(const std::string& text) {
    if (inputTextView_) {
        inputTextView_->setText(text);
    }
}

std::string CVXMessageInputView::inputViewText() const {
    return inputTextView_ ? inputTextView_->text() : std::string();
}

// Brings up the keyboard only in text mode; in the other modes the call does nothing.
void CVXMessageInputView::beginMessageInput() {
    if (inputType_ == kCVXInputTypeText && inputTextView_) {
        inputTextView_->becomeFirstResponder();
    }
}

// Closes whatever is open below the bar. From an emotion or more panel the bar also falls back to
// text mode with its buttons cleared, while voice mode is left untouched.
void CVXMessageInputView::endMessageInput() {
    if (!inputTextView_) {
        return;
    }
    if (inputType_ == kCVXInputTypeText) {
        inputTextView_->resignFirstResponder();
        return;
    }
    if (inputType_ == kCVXInputTypeEmotion || inputType_ == kCVXInputTypeMore) {
        if (inputType_ == kCVXInputTypeEmotion) {
            p_emotionView().hideWithKeyboardNotification();
        } else {
            p_moreView().hideWithKeyboardNotification();
        }
        inputType_ = kCVXInputTypeText;
        voiceButton_->setSelected(false);
        emotionButton_->setSelected(false);
        if (moreButton_) {
            moreButton_->setSelected(false);
        }
    }
}

void CVXMessageInputView::stopRecord() {
    if (recorder_) {
        recorder_->stop();
    }
}

// Changes the height with the bottom edge held in place, so the bar grows upwards. From y = 400
// and height 45 to height 65, delta is -20 and y becomes 380; the bottom stays at 445. An
// unchanged height returns early, so the delegate hears only of real changes.
void CVXMessageInputView::p_resize(double height, bool animated) {
    const CGRect before = frame();
    if (height == before.size.height) {
        return;
    }
    const double delta = before.size.height - height;
    const CGRect after{before.origin.x, before.origin.y + delta, before.size.width, height};
    if (animated) {
        // The animation block owns the bar, so the bar cannot be destroyed before the block is
        // released.
        auto keep = p_self();
        UIView::animateWithDuration(kGrowthDuration, [keep, after] { keep->setFrame(after); });
    } else {
        setFrame(after);
    }
    // Reported straight after the change is started, without waiting for the animation; the sizes
    // are passed as values for that reason.
    if (auto d = delegate(); d && d->answers("inputView:didChangedSize:original:")) {
        d->inputViewDidChangedSize(*this, after.size, before.size);
    }
}

void CVXMessageInputView::p_growToText() {
    if (!inputTextView_) {
        return;
    }
    // The text's own height (the text view's content less its insets), the
    // bar's margins of 8 above and below, and 5 to spare.
    const auto inset = inputTextView_->textContainerInset();
    // A content height of 50 with insets of 8 and 8 gives 50 - 16 + 16 + 5 = 55. Empty text gives
    // 21, which the next line raises to the original height, for example 45, so a cleared bar
    // returns to its first size.
    double target = inputTextView_->text().empty()
                        ? 21
                        : inputTextView_->contentSize().height - inset.top - inset.bottom + 16 + 5;
    target = std::max(target, viewOriginalFrame_.size.height);
    // The bar grows up to a quarter of the screen it stands on; a longer
    // text scrolls inside. A text that passes the quarter at once (pasted
    // lines) still takes the bar that far, or most of it would stay hidden.
    if (auto* parent = superview(); parent && target > parent->frame().size.height / 4) {
        // With a parent 570 high the limit is floor(142.5) = 142, so a bar of 45 that wants 200
        // goes to 142. Taking the larger of the limit and the present height keeps a bar that is
        // already taller from shrinking while its text is still too long.
        target = std::max(frame().size.height, std::floor(parent->frame().size.height / 4));
    }
    p_resize(target, true);
    // Comes after the resize because the part of the text that is visible depends on the new
    // height.
    inputTextView_->scrollRangeToVisible(inputTextView_->selectedRange());
}

// Shared by the return key and the emotion panel's send button. The delegate gets the text before
// it is cleared, and the bar is then resized directly, without waiting for a change report from
// the text view.
void CVXMessageInputView::p_sendCurrentText() {
    auto keep = p_self();
    if (auto d = delegate(); d && d->answers("inputView:didSendText:")) {
        d->inputViewDidSendText(*this, inputTextView_->text());
    }
    inputTextView_->setText("");
    p_growToText();
}

bool CVXMessageInputView::textViewShouldChangeTextInRange(UITextView&, NSRange,
                                                          const std::string& replacement) {
    // Only a replacement that is exactly one line break sends. Pasted text such as "a\nb" is
    // inserted with its break. Returning false keeps the break itself out of the text.
    if (replacement == "\n") {
        p_sendCurrentText();
        return false;
    }
    return true;
}

void CVXMessageInputView::textViewDidChange(UITextView&) {
    p_growToText();
}

void CVXMessageInputView::textViewDidChangeSelection(UITextView&) {
    inputTextView_->scrollRangeToVisible(inputTextView_->selectedRange());
}

// Editing can start from a mode button or from a tap into the text while a panel is open, so the
// buttons, panels and mode are all reset here. Plain hide() is used as the keyboard takes the
// panel's place; the notifying form is kept for closing a panel with nothing to follow it.
void CVXMessageInputView::textViewDidBeginEditing(UITextView&) {
    voiceButton_->setSelected(false);
    emotionButton_->setSelected(false);
    if (moreButton_) {
        moreButton_->setSelected(false);
    }
    p_emotionView().hide();
    p_moreView().hide();
    inputType_ = kCVXInputTypeText;
}

void CVXMessageInputView::textViewDidEndEditing(UITextView& textView) {
    if (auto d = delegate(); d && d->answers("inputView:didEndEditingTextView:")) {
        d->inputViewDidEndEditingTextView(*this, textView);
    }
}

// ---- Modes ----

void CVXMessageInputView::p_restoreTextMode() {
    if (inputType_ == kCVXInputTypeText) {
        return;
    }
    // The speak button is in the bar only after voice mode; coming from a panel, the text view is
    // still in place and both swaps are skipped.
    if (speakButton_->superview() == this) {
        speakButton_->removeFromSuperview();
    }
    if (inputTextView_->superview() != this) {
        addSubview(inputTextView_);
    }
    // Gives back the height saved on entering voice mode. A bar that was 85 high and was cut to 45
    // returns to 85. Only the saved height is used, so a bar that has moved in the meantime keeps
    // its present bottom edge.
    if (viewTextInputModeFrame_.size.height > frame().size.height) {
        p_resize(viewTextInputModeFrame_.size.height, false);
    }
    inputType_ = kCVXInputTypeText;
}

// The button is a toggle: selecting it enters voice mode, and deselecting it returns to text with
// the keyboard up.
void CVXMessageInputView::voiceButtonAction() {
    auto keep = p_self();
    voiceButton_->setSelected(!voiceButton_->isSelected());
    if (!voiceButton_->isSelected()) {
        p_restoreTextMode();
        inputTextView_->becomeFirstResponder();
        return;
    }
    emotionButton_->setSelected(false);
    if (moreButton_) {
        moreButton_->setSelected(false);
    }
    // Must be saved before the resize below, or the taller text height would be lost and
    // p_restoreTextMode could not bring it back.
    viewTextInputModeFrame_ = frame();
    if (frame().size.height > viewOriginalFrame_.size.height) {
        p_resize(viewOriginalFrame_.size.height, false);
    }
    // inputType_ still holds the mode being left, which tells whether a panel or the keyboard has
    // to close. It is changed only at the end.
    if (inputType_ == kCVXInputTypeEmotion) {
        p_emotionView().hideWithKeyboardNotification();
    } else if (inputType_ == kCVXInputTypeMore) {
        p_moreView().hideWithKeyboardNotification();
    } else {
        inputTextView_->resignFirstResponder();
    }
    inputTextView_->removeFromSuperview();
    addSubview(speakButton_);
    inputType_ = kCVXInputTypeVoice;
}

void CVXMessageInputView::emotionButtonAction() {
    auto keep = p_self();
    emotionButton_->setSelected(!emotionButton_->isSelected());
    if (!emotionButton_->isSelected()) {
        // The mode is already text when the keyboard is asked for; textViewDidBeginEditing then
        // hides the panel.
        p_restoreTextMode();
        inputTextView_->becomeFirstResponder();
        return;
    }
    voiceButton_->setSelected(false);
    if (moreButton_) {
        moreButton_->setSelected(false);
    }
    // Coming from voice mode, this brings the text view back so that chosen emotions can be seen
    // in it. It also sets the mode to text, so inputType_ has to be set to emotion after it.
    p_restoreTextMode();
    inputTextView_->resignFirstResponder();
    p_moreView().hide();
    p_emotionView().showWithKeyboardNotification();
    inputType_ = kCVXInputTypeEmotion;
}

void CVXMessageInputView::moreButtonAction() {
    if (!moreButton_) {
        return;
    }
    auto keep = p_self();
    moreButton_->setSelected(!moreButton_->isSelected());
    if (!moreButton_->isSelected()) {
        p_restoreTextMode();
        inputTextView_->becomeFirstResponder();
        return;
    }
    voiceButton_->setSelected(false);
    emotionButton_->setSelected(false);
    // Same order as in emotionButtonAction: restore the text view, drop the keyboard, swap the
    // panels, then set the mode.
    p_restoreTextMode();
    inputTextView_->resignFirstResponder();
    p_emotionView().hide();
    p_moreView().showWithKeyboardNotification();
    inputType_ = kCVXInputTypeMore;
}

// ---- Hold to talk ----

void CVXMessageInputView::speakTouchDown() {
    auto keep = p_self();
    ZELAmrPlayer::sharedInstance()->stop();
    p_setSpeakLook(kCVXInputTypeVoice);
    p_speakView().show();
    // Resets the state on every press, or a cancel left by the previous drag would also discard
    // this recording in recordingDidFinish.
    p_speakView().setSpeakState(kCVXSpeakStateSend);
    auto& recorder = p_recorder();
    if (recorder.isRecording()) {
        // The running recording goes on; no new file is made.
        return;
    }
    std::string name = CVXGuid::guid() + ".amr";
    std::optional<std::filesystem::path> path;
    // A path function set on the bar takes precedence over the file manager. If neither yields a
    // path nothing is recorded, and speakTouchUp still restores the look.
    if (audioPath_) {
        path = audioPath_(name);
    } else if (auto manager = CorvexManager::sharedInstance()) {
        if (auto files = manager->fileManager()) {
            path = files->audioPathForIdentifier(name);
        }
    }
    if (!path) {
        return;
    }
    CVXAVAudioSession::setSpeakerMode(false);
    recorder.recordWithURL(*path);
    // Only a recording that started is reported: the file will be written.
    if (recorder.isRecording()) {
        if (auto d = delegate(); d && d->answers("inputView:willSendAudioFile:")) {
            d->inputViewWillSendAudioFile(*this, *path);
        }
    }
}

// Dragging only marks the recording; it goes on, and moving back inside before the release makes
// it a message again.
void CVXMessageInputView::speakDragOutside() {
    p_speakView().setSpeakState(kCVXSpeakStateCancel);
}

void CVXMessageInputView::speakDragInside() {
    p_speakView().setSpeakState(kCVXSpeakStateSend);
}

void CVXMessageInputView::speakTouchUp() {
    auto keep = p_self();
    p_setSpeakLook(kCVXInputTypeText);
    p_speakView().hide();
    // Reads the member rather than calling p_recorder(), so a release does not create a recorder.
    // The finished file arrives through recordingDidFinish.
    if (recorder_) {
        recorder_->stop();
    }
}

void CVXMessageInputView::recorderDidRecordWithFile(ZELAmrRecorder&,
                                                    const std::shared_ptr<ZELAmrFileInfo>& info) {
    recordingDidFinish(info);
}

void CVXMessageInputView::recorderDidPickSpeakPower(ZELAmrRecorder&, float power) {
    recordingDidPickPower(power);
}

void CVXMessageInputView::recorderDidPickSpeakDuration(ZELAmrRecorder&, double seconds) {
    recordingDidPickDuration(seconds);
}

// Decides what becomes of a finished recording. It is cancelled when the speak view was left in
// the cancel state or when it is shorter than kShortestRecording; exactly that length is still
// sent. Without file information nothing is reported to the delegate.
void CVXMessageInputView::recordingDidFinish(const std::shared_ptr<ZELAmrFileInfo>& info) {
    if (!info) {
        return;
    }
    auto keep = p_self();
    auto d = delegate();
    const bool cancelled = (speakStateView_ && speakStateView_->state() == kCVXSpeakStateCancel) ||
                           info->duration() < kShortestRecording;
    if (cancelled) {
        if (d && d->answers("inputView:didCancelSendAudioFile:")) {
            d->inputViewDidCancelSendAudioFile(*this, info);
        }
    } else if (d && d->answers("inputView:didSendAudioFile:")) {
        d->inputViewDidSendAudioFile(*this, info);
    }
}

void CVXMessageInputView::recordingDidPickPower(float power) {
    if (speakStateView_) {
        speakStateView_->setSpeakPower(power);
    }
}

// Ends a recording that has reached kLongestRecording, even if the button is still held. The
// finished file then takes the usual way through recordingDidFinish.
void CVXMessageInputView::recordingDidPickDuration(double seconds) {
    if (seconds < kLongestRecording) {
        return;
    }
    std::weak_ptr<CVXMessageInputView> weak = p_self();
    // The look is reset in a later turn of the main queue, and the weak pointer lets the bar go
    // away before that turn comes.
    platform::dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock()) {
            self->p_setSpeakLook(kCVXInputTypeText);
            if (self->speakStateView_) {
                self->speakStateView_->hide();
            }
        }
    });
    // The local copy keeps the recorder alive during stop(), even if a report made from there
    // releases the bar.
    if (auto recorder = recorder_) {
        recorder->stop();
    }
}

// ---- Emotions ----

bool CVXMessageInputView::answers(std::string_view operation) const {
    return operation == "selectView:didSelectEmotion:" ||
           operation == "selectViewDidPressDelete:" || operation == "selectViewDidPressSend:" ||
           operation == "moreView:didSelectedImages:" ||
           operation == "moreViewDidSelectedMakeCallToMoblie:" ||
           operation == "moreViewDidSelectedMakeCallToTelPhone:";
}

void CVXMessageInputView::selectViewDidSelectEmotion(CVXEmotionSelectView&,
                                                     const std::string& token) {
    // The token goes to the end of the text, not to the cursor.
    inputTextView_->setText(inputTextView_->text() + token);
    p_growToText();
    // Follows p_growToText, which scrolls to the selection, so that the new token ends up in view.
    // Ranges count UTF-16 units while the string holds UTF-8 bytes, hence the conversion: "é" has
    // two bytes but counts as one unit.
    inputTextView_->scrollRangeToVisible(
        {platform::graphics::utf16Length(inputTextView_->text()), 0});
}

// An emotion is stored as a bracketed token and is deleted as one piece: "hi[smile]" becomes "hi".
// Any text that ends in brackets is treated alike, so "[1] [2]" becomes "[1] ". A closing bracket
// with no opening one before it is removed as a single character.
std::string CVXMessageInputView::textAfterEmotionDelete(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    if (text.back() == ']') {
        if (auto open = text.rfind('['); open != std::string::npos) {
            return text.substr(0, open);
        }
    }
    // The last character, whole (a UTF-8 sequence is cut at its lead byte).
    size_t end = text.size() - 1;
    // Continuation bytes have the form 10xxxxxx. For "aé", the bytes 61 C3 A9, end starts at 2,
    // steps back over A9 to C3 at 1, and "a" is left.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

void CVXMessageInputView::selectViewDidPressDelete(CVXEmotionSelectView&) {
    const std::string& text = inputTextView_->text();
    if (text.empty()) {
        return;
    }
    inputTextView_->setText(textAfterEmotionDelete(text));
    p_growToText();
}

void CVXMessageInputView::selectViewDidPressSend(CVXEmotionSelectView&) {
    p_sendCurrentText();
}

// ---- More panel ----

void CVXMessageInputView::moreViewDidSelectedImages(
    CVXMoreInputView&, const std::vector<std::shared_ptr<UIImage>>& images) {
    // The delegate may release the bar while handling the images, and endMessageInput still needs
    // it afterwards; the two call handlers below hold the bar likewise.
    auto keep = p_self();
    if (auto d = delegate(); d && d->answers("inputView:didSendImages:")) {
        d->inputViewDidSendImages(*this, images);
    }
    endMessageInput();
}

void CVXMessageInputView::moreViewDidSelectedMakeCallToMoblie(CVXMoreInputView&) {
    auto keep = p_self();
    if (auto d = delegate(); d && d->answers("inputViewDidMakeCallToMoblile:")) {
        d->inputViewDidMakeCallToMoblile(*this);
    }
    endMessageInput();
}

void CVXMessageInputView::moreViewDidSelectedMakeCallToTelPhone(CVXMoreInputView&) {
    auto keep = p_self();
    if (auto d = delegate(); d && d->answers("inputViewDidMakeCallToTelPhone:")) {
        d->inputViewDidMakeCallToTelPhone(*this);
    }
    endMessageInput();
}

// ---- Paste ----

void CVXMessageInputView::willPasteImage(const std::shared_ptr<UIImage>&) {
    // The window and its view are made at the first paste and kept for later ones, which only
    // reset the image.
    if (!resendWindow_) {
        resendWindow_ = UIWindow::create(UIScreen::mainScreen().bounds());
        resendWindow_->setWindowLevel(CVXResendImageView::kWindowLevel);
    }
    if (resendView_) {
        resendView_->resetImage();
    } else {
        resendView_ = CVXResendImageView::init();
        // The window has not been shown yet at this point, so a failed creation leaves the screen
        // unchanged and the next paste tries again.
        if (!resendView_) {
            return;
        }
        // Taken from the bar's delegate only when the view is made. A delegate that does not also
        // implement CVXResendImagesReceiver gives a null pointer here.
        resendView_->setDelegate(std::dynamic_pointer_cast<CVXResendImagesReceiver>(delegate()));
        resendWindow_->addSubview(resendView_);
    }
    resendWindow_->setHidden(false);
    resendWindow_->makeKeyAndVisible();
}
