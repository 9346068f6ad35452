// The SIP user agent: one registered account, outgoing and incoming calls as
// SIPSession objects, at most one session in progress. Engine callbacks run on
// the engine's thread and become notifications of the phone's centre; the
// current session changes only on "queue.sip.phone". Sessions are shared:
// the phone keeps the current one weakly, its owner keeps it alive.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "channels/sip/SIPEngine.h"
#include "channels/sip/SIPMulticastDelegate.h"
#include "channels/sip/SIPTarget.h"
#include "core/CVXDispatch.h"
#include "platform/foundation/NotificationCenter.h"

class SIPPhone;
class SIPSession;

inline constexpr const char* SIPIncomingCallNotification = "SIPIncomingCallNotification";
inline constexpr const char* SIPCallStatusChangedNotification = "SIPCallStatusChangedNotification";
inline constexpr const char* SIPRegisterStatusNotification = "SIPRegisterStatusNotification";
inline constexpr const char* SIPSessionExitedNotification = "SIPSessionExitedNotification";

class SIPPhoneDelegate {
public:
    virtual ~SIPPhoneDelegate() = default;
    // An incoming call became the current session.
    virtual void sipPhoneDidReciveNewSession(SIPPhone&, const std::shared_ptr<SIPSession>&) {}
    // An incoming call arrived while another session was current; it was rejected.
    virtual void sipPhoneDidMissNewSession(SIPPhone&, const std::shared_ptr<SIPSession>&) {}
};

struct SIPPhoneSettings {
    sip::SIPEngineConfig engine;
    std::chrono::seconds registrationExpiry{120};
    std::chrono::milliseconds registrationRetry{std::chrono::seconds(30)};
    bool publishPresence = true;
};

std::string sipErrorString(sip::SIPStatus status);

class SIPPhone : public std::enable_shared_from_this<SIPPhone> {
public:
    // Called once with (failed, text): the outcome of the account's first
    // registration, or why there will be none.
    using RegisterCallback = std::function<void(bool failed, const std::string& text)>;

    // The phone of the process, over liblinphone, posting to the default centre.
    static std::shared_ptr<SIPPhone> defaultPhone();
    // A phone over `engine`, which it starts. Start failures are logged; the
    // phone exists regardless and later operations report their own errors.
    static std::shared_ptr<SIPPhone> create(
        std::shared_ptr<sip::SIPEngine> engine, SIPPhoneSettings settings,
        std::shared_ptr<platform::foundation::NotificationCenter> center);
    ~SIPPhone();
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
    std::optional<int> identifier() const;

    // Ends the engine: calls end, accounts go, a pending callback fails.
    void shutdown();

    const std::shared_ptr<sip::SIPEngine>& engine() const { return engine_; }
    const std::shared_ptr<platform::foundation::NotificationCenter>& notificationCenter() const {
        return center_;
    }

private:
    SIPPhone(std::shared_ptr<sip::SIPEngine> engine, SIPPhoneSettings settings,
             std::shared_ptr<platform::foundation::NotificationCenter> center);
    void setupEngine();
    void setupNotificationObservers();
    void removeAllRegisteredAccounts();  // on the engine thread
    void onRegisterStatus(const platform::foundation::Notification& note);
    void onIncomingCall(const platform::foundation::Notification& note);
    void onSessionExited(const platform::foundation::Notification& note);

    std::shared_ptr<sip::SIPEngine> engine_;
    SIPPhoneSettings settings_;
    std::shared_ptr<platform::foundation::NotificationCenter> center_;
    CVXQueue phoneQueue_;
    const void* queueTag_ = this;
    SIPMulticastDelegate<SIPPhoneDelegate> multicastDelegate_;
    std::vector<platform::foundation::NotificationCenter::Token> observers_;

    // Touched from the engine thread and the callers' threads.
    mutable std::mutex mutex_;
    struct Pending {
        int accountId = -1;
        RegisterCallback callback;
    } pending_;
    std::optional<int> currentAccount_;
    std::optional<int> identifier_;
    bool shutDown_ = false;

    // Changed only on phoneQueue_.
    std::weak_ptr<SIPSession> currentSession_;
};
