// The full-screen view of one voice call, outgoing or incoming, to a
// passenger or a ship telephone: the peer's avatar and name, a status line
// (waiting, offline, invitation, elapsed time, over), accept and hang-up,
// and during the call hands-free and mute. It follows its session as the
// session's delegate, rings for an incoming call, and closes itself 0.3 s
// after the call ends. When a passenger callee cannot be reached it leaves a
// call message in the conversation with him. Main queue only: the session
// calls it there and its timers and delayed blocks run there.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "channels/sip/SIPSession.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModuleProtocols.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/chat/CVXTTS.h"
#include "ui/shell/CVXCallScreen.h"

class CVXAppDelegate;

class CVXCallSessionViewController : public UIViewController,
                                     public SIPSessionDelegate,
                                     public CVXCallSessionTaking,
                                     public CVXTTSDelegate {
public:
    enum Tag : int64_t {
        TagAccept = 198,
        TagHandup = 199,
        TagDial = 200,
        TagHandfree = 201,
        TagMute = 202,
        TagBook = 203,
    };
    static constexpr double kCloseDelay = 0.3;
    static constexpr double kRetryDelay = 0.1;
    static constexpr double kNotFoundNotice = 20;
    static constexpr double kNotFoundClose = 10;

    // Makes the screen from its scene, gives it the call and presents it
    // from `source`, animated.
    static std::shared_ptr<UIViewController> source(UIViewController& source,
                                                    const CVXInteractionTarget& target,
                                                    std::shared_ptr<SIPSession> session,
                                                    bool onLine);
    CVXCallSessionViewController();
    ~CVXCallSessionViewController() override;

    void takeCall(const CVXInteractionTarget& target, std::shared_ptr<SIPSession> session,
                  bool onLine) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void sipSessionWillChangeFromState(const std::shared_ptr<SIPSession>& session,
                                       SIPSessionState from, SIPSessionState to) override;
    void sipSessionDidChangeState(const std::shared_ptr<SIPSession>& session,
                                  SIPSessionState state) override;

    void acceptAndHandupButtonAction(UIButton& button);
    void buttonAction(UIButton& button);
    void playRingSound();
    void stopRingSound();
    void ttsSpeekFinish() override {}

    // "MM : SS" below an hour, "H : MM : SS" from then on.
    static std::string durationText(uint64_t seconds);

    // Where the screen finds the settings, conversations and calls modules:
    // the process's container unless set.
    void setManagerProvider(std::shared_ptr<CVXManagerProvider> provider) {
        provider_ = std::move(provider);
    }

    const std::optional<CVXInteractionTarget>& target() const { return target_; }
    const std::shared_ptr<SIPSession>& session() const { return session_; }
    bool bOnline() const { return bOnline_; }
    UIImageView& headImageView() const { return *headImageView_; }
    UIImageView& headCallImageView() const { return *headCallImageView_; }
    UILabel& displayNameLabel() const { return *displayNameLabel_; }
    UILabel& timeLabel() const { return *timeLabel_; }
    // The button of a tag (198 to 203); its superview is its container.
    UIButton& button(Tag tag) const;
    bool isRinging() const { return ringing_; }
    bool isDurationTimerRunning() const { return durationTimer_ != nullptr; }

private:
    void p_setupView();
    void p_viewForState(unsigned state);
    void p_durationTick();
    void p_endHandling();
    void p_tryClose();
    void p_dismiss();
    void p_hideNotice();
    void p_showOver();
    void p_informTarget();
    void p_stopDurationTimer();
    void p_setBell(bool on);
    std::weak_ptr<CVXCallSessionViewController> p_weak();

    std::shared_ptr<CVXManagerProvider> provider_;
    std::optional<CVXInteractionTarget> target_;
    std::shared_ptr<SIPSession> session_;
    bool bOnline_ = false;
    std::shared_ptr<UIImageView> headImageView_, headCallImageView_;
    std::shared_ptr<UILabel> displayNameLabel_, timeLabel_;
    std::array<std::shared_ptr<UIButton>, 6> buttons_;
    double timeBaseY_ = 0;
    std::shared_ptr<platform::dispatch::Timer> durationTimer_;
    uint32_t ringSoundId_ = 0;
    bool isCompletedPlaying_ = true;
    bool ringing_ = false;
    // The end handling runs its closing once; the screen is dismissed once.
    bool closing_ = false;
    bool dismissed_ = false;
    platform::foundation::ObserverSet observers_;
};
