/*
 * Runs the in-call screen around one SIP session. takeCall stores target and session before the
 * view loads; viewDidLoad then builds the views, registers as session delegate on the main queue
 * and acts on the state the session is already in. Later states arrive through the delegate and
 * set texts, buttons, ringing and the duration timer. Hang-up and the session's end go through
 * p_endHandling, which waits until the screen can be dismissed, while a hide notice makes its own
 * single attempt; closing_ and dismissed_ keep these from closing twice. Delayed blocks hold the
 * screen weakly.
 */
#include "ui/chat/calls/CVXCallSessionViewController.h"

#include <cstdio>
#include <string>
#include <utility>

#include "channels/sip/SIPPhone.h"
#include "core/CVXDescriptor.h"
#include "core/CVXFoundationEX.h"
#include "core/CorvexManager.h"
#include "messaging/CVXMessager.h"
#include "messaging/calls/CVXCallManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "messaging/settings/CVXNotifySetting.h"
#include "messaging/voice/CVXAVAudioSession.h"
#include "platform/device/SystemSound.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/log/Log.h"
#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/widgets/CVXMaskNotices.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::device::SystemSounds;
using platform::foundation::localizedString;
using platform::graphics::Image;

namespace {

constexpr CVXFourCC kUser = CVXMakeFourCC("user");
constexpr CVXFourCC kTelephone = CVXMakeFourCC("tpho");
constexpr const char* kHideCall = "note.hide.maskview.call";

const platform::uikit::SceneRegistrar registerSceneOfCVXCallSessionViewController(
    "Call", "CallSessionViewController",
    platform::uikit::Scene::of<CVXCallSessionViewController>());
const platform::uikit::ClassRegistrar<CVXCallSessionViewController>
    registerClassOfCVXCallSessionViewController("CVXCallSessionViewController");

// Turns fractional seconds into the queue's own duration type. The cast drops whatever is finer
// than that type's tick.
platform::dispatch::Duration seconds(double s) {
    return std::chrono::duration_cast<platform::dispatch::Duration>(
        std::chrono::duration<double>(s));
}

// One row for each button. The row number is also the index into frames and buttons_, and button()
// finds a button by its tag minus TagAccept, so rows, frames and tag values must keep the same
// order.
struct ButtonSpec {
    CVXCallSessionViewController::Tag tag;
    const char* caption;
    UIColor fill;
};
const ButtonSpec kButtons[] = {
    {CVXCallSessionViewController::TagAccept, "接听",
     UIColor::rgba(46 / 255.0, 184 / 255.0, 92 / 255.0)},
    {CVXCallSessionViewController::TagHandup, "挂断",
     UIColor::rgba(230 / 255.0, 64 / 255.0, 64 / 255.0)},
    {CVXCallSessionViewController::TagDial, "键盘", UIColor::rgba(1, 1, 1, 0.2)},
    {CVXCallSessionViewController::TagHandfree, "免提", UIColor::rgba(1, 1, 1, 0.2)},
    {CVXCallSessionViewController::TagMute, "静音", UIColor::rgba(1, 1, 1, 0.2)},
    {CVXCallSessionViewController::TagBook, "通讯录", UIColor::rgba(1, 1, 1, 0.2)},
};

}  // namespace

std::shared_ptr<UIViewController> CVXCallSessionViewController::source(
    UIViewController& source, const CVXInteractionTarget& target,
    std::shared_ptr<SIPSession> session, bool onLine) {
    return CVXPresentCallSession(source, target, std::move(session), onLine);
}

CVXCallSessionViewController::CVXCallSessionViewController()
    : provider_(CorvexManager::sharedInstance()) {}

CVXCallSessionViewController::~CVXCallSessionViewController() {
    // A ring still going would call back into a screen that is gone.
    if (ringSoundId_ != 0) {
        // Set first, since the completion handler starts the next ring unless this flag is up.
        // Unlike stopRingSound, this path does not end with a vibration.
        isCompletedPlaying_ = true;
        SystemSounds::removeCompletion(ringSoundId_);
        SystemSounds::dispose(ringSoundId_);
    }
    if (durationTimer_) {
        durationTimer_->cancel();
    }
}

// Usable only while a shared_ptr owns the screen, so not in the constructor or destructor.
std::weak_ptr<CVXCallSessionViewController> CVXCallSessionViewController::p_weak() {
    return std::static_pointer_cast<CVXCallSessionViewController>(shared_from_this());
}

// Has to be called before the view loads. viewDidLoad registers with the session and p_setupView
// reads the target once; a session handed over later would get no delegate.
void CVXCallSessionViewController::takeCall(const CVXInteractionTarget& target,
                                            std::shared_ptr<SIPSession> session, bool onLine) {
    target_ = target;
    session_ = std::move(session);
    bOnline_ = onLine;
}

// Valid after p_setupView has filled buttons_; before that the entry is null and is dereferenced
// all the same.
UIButton& CVXCallSessionViewController::button(Tag tag) const {
    return *buttons_[size_t(tag - TagAccept)];
}

// Minutes and seconds below an hour, hours in front from 3600 on: 75 gives "01 : 15", 3600 gives
// "1 : 00 : 00" and 3675 gives "1 : 01 : 15".
std::string CVXCallSessionViewController::durationText(uint64_t n) {
    char text[48];
    if (n < 3600) {
        std::snprintf(text, sizeof text, "%02d : %02d", int(n / 60), int(n % 60));
    } else {
        std::snprintf(text, sizeof text, "%d : %02d : %02d", int(n / 3600), int((n / 60) % 60),
                      int(n % 60));
    }
    return text;
}

void CVXCallSessionViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Views first: the state handling below writes to labels and buttons that exist only after
    // this.
    p_setupView();
    // A new call starts with the speaker off, which matches the hands-free button starting
    // unselected.
    CVXAVAudioSession::setSpeakerMode(false);
    ringSoundId_ = 0;
    if (session_) {
        // Registered before the state is read, so that a change in between is reported rather than
        // missed. Callbacks come on the main queue, which is why the delegate methods may touch
        // views directly.
        session_->addDelegate(
            std::static_pointer_cast<CVXCallSessionViewController>(shared_from_this()),
            platform::dispatch::mainQueue());
        unsigned state = session_->state();
        switch (state) {
            case SIPSessionStateNone:
                // A session that has not started is started here, the outgoing case. An incoming
                // one falls to the default branch and waits for the accept button.
                session_->enter();
                break;
            case SIPSessionStateEnded:
            case SIPSessionStateDeclined:
                p_endHandling();
                break;
            case SIPSessionStateTimeout:
            case SIPSessionStateNotFound:
                p_endHandling();
                // The session failed before the screen could hear of it, so the call message to
                // the other side is sent from here.
                p_informTarget();
                break;
            default:
                p_viewForState(state);
                break;
        }
    }
    // Read afresh, because enter() above may already have moved the session on. The bell flag is
    // on for the whole range from Calling to Confirmed, which depends on the order of the state
    // values.
    unsigned now = session_ ? unsigned(session_->state()) : 0;
    p_setBell(now >= SIPSessionStateCalling && now <= SIPSessionStateConfirmed);
}

void CVXCallSessionViewController::p_setupView() {
    auto& root = *view();
    CGRect b = root.bounds();
    double w = b.size.width, h = b.size.height;
    auto background = UIImageView::withImage(Image::named("background"));
    background->setFrame(b);
    root.addSubview(background);
    root.setBackgroundColor(UIColor::rgba(15 / 255.0, 46 / 255.0, 76 / 255.0));

    headCallImageView_ = UIImageView::create({w / 2 - 15, 50, 30, 30});
    headImageView_ = UIImageView::create({w / 2 - 50, 100, 100, 100});
    headImageView_->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.15));
    displayNameLabel_ = UILabel::create({20, 215, w - 40, 30});
    displayNameLabel_->setFont(UIFont::systemFontOfSize(22));
    timeLabel_ = UILabel::create({20, 250, w - 40, 24});
    timeLabel_->setFont(UIFont::systemFontOfSize(16));
    // Remembered as the resting position of the time label. p_viewForState offsets from this value
    // and not from the current frame, so repeated states do not push the label further down.
    timeBaseY_ = 250;
    for (auto* label : {displayNameLabel_.get(), timeLabel_.get()}) {
        label->setTextColor(UIColor::whiteColor());
        label->setTextAlignment(platform::graphics::TextAlignment::Center);
        label->setNumberOfLines(1);
        label->setLineBreakMode(platform::graphics::LineBreakMode::TruncateTail);
        root.addSubview(label->ptr());
    }
    root.addSubview(headCallImageView_);
    root.addSubview(headImageView_);

    // Containers: accept and hang-up side by side at the bottom; the four
    // options in a row above them.
    const double cw = 70, ch = 92, bottom = h - 130, options = h - 250;
    // Centres at quarters of the width for the call buttons and at odd eighths for the options. At
    // 320 wide, accept starts at 45 and hang-up at 205, the options at 5, 85, 165 and 245; with
    // 568 in height the rows start at 438 and 318.
    const CGRect frames[] = {
        {w / 4 - cw / 2, bottom, cw, ch},       // accept
        {w * 3 / 4 - cw / 2, bottom, cw, ch},   // hang up
        {w / 8 - cw / 2, options, cw, ch},      // keypad
        {w * 3 / 8 - cw / 2, options, cw, ch},  // hands-free
        {w * 5 / 8 - cw / 2, options, cw, ch},  // mute
        {w * 7 / 8 - cw / 2, options, cw, ch},  // book
    };
    std::weak_ptr<CVXCallSessionViewController> weak = p_weak();
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const auto& spec = kButtons[i];
        auto container = UIView::create(frames[i]);
        container->setBackgroundColor(UIColor::clearColor());
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame({5, 0, 60, 60});
        button->setTag(spec.tag);
        button->setBackgroundColor(spec.fill);
        // Decides once, at creation, which of the two action methods a button reaches, so the
        // handler need not look at tags again.
        bool call = spec.tag == TagAccept || spec.tag == TagHandup;
        button->addHandler(
            [weak, call](UIControl& sender, uint32_t) {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                auto& b = static_cast<UIButton&>(sender);
                call ? self->acceptAndHandupButtonAction(b) : self->buttonAction(b);
            },
            platform::uikit::ControlEventTouchUpInside);
        container->addSubview(button);
        auto caption = UILabel::create({0, 66, cw, 20});
        caption->setText(spec.caption);
        caption->setTextColor(UIColor::whiteColor());
        caption->setFont(UIFont::systemFontOfSize(13));
        caption->setTextAlignment(platform::graphics::TextAlignment::Center);
        container->addSubview(caption);
        // Accept, hands-free and mute show as the call's state asks; the keypad
        // and the book have no function and never show.
        if (spec.tag == TagDial || spec.tag == TagBook || spec.tag == TagHandfree ||
            spec.tag == TagMute || spec.tag == TagAccept) {
            // The container carries visibility, caption included, while the button's own alpha
            // further down carries the dimmed or lit look. Keeping the two apart lets
            // p_viewForState show an option without disturbing its switched state.
            container->setAlpha(0);
        }
        root.addSubview(container);
        buttons_[i] = button;
    }

    c_setCornerRadiusForHeight(*headCallImageView_);
    c_setCornerRadiusForHeight(*headImageView_);
    for (Tag tag : {TagAccept, TagHandup, TagDial, TagHandfree, TagMute, TagBook}) {
        c_setCornerRadiusForHeight(button(tag));
    }
    // Options start half lit, the same value buttonAction gives an unselected button.
    for (Tag tag : {TagDial, TagHandfree, TagMute, TagBook}) {
        button(tag).setAlpha(0.5);
    }
    // Hands-free and mute show what they switch, and when on a light key
    // with the picture dark on it.
    for (auto [tag, picture] : {std::pair{TagHandfree, "call_handfree"}, {TagMute, "call_mute"}}) {
        UIButton& b = button(tag);
        b.setImage(Image::named(picture), platform::uikit::ControlStateNormal);
        b.setImage(Image::named(std::string(picture) + "_on"),
                   platform::uikit::ControlStateSelected);
    }
    bool telephone = target_ && target_->type() == kTelephone;
    headCallImageView_->setImage(Image::named(telephone ? "callmain_phone3" : "callmain_phone4"));
    auto descriptor = target_ ? target_->descriptor() : nullptr;
    auto avatar = descriptor ? descriptor->avatar() : nullptr;
    headImageView_->setImage(avatar ? Image::withBitmap(avatar) : nullptr);
    // The label takes the descriptor's name, then the target's identifier if that name is missing
    // or empty, and stays empty without a target.
    std::string name = descriptor ? descriptor->name().value_or("") : std::string();
    if (name.empty() && target_) {
        name = target_->identifier().value_or("");
    }
    displayNameLabel_->setText(c_deleteFrefixPhoneNumber(name));
}

void CVXCallSessionViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Ringing starts here and not in viewDidLoad, and just for a call still incoming. If the
    // screen appears again while it rings, playRingSound reuses the sound it has.
    if (session_ && session_->state() == SIPSessionStateIncoming) {
        playRingSound();
    }
    // This method can run several times for one screen; without the check each appearance would
    // add another pair of observers and one notice would be handled repeatedly.
    if (!observers_.empty()) {
        return;
    }
    std::weak_ptr<CVXCallSessionViewController> weak = p_weak();
    for (const char* name : {kCVXHideAllMaskViews, kHideCall}) {
        observers_.observe(name, [weak](const auto&) {
            // The hop to the main queue makes the handler independent of the thread that posts the
            // notice, and the second weak lock covers a screen that goes away before the block
            // runs.
            platform::dispatch::mainQueue()->async([weak] {
                if (auto self = weak.lock()) {
                    self->p_hideNotice();
                }
            });
        });
    }
}

// ---- States ----

void CVXCallSessionViewController::p_viewForState(unsigned s) {
    UIView::beginAnimations("call.animation");
    UIView::setAnimationDelay(0.25);
    button(TagAccept).superview()->setAlpha(s == SIPSessionStateIncoming ? 1 : 0);
    double options = s == SIPSessionStateConfirmed ? 1 : 0;
    button(TagHandfree).superview()->setAlpha(options);
    button(TagMute).superview()->setAlpha(options);
    double screenWidth = view()->bounds().size.width;
    CGRect time = timeLabel_->frame();
    if (s == SIPSessionStateConfirmed) {
        UIView& free = *button(TagHandfree).superview();
        UIView& mute = *button(TagMute).superview();
        // Re-centres the two options that are left, each in its half and then 15 towards the
        // middle. At 320 wide, half is 160 and o is 45, so hands-free starts at 60 and mute at
        // 190, with 60 free at either side.
        double half = screenWidth / 2, o = (half - free.frame().size.width) / 2;
        CGRect f = free.frame(), m = mute.frame();
        f.origin.x = o + 15;
        m.origin.x = half + o - 15;
        free.setFrame(f);
        mute.setFrame(m);
        headCallImageView_->setImage(Image::named("callmain_phone4"));
        timeLabel_->setText("00 : 00");
        time.origin.y = timeBaseY_;
    } else if (s == SIPSessionStateCalling) {
        // The same state has two texts: waiting for the other side to accept, or a note that the
        // friend is offline, as told by takeCall.
        timeLabel_->setText(
            localizedString(bOnline_ ? "STR_CALL_WAITING_PEE_ACCEPT" : "STR_CALL_FRIEND_OFFLINE"));
        time.origin.y = timeBaseY_ + 30;
    } else if (s == SIPSessionStateIncoming) {
        timeLabel_->setText(localizedString("STR_CALL_SEND_INVITATION"));
        time.origin.y = timeBaseY_ + 30;
    }
    timeLabel_->setFrame(time);
    UIView& handup = *button(TagHandup).superview();
    CGRect hf = handup.frame();
    // Hang-up stands alone in the middle unless accept is showing beside it. At 320 wide it starts
    // at 125 when centred and at 205 during an incoming call.
    if (s != SIPSessionStateIncoming) {
        hf.origin.x = (screenWidth - hf.size.width) / 2;
    } else {
        hf.origin.x = screenWidth * 3 / 4 - hf.size.width / 2;
    }
    handup.setFrame(hf);
    UIView::commitAnimations();
    // The null check keeps a repeated Confirmed from starting a second timer. The timer is owned
    // by the screen and holds it weakly, so neither keeps the other alive.
    if (s == SIPSessionStateConfirmed && !durationTimer_) {
        std::weak_ptr<CVXCallSessionViewController> weak = p_weak();
        durationTimer_ =
            platform::dispatch::Timer::create(platform::dispatch::mainQueue(), seconds(1), [weak] {
                if (auto self = weak.lock()) {
                    self->p_durationTick();
                }
            });
        durationTimer_->start();
        // Shows the current length at once instead of leaving the "00 : 00" set above in place
        // until the first second has passed.
        p_durationTick();
    }
}

void CVXCallSessionViewController::p_durationTick() {
    if (!session_) {
        return;
    }
    uint64_t n = session_->durationForCurrentState();
    // While the session has no duration to give, the label keeps its text.
    if (n == SIPSession::kNoDuration) {
        return;
    }
    timeLabel_->setText(durationText(n));
}

void CVXCallSessionViewController::sipSessionWillChangeFromState(const std::shared_ptr<SIPSession>&,
                                                                 SIPSessionState from,
                                                                 SIPSessionState) {
    // Hooked to leaving the incoming state, so one place ends the ringing whether the call was
    // accepted, refused or given up by the other side.
    if (from == SIPSessionStateIncoming) {
        stopRingSound();
    }
}

void CVXCallSessionViewController::sipSessionDidChangeState(const std::shared_ptr<SIPSession>&,
                                                            SIPSessionState s) {
    switch (s) {
        case SIPSessionStateEnded:
        case SIPSessionStateDeclined:
        case SIPSessionStateTimeout:
            p_endHandling();
            break;
        // Closes in two steps instead of at once: the message goes out now, the not-found text
        // appears after kNotFoundNotice seconds, and the close begins kNotFoundClose seconds after
        // that.
        case SIPSessionStateNotFound: {
            p_informTarget();
            std::weak_ptr<CVXCallSessionViewController> weak = p_weak();
            platform::dispatch::mainQueue()->after(seconds(kNotFoundNotice), [weak] {
                auto self = weak.lock();
                // The user may have hung up and left during the wait, so both delayed blocks check
                // that the screen is still there and not yet dismissed.
                if (!self || self->dismissed_) {
                    return;
                }
                self->timeLabel_->setText(localizedString("STR_CALL_USER_NOTFOUND"));
                platform::dispatch::mainQueue()->after(seconds(kNotFoundClose), [weak] {
                    if (auto again = weak.lock(); again && !again->dismissed_) {
                        again->p_endHandling();
                    }
                });
            });
            break;
        }
        default:
            p_viewForState(s);
            break;
    }
}

// ---- Ending ----

void CVXCallSessionViewController::p_stopDurationTimer() {
    if (durationTimer_) {
        durationTimer_->cancel();
        durationTimer_ = nullptr;
    }
}

void CVXCallSessionViewController::p_showOver() {
    // The timer goes first, as a later tick would write the duration over the closing text.
    p_stopDurationTimer();
    timeLabel_->setText(localizedString("STR_CALL_OVER"));
    button(TagHandup).setEnabled(false);
}

void CVXCallSessionViewController::p_endHandling() {
    // Runs before the check below, so a second end report shows the closing text again without
    // starting another close.
    p_showOver();
    // Hang-up followed by the session's own end, or a hide notice: one close.
    if (closing_ || dismissed_) {
        return;
    }
    // Stays set through all the retries of p_tryClose. That leaves one chain of delayed attempts,
    // however many end reports come in.
    closing_ = true;
    p_tryClose();
}

void CVXCallSessionViewController::p_tryClose() {
    // Retries only while the screen is still presented.
    if (dismissed_ || !presentingViewController()) {
        // With no presenter there is nothing to dismiss. Clearing the flag lets a later end start
        // a new attempt.
        closing_ = false;
        return;
    }
    std::weak_ptr<CVXCallSessionViewController> weak = p_weak();
    // Dismissal has to wait while this screen is still being animated in or has another one on top
    // of it.
    auto free = [](CVXCallSessionViewController& c) {
        return !c.isBeingPresented() && c.presentedViewController() == nullptr;
    };
    if (free(*this)) {
        platform::dispatch::mainQueue()->after(seconds(kCloseDelay), [weak, free] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Checked again because kCloseDelay has passed and another screen may have come up
            // meanwhile. If so, the whole attempt starts over after kRetryDelay; if the presenter
            // has gone, that retry ends the chain.
            if (self->presentingViewController() && free(*self)) {
                self->p_dismiss();
            } else {
                platform::dispatch::mainQueue()->after(seconds(kRetryDelay), [weak] {
                    if (auto again = weak.lock()) {
                        again->p_tryClose();
                    }
                });
            }
        });
        return;
    }
    platform::dispatch::mainQueue()->after(seconds(kRetryDelay), [weak] {
        if (auto self = weak.lock()) {
            self->p_tryClose();
        }
    });
}

void CVXCallSessionViewController::p_dismiss() {
    if (dismissed_) {
        return;
    }
    // Raised before anything else here, so that blocks still waiting in the queue find the screen
    // finished and a second call returns at once.
    dismissed_ = true;
    closing_ = false;
    stopRingSound();
    p_setBell(false);
    // Only this screen goes: never one presented over its presenter later.
    auto* presenter = presentingViewController();
    if (presenter && presenter->presentedViewController() == this) {
        presenter->dismissViewControllerAnimated(true);
    }
}

void CVXCallSessionViewController::p_hideNotice() {
    if (dismissed_) {
        return;
    }
    // The notice also ends the call itself. If the session then reports its end, p_endHandling may
    // start its own close; whichever comes first wins through dismissed_.
    if (session_) {
        session_->exit();
    }
    p_showOver();
    std::weak_ptr<CVXCallSessionViewController> weak = p_weak();
    // A single attempt: if the screen is covered or still appearing when the delay is over, this
    // block leaves it alone and does not retry.
    platform::dispatch::mainQueue()->after(seconds(kCloseDelay), [weak] {
        auto self = weak.lock();
        if (self && self->presentingViewController() && !self->isBeingPresented() &&
            self->presentedViewController() == nullptr) {
            self->p_dismiss();
        }
    });
}

// Sends the other side a call message carrying the session's guid, for user targets and not for
// telephones. Each link from provider to messager may be null, and a break in that chain means no
// message and no error.
void CVXCallSessionViewController::p_informTarget() {
    if (!target_ || target_->type() != kUser || !session_) {
        return;
    }
    auto conversations = provider_ ? provider_->managerForClass<CVXConversationManager>() : nullptr;
    auto conversation = conversations ? conversations->conversationForTarget(*target_) : nullptr;
    auto messager = conversation ? conversation->messager() : nullptr;
    if (!messager) {
        return;
    }
    // The completion captures nothing from the screen, so it may arrive after the screen has
    // closed. A failure is logged and not retried.
    messager->sendCallMessage(session_->guid(), [](bool success, std::optional<std::string> why) {
        if (!success) {
            platform::log::error(platform::log::App,
                                 "error when send text message : " + why.value_or("unknown"));
        }
    });
}

void CVXCallSessionViewController::p_setBell(bool on) {
    if (auto app = CVXAppDelegate::shared()) {
        app->setIsBellAtCalling(on);
    }
}

// ---- Buttons ----

void CVXCallSessionViewController::acceptAndHandupButtonAction(UIButton& b) {
    if (b.tag() == TagAccept) {
        if (session_) {
            // No view is changed here; the buttons follow when the session reports its new state
            // to the delegate.
            session_->enter();
        }
    } else if (b.tag() == TagHandup) {
        if (session_) {
            session_->exit();
        }
        // Closes without waiting for the session to confirm, and also when there is no session.
        // The session's own end report is then absorbed by closing_.
        p_endHandling();
    }
}

void CVXCallSessionViewController::buttonAction(UIButton& b) {
    if (b.tag() == TagMute) {
        // The selection is flipped first and then passed on as the new setting, so the button is
        // the record of whether mute is on. Hands-free works the same way.
        b.setSelected(!b.isSelected());
        // The phone the call runs on.
        auto calls = provider_ ? provider_->managerForClass<CVXCallManager>() : nullptr;
        // Falls back to the default phone when there is no call manager or it has no phone, so the
        // mute still has an object to act on.
        auto phone = calls && calls->phone() ? calls->phone() : SIPPhone::defaultPhone();
        phone->setMute(b.isSelected());
    } else if (b.tag() == TagHandfree) {
        b.setSelected(!b.isSelected());
        CVXAVAudioSession::setSpeakerMode(b.isSelected());
    }
    b.setAlpha(b.isSelected() ? 1 : 0.5);
    if (b.tag() == TagMute || b.tag() == TagHandfree) {
        b.setBackgroundColor(b.isSelected() ? UIColor::whiteColor() : UIColor::rgba(1, 1, 1, 0.2));
    }
}

// ---- Ringing ----

void CVXCallSessionViewController::playRingSound() {
    if (!target_) {
        return;
    }
    CVXNotifySetting setting(*target_, provider_);
    if (!setting.shouldNotifyWithSound()) {
        return;
    }
    if (ringSoundId_ == 0) {
        auto path = platform::foundation::pathForResource("ring", "m4r");
        platform::device::SystemSoundID id = 0;
        // If the ring file is missing or cannot be loaded, ringSoundId_ stays 0 and the method
        // leaves before the vibration too. The next call tries again.
        if (!path || SystemSounds::create(*path, &id) != 0) {
            return;
        }
        ringSoundId_ = id;
        std::weak_ptr<CVXCallSessionViewController> weak = p_weak();
        SystemSounds::addCompletion(id, [weak](platform::device::SystemSoundID sound) {
            auto self = weak.lock();
            // Three ways out of the loop: the screen is gone, ringing was stopped, or the finished
            // sound is not the one now in use.
            if (!self || self->isCompletedPlaying_ || self->ringSoundId_ != sound) {
                return;
            }
            SystemSounds::play(sound);
            SystemSounds::play(platform::device::kSystemSoundID_Vibrate);
        });
    }
    // Lowered before the sound starts; left up, the completion handler would end the ring after
    // one round.
    isCompletedPlaying_ = false;
    ringing_ = true;
    SystemSounds::play(ringSoundId_);
    SystemSounds::play(platform::device::kSystemSoundID_Vibrate);
}

void CVXCallSessionViewController::stopRingSound() {
    // Raised even when no sound is loaded. Below, a zero id makes a second stop return early, so
    // the closing vibration happens once per ring and not again from p_dismiss.
    isCompletedPlaying_ = true;
    if (ringSoundId_ == 0) {
        return;
    }
    ringing_ = false;
    // The handler is removed while the id is still valid, then the sound is disposed of and the id
    // set to 0, which playRingSound takes as the sign to load it anew.
    SystemSounds::removeCompletion(ringSoundId_);
    SystemSounds::dispose(ringSoundId_);
    ringSoundId_ = 0;
    SystemSounds::play(platform::device::kSystemSoundID_Vibrate);
}
