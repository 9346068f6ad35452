// The SIP user agent: one registered account, outgoing and incoming calls as
// SIPSession objects, at most one session in progress. Engine callbacks run on
// the engine's thread: the phone hands each session the events of its own
// call, then posts them to the phone's centre for anyone else who listens.
// The current session changes only on "queue.sip.phone". Sessions are shared:
// the phone keeps them weakly, their owner keeps them alive.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <unordered_map>

#include "channels/sip/SIPEngine.h"
#include "channels/sip/SIPMulticastDelegate.h"
#include "channels/sip/SIPNotifications.h"
#include "channels/sip/SIPSessionHost.h"
#include "channels/sip/SIPTarget.h"
#include "core/CVXDispatch.h"
#include "platform/foundation/NotificationCenter.h"

class SIPPhone;
class SIPSession;

class SIPPhoneDelegate {
public:
    virtual ~SIPPhoneDelegate() = default;
    // An incoming call became the current session.
    virtual void sipPhoneDidReciveNewSession(SIPPhone&, const std::shared_ptr<SIPSession>&) {}
    // An incoming call arrived while another session was current; it was rejected.
    virtual void sipPhoneDidMissNewSession(SIPPhone&, const std::shared_ptr<SIPSession>&) {}
};

struct SIPPhoneSettings {
    // The phone registers with contact rewriting off, whatever this says.
    sip::SIPEngineConfig engine;
    std::chrono::seconds registrationExpiry{120};
    std::chrono::milliseconds registrationRetry{std::chrono::seconds(30)};
    // How long a registration may go unanswered before its callback fails.
    std::chrono::milliseconds registrationTimeout{std::chrono::seconds(32)};
    bool publishPresence = true;
    // When the engine starts. Starting the SIP library takes about a tenth
    // of a second and maps some eighty libraries, which a window's first
    // frame should not wait for.
    enum class Start {
        AtCreation,    // in create(), on the caller's thread
        InBackground,  // on a thread of its own; create() returns at once
        OnFirstUse,    // when an operation first needs it, on that caller's thread
    };
    Start start = Start::AtCreation;
};

class SIPPhone : public SIPSessionHost, public std::enable_shared_from_this<SIPPhone> {
public:
    // Called once with (failed, text): the outcome of the account's first
    // registration, or why there will be none.
    using RegisterCallback = std::function<void(bool failed, const std::string& text)>;

    // The phone of the process, over liblinphone, posting to the default centre.
    static std::shared_ptr<SIPPhone> defaultPhone();
    // When the process phone starts its engine (see SIPPhoneSettings::start);
    // set before it is first asked for. The application sets it; a process
    // that may end within a background start (a short test) keeps the start
    // on the caller, so that no start runs while the process ends.
    static void setDefaultPhoneStart(SIPPhoneSettings::Start start);
    // A phone over `engine`, which it starts. Start failures are logged; the
    // phone exists regardless and later operations report their own errors.
    static std::shared_ptr<SIPPhone> create(
        std::shared_ptr<sip::SIPEngine> engine, SIPPhoneSettings settings,
        std::shared_ptr<platform::foundation::NotificationCenter> center);
    ~SIPPhone() override;
    SIPPhone(const SIPPhone&) = delete;
    SIPPhone& operator=(const SIPPhone&) = delete;

    void addDelegate(std::weak_ptr<SIPPhoneDelegate> delegate, CVXQueue delegateQueue);
    void removeDelegate(const std::shared_ptr<SIPPhoneDelegate>& delegate);
    void removeAllDelegates();

    // Replaces every account by one for `target` at `server` ("host[:port]").
    void registerAtServer(const std::string& server, const SIPTarget& target,
                          const std::string& password, RegisterCallback callback);
    // Removes every account; a later call has no account to dial from.
    void unregisterFromServer();

    // A new outgoing session in state 0, now current; nothing while one is.
    std::shared_ptr<SIPSession> makeCallToTarget(const SIPTarget& target);
    void setMute(bool mute);

    std::shared_ptr<SIPSession> currentSession() const;
    // The account of the last successful registration; none after unregistering.
    std::optional<int> identifier() const override;

    // Ends the engine: calls end, accounts go, a pending callback fails.
    void shutdown();

    const std::shared_ptr<sip::SIPEngine>& engine() const { return p_engine(); }
    const std::shared_ptr<platform::foundation::NotificationCenter>& notificationCenter() const {
        return center_;
    }

    // What sessions ask of their phone.
    std::shared_ptr<sip::SIPEngine> sessionEngine() const override { return p_engine(); }
    std::shared_ptr<platform::foundation::NotificationCenter> sessionNotificationCenter()
        const override {
        return center_;
    }
    void sessionDidTakeCall(const std::shared_ptr<SIPSession>& session, int callId) override;
    void sessionDidExit(const std::shared_ptr<SIPSession>& session) override;

private:
    SIPPhone(std::shared_ptr<sip::SIPEngine> engine, SIPPhoneSettings settings,
             std::shared_ptr<platform::foundation::NotificationCenter> center);
    void setupEngine();
    // The engine once it has started (started here on first use).
    const std::shared_ptr<sip::SIPEngine>& p_engine() const {
        std::call_once(startOnce_, [this] {
            engineAsked_ = true;
            if (deferredStart_) {
                deferredStart_();
                deferredStart_ = nullptr;
            }
        });
        if (started_.valid()) {
            started_.wait();
        }
        return engine_;
    }
    void removeAllRegisteredAccounts();  // on the engine thread
    // Engine callbacks, on the engine thread.
    void onRegisterStatus(const sip::SIPAccountInfo& info);
    void onIncomingCall(const sip::SIPCallInfo& info);
    void onCallState(const sip::SIPCallInfo& info);

    std::shared_ptr<sip::SIPEngine> engine_;
    std::shared_future<void> started_;  // set when the engine starts in the background
    // The start left for the first use; taken once.
    mutable std::once_flag startOnce_;
    mutable std::function<void()> deferredStart_;
    // Whether anything has needed the engine yet: a phone never used has
    // nothing registered to take back.
    mutable std::atomic<bool> engineAsked_{false};
    SIPPhoneSettings settings_;
    std::shared_ptr<platform::foundation::NotificationCenter> center_;
    CVXQueue phoneQueue_;
    const void* queueTag_ = this;
    SIPMulticastDelegate<SIPPhoneDelegate> multicastDelegate_;

    // Touched from the engine thread and the callers' threads.
    mutable std::mutex mutex_;
    struct Pending {
        int accountId = -1;
        RegisterCallback callback;
    } pending_;
    std::optional<int> currentAccount_;
    std::optional<int> identifier_;
    bool shutDown_ = false;
    // The session of each call, by the engine's call id.
    std::unordered_map<int, std::weak_ptr<SIPSession>> callSessions_;

    // Changed only on phoneQueue_.
    std::weak_ptr<SIPSession> currentSession_;
};
