/*
 * Takes one call from None or Incoming to a terminal state. enter and exit mostly just ask the
 * engine; the state moves when the engine's event reaches callStateChanged, which hands it to the
 * session's queue, where transition records the dates and tells the delegates. At a terminal state
 * postExit frees the phone and posts the notice, and a failed dial ends the same way. mutex_
 * guards the state, dates, id and guid and is released before the phone or the delegates are
 * called.
 */
#include "channels/sip/SIPSession.h"

#include "core/CVXGuid.h"
#include "platform/log/Log.h"

namespace {

SIPSession::Time now() {
    return platform::dispatch::clock()->systemNow();
}

// One bad character refuses the whole text: "12#A" passes, while "12a", "1 2" and an empty text do
// not.
bool isDtmfDigits(const std::string& digits) {
    if (digits.empty()) {
        return false;
    }
    for (char c : digits) {
        bool ok = (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<SIPSession> SIPSession::create(const std::shared_ptr<SIPSessionHost>& phone,
                                               SIPTarget target, SIPSessionState state,
                                               std::optional<int> identifier) {
    std::shared_ptr<SIPSession> session(
        new SIPSession(phone, std::move(target), state, identifier));
    // This has to follow construction, since the phone is given a shared pointer to the session.
    // An outgoing session has no id yet and is announced by placeCall instead.
    if (phone && identifier) {
        phone->sessionDidTakeCall(session, *identifier);
    }
    return session;
}

// The phone is held weakly, while the engine and the centre are fetched once and kept, so a
// session that outlives its phone can still hang up and post. Without a phone both are null, which
// the methods using them check.
SIPSession::SIPSession(const std::shared_ptr<SIPSessionHost>& phone, SIPTarget target,
                       SIPSessionState state, std::optional<int> identifier)
    : phone_(phone),
      engine_(phone ? phone->sessionEngine() : nullptr),
      center_(phone ? phone->sessionNotificationCenter() : nullptr),
      target_(std::move(target)),
      startDate_(now()),
      sessionQueue_(CVXCreateTaggedQueue("queue.sip.session", this)),
      state_(state),
      identifier_(identifier),
      guid_(CVXGuid::guid()) {
    // The first state is entered without a transition, so its start is recorded here;
    // durationForState would otherwise give 0 for it.
    startDates_[state] = startDate_;
}

SIPSession::~SIPSession() {
    multicastDelegate_.removeAll();
}

void SIPSession::addDelegate(std::weak_ptr<SIPSessionDelegate> delegate, CVXQueue delegateQueue) {
    multicastDelegate_.add(std::move(delegate), std::move(delegateQueue));
}

void SIPSession::removeDelegate(const std::shared_ptr<SIPSessionDelegate>& delegate) {
    multicastDelegate_.remove(delegate);
}

void SIPSession::removeAllDelegates() {
    multicastDelegate_.removeAll();
}

// A session in None dials, one in Incoming answers with 200 (OK), and in other states nothing
// happens. The state does not change here but with the engine's later event.
void SIPSession::enter() {
    SIPSessionState s = state();
    if (s == SIPSessionStateNone) {
        placeCall();
    } else if (s == SIPSessionStateIncoming) {
        std::optional<int> id = identifier();
        if (!id || !engine_) {
            return;
        }
        sip::SIPStatus st = engine_->answerCall(*id, 200);
        if (st != sip::SIPStatus::Success) {
            platform::log::warn(platform::log::Sip,
                                "answering a call failed: " + sipErrorString(st));
        }
    }
}

void SIPSession::placeCall() {
    std::string error;
    auto phone = phone_.lock();
    // The phone has an identifier only after a successful registration, so dialling before that
    // ends in the error below.
    std::optional<int> account = phone ? phone->identifier() : std::nullopt;
    std::optional<std::string> uri = target_.uri();
    if (!engine_ || !account) {
        error = "No registered SIP account";
    } else if (!uri) {
        error = "Invalid SIP address: " + target_.address();
    } else {
        sip::SIPStatus made = sip::SIPStatus::Success;
        // The engine raises no event of the new call before this block ends,
        // so the phone routes the call's first event to this session.
        sip::SIPStatus ran = engine_->perform([&] {
            int callId = -1;
            {
                std::lock_guard lock(mutex_);
                // enter read the state without keeping the lock, so two callers may both get here.
                // A set identifier_ shows that the first has dialled even though the state is
                // still None; the second then leaves without ending the session.
                if (state_ != SIPSessionStateNone || identifier_) {
                    made = sip::SIPStatus::InvalidState;  // entered twice at once
                    return;
                }
                made = engine_->makeCall(*account, *uri, &callId);
                if (made != sip::SIPStatus::Success) {
                    return;
                }
                identifier_ = callId;
            }
            // The session's lock is released by now, because the phone takes its own in this call.
            // phone cannot be null here, since the account came from it.
            phone->sessionDidTakeCall(shared_from_this(), callId);
        });
        if (made == sip::SIPStatus::InvalidState) {
            return;
        }
        if (ran != sip::SIPStatus::Success) {
            error = sipErrorString(ran);
        } else if (made != sip::SIPStatus::Success) {
            error = sipErrorString(made);
        }
    }
    if (error.empty()) {
        return;
    }
    platform::log::warn(platform::log::Sip, "making a call failed: " + error);
    // A dial that failed ends the session; its delegates and the phone hear it.
    sip::SIPCallInfo info;
    info.lastStatusText = error;
    dispatchAsyncOnQueue(sessionQueue_, queueTag_, [self = shared_from_this(), info] {
        // Checked again on the queue: the state may have moved since, and two failed dials must
        // not end the session twice.
        if (self->state() == SIPSessionStateNone) {
            self->transition(SIPSessionStateEnded, info);
        }
    });
}

void SIPSession::exit() {
    SIPSessionState s = state();
    // With no call to hang up, the exit is announced at once and the state stays as it is. In
    // other states the notice follows later, when the engine reports the call as disconnected.
    if (s == SIPSessionStateNone || SIPSessionStateIsTerminal(s)) {
        postExit(CVXValue::map({{"state", static_cast<unsigned>(s)}}));
        return;
    }
    std::optional<int> id = identifier();
    if (!id || !engine_) {
        return;
    }
    sip::SIPStatus st = engine_->hangupCall(*id, 0);
    if (st != sip::SIPStatus::Success) {
        platform::log::warn(platform::log::Sip, "hanging up failed: " + sipErrorString(st));
    }
}

void SIPSession::sendDTMF(const std::string& digits) {
    std::optional<int> id = identifier();
    if (!id || !engine_ || !isDtmfDigits(digits)) {
        return;
    }
    (void)engine_->dialDtmf(*id, digits);
}

void SIPSession::callStateChanged(const sip::SIPCallInfo& info) {
    {
        std::lock_guard lock(mutex_);
        if (!identifier_ || *identifier_ != info.callId) {
            return;  // another call's event
        }
        if (!info.callIdText.empty()) {
            // The call's own id replaces the guid made at construction; an event without one keeps
            // what is there.
            guid_ = info.callIdText;
        }
    }
    // The work leaves the engine thread here. Both callers of transition run on sessionQueue_, and
    // the block's reference keeps the session alive until it is done.
    dispatchAsyncOnQueue(sessionQueue_, queueTag_, [self = shared_from_this(), info] {
        SIPSessionState current = self->state();
        SIPSessionState next = current;
        switch (info.state) {
            case sip::SIPInviteState::Calling:
                // Accepted from None only, so a late Calling event cannot take a confirmed call
                // back.
                if (current == SIPSessionStateNone) {
                    next = SIPSessionStateCalling;
                }
                break;
            case sip::SIPInviteState::Incoming:
                next = SIPSessionStateIncoming;
                break;
            case sip::SIPInviteState::Confirmed:
                next = SIPSessionStateConfirmed;
                break;
            case sip::SIPInviteState::Disconnected:
                // Example: 603 gives Declined and 408 Timeout, while 486 (Busy Here) or a normal
                // hang-up with 200 falls through to Ended.
                next = info.lastStatus == 404   ? SIPSessionStateNotFound
                       : info.lastStatus == 603 ? SIPSessionStateDeclined
                       : info.lastStatus == 408 ? SIPSessionStateTimeout
                                                : SIPSessionStateEnded;
                break;
            default:
                break;
        }
        // A terminal state is final: late events of the call change nothing.
        if (next == current || SIPSessionStateIsTerminal(current)) {
            return;
        }
        self->transition(next, info);
    });
}

void SIPSession::transition(SIPSessionState next, const sip::SIPCallInfo& last) {
    SIPSessionState previous;
    {
        std::lock_guard lock(mutex_);
        previous = state_;
        // One instant closes the old state and opens the new, so the durations join without a gap.
        Time t = now();
        endDates_[previous] = t;
        startDates_[next] = t;
    }
    auto self = shared_from_this();
    // Delegates are called asynchronously, so state() may already return the new state when this
    // one runs; that is why both states are passed along.
    multicastDelegate_.invoke([self, previous, next](SIPSessionDelegate& d) {
        d.sipSessionWillChangeFromState(self, previous, next);
    });
    {
        std::lock_guard lock(mutex_);
        state_ = next;
    }
    multicastDelegate_.invoke(
        [self, next](SIPSessionDelegate& d) { d.sipSessionDidChangeState(self, next); });
    if (SIPSessionStateIsTerminal(next)) {
        // "state" is the session's state, as in every exit notice; the
        // library's view of the end goes under its own keys.
        CVXValue info = CVXValue::map({{"state", static_cast<unsigned>(next)},
                                       {"laststate", last.lastStatus},
                                       {"laststatetext", last.lastStatusText}});
        // A negative id means there was no call, and the notice then carries neither of the call's
        // keys.
        if (last.callId >= 0) {
            info.set("call_id", last.callId);
            info.set("info_call_id", last.callIdText);
        }
        postExit(info);
    }
}

// The phone is told first, so a listener that dials again on the notice finds no current session
// in its way. If the phone is gone, the notice is still posted.
void SIPSession::postExit(const CVXValue& userInfo) {
    if (auto phone = phone_.lock()) {
        phone->sessionDidExit(shared_from_this());
    }
    if (center_) {
        center_->post(SIPSessionExitedNotification,
                      CVXValue(std::static_pointer_cast<CVXObject>(shared_from_this())), userInfo);
    }
}

uint64_t SIPSession::durationForState(unsigned state) const {
    if (SIPSessionStateIsTerminal(state)) {
        return kNoDuration;
    }
    if (state > SIPSessionStateNotFound) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    auto start = startDates_.find(state);
    if (start == startDates_.end()) {
        return 0;
    }
    // A state lasts until the session left it; an ended call stops counting.
    auto end = endDates_.find(state);
    // Example: a state entered at 10:00:00 and left at 10:01:30.9 gives 90, the fraction being cut
    // off; one not yet left counts up to now.
    Time until = end != endDates_.end() ? end->second : now();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(until - start->second).count();
    // If the clock was set back between the two dates the difference is negative, and it counts as
    // 0 instead of wrapping to a huge unsigned number.
    return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

uint64_t SIPSession::durationForCurrentState() const {
    return durationForState(state());
}

std::optional<int> SIPSession::identifier() const {
    std::lock_guard lock(mutex_);
    return identifier_;
}

std::string SIPSession::guid() const {
    std::lock_guard lock(mutex_);
    return guid_;
}

// The value lasts until an event brings a call id text, which callStateChanged stores over it.
void SIPSession::setGuid(std::string guid) {
    std::lock_guard lock(mutex_);
    guid_ = std::move(guid);
}

SIPSessionState SIPSession::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}
