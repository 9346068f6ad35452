// One SIP call, outgoing or incoming, driven by the events of its own call,
// which its phone hands it. The state machine runs on the session's own
// "queue.sip.session"; enter, exit and sendDTMF may be called from any thread.
// Shared: its owner keeps it alive, the phone keeps it weakly.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "channels/sip/SIPEngine.h"
#include "channels/sip/SIPMulticastDelegate.h"
#include "channels/sip/SIPNotifications.h"
#include "channels/sip/SIPSessionHost.h"
#include "channels/sip/SIPTarget.h"
#include "core/CVXDispatch.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "value/CVXValue.h"

enum SIPSessionState : unsigned {
    SIPSessionStateNone = 0,
    SIPSessionStateCalling = 1,
    SIPSessionStateIncoming = 2,
    SIPSessionStateConfirmed = 3,
    SIPSessionStateEnded = 4,
    SIPSessionStateDeclined = 5,
    SIPSessionStateTimeout = 6,
    SIPSessionStateNotFound = 7,
};

inline bool SIPSessionStateIsTerminal(unsigned state) {
    return state >= SIPSessionStateEnded && state <= SIPSessionStateNotFound;
}

class SIPSession;

class SIPSessionDelegate {
public:
    virtual ~SIPSessionDelegate() = default;
    virtual void sipSessionWillChangeFromState(const std::shared_ptr<SIPSession>&,
                                               SIPSessionState /*from*/, SIPSessionState /*to*/) {}
    virtual void sipSessionDidChangeState(const std::shared_ptr<SIPSession>&, SIPSessionState) {}
};

class SIPSession : public CVXObject, public std::enable_shared_from_this<SIPSession> {
public:
    using Time = platform::dispatch::SystemTime;
    // Not applicable: the duration of a terminal state.
    static constexpr uint64_t kNoDuration = UINT64_MAX;

    // A session with a call id tells its phone at once, so that the call's
    // events reach it.
    static std::shared_ptr<SIPSession> create(const std::shared_ptr<SIPSessionHost>& phone,
                                              SIPTarget target, SIPSessionState state,
                                              std::optional<int> identifier = std::nullopt);
    ~SIPSession() override;

    void addDelegate(std::weak_ptr<SIPSessionDelegate> delegate, CVXQueue delegateQueue);
    void removeDelegate(const std::shared_ptr<SIPSessionDelegate>& delegate);
    void removeAllDelegates();

    // State 0 dials, state 2 answers; any other state does nothing.
    void enter();
    // Ends the call; in state 0 or a terminal state posts the exit notice.
    // The notice's "state" is always the session's state.
    void exit();
    // Digits 0-9, *, #, A-D; anything else is refused and nothing is sent.
    void sendDTMF(const std::string& digits);

    // Whole seconds spent in `state`; kNoDuration for terminal states.
    uint64_t durationForState(unsigned state) const;
    uint64_t durationForCurrentState() const;

    // An event of the session's own call, handed over by the phone on the
    // engine thread; events of other calls are ignored.
    void callStateChanged(const sip::SIPCallInfo& info);

    std::optional<int> identifier() const;
    std::string guid() const;
    void setGuid(std::string guid);
    const SIPTarget& target() const { return target_; }
    SIPSessionState state() const;
    Time startDate() const { return startDate_; }

private:
    SIPSession(const std::shared_ptr<SIPSessionHost>& phone, SIPTarget target,
               SIPSessionState state, std::optional<int> identifier);
    void placeCall();
    // On the session queue. `last` is the event that ended the call.
    void transition(SIPSessionState next, const sip::SIPCallInfo& last);
    void postExit(const CVXValue& userInfo);

    std::weak_ptr<SIPSessionHost> phone_;
    std::shared_ptr<sip::SIPEngine> engine_;
    std::shared_ptr<platform::foundation::NotificationCenter> center_;
    const SIPTarget target_;
    const Time startDate_;
    CVXQueue sessionQueue_;
    const void* queueTag_ = this;
    SIPMulticastDelegate<SIPSessionDelegate> multicastDelegate_;

    // Written on the session queue and the engine thread, read anywhere.
    mutable std::mutex mutex_;
    SIPSessionState state_;
    std::optional<int> identifier_;
    std::string guid_;
    std::map<unsigned, Time> startDates_;
    std::map<unsigned, Time> endDates_;
};
