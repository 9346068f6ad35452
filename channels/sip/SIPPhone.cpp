/*
 * Joins the SIP engine to sessions, delegates and the notification centre. create builds the phone
 * and then hands the engine its callbacks; registration results return through onRegisterStatus,
 * and call events are routed by call id through callSessions_. State shared by the engine's and
 * the callers' threads sits under mutex_, which is released before register callbacks run or
 * notices are posted. p_engine is the way to the engine: it runs a deferred start or waits for a
 * background one first.
 */
#include "channels/sip/SIPPhone.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <unistd.h>

#include "channels/sip/SIPSession.h"
#include "platform/log/Log.h"

using platform::foundation::NotificationCenter;

namespace {

// "Display <sip:user@host:port;params>" -> "user@host". A text without angle
// brackets is taken whole; one without ":" keeps its text.
std::string remoteAddressFrom(const std::string& remoteInfo) {
    std::string inner = remoteInfo;
    size_t open = remoteInfo.find('<');
    // The search begins at the "<", so a ">" earlier in the display name cannot be taken for the
    // closing bracket.
    size_t close = remoteInfo.find('>', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) {
        inner = remoteInfo.substr(open + 1, close - open - 1);
    }
    size_t colon = inner.find(':');
    if (colon == std::string::npos) {
        return inner;
    }
    size_t next = inner.find_first_of(":;?>", colon + 1);
    return inner.substr(colon + 1, next == std::string::npos ? next : next - colon - 1);
}

// The process phone's folder under the system's temporary folder, named by
// the process, and removed as the process ends: by a normal exit and by the
// quick exit a signal leads to.
const std::string& processPhoneFolder() {
    // The string is never deleted, so the exit handlers can read it whatever the order in which
    // statics are destroyed.
    static const std::string* dir = new std::string(
        (std::filesystem::temp_directory_path() / ("corvex-sip-" + std::to_string(::getpid())))
            .string());
    return *dir;
}

// defaultPhone reads this once, while it builds the phone; a value stored later changes nothing.
std::atomic<SIPPhoneSettings::Start> gDefaultStart{SIPPhoneSettings::Start::AtCreation};

// The error_code overload is used because this runs as an exit handler, where an exception leaving
// the function would terminate the process.
void removeProcessPhoneFolder() {
    std::error_code ec;
    std::filesystem::remove_all(processPhoneFolder(), ec);
}

}  // namespace

void SIPPhone::setDefaultPhoneStart(SIPPhoneSettings::Start start) {
    gDefaultStart = start;
}

// The phone is built in the initialiser of a function static, so threads that ask for it at the
// same time wait for one construction and get the same phone.
std::shared_ptr<SIPPhone> SIPPhone::defaultPhone() {
    // Started once and never destroyed: the process owns it to the end.
    static auto* phone = new std::shared_ptr<SIPPhone>([] {
        SIPPhoneSettings settings;
        settings.start = gDefaultStart.load();
        settings.engine.dataDir = processPhoneFolder();
        // Made with the phone, whenever its engine starts.
        std::error_code ec;
        std::filesystem::create_directories(settings.engine.dataDir, ec);
        // Both registrations are needed: std::exit does not run the at_quick_exit handlers, and
        // std::quick_exit does not run the atexit ones.
        std::atexit(removeProcessPhoneFolder);
        std::at_quick_exit(removeProcessPhoneFolder);
        // The default centre is not the phone's to delete, so the shared pointer gets a deleter
        // that does nothing.
        auto center = std::shared_ptr<NotificationCenter>(&NotificationCenter::defaultCenter(),
                                                          [](NotificationCenter*) {});
        return create(sip::createLinphoneEngine(), settings, std::move(center));
    }());
    return *phone;
}

std::shared_ptr<SIPPhone> SIPPhone::create(std::shared_ptr<sip::SIPEngine> engine,
                                           SIPPhoneSettings settings,
                                           std::shared_ptr<NotificationCenter> center) {
    // Two steps are needed: weak_from_this in setupEngine is empty until a shared_ptr owns the
    // phone, so the constructor cannot install the callbacks itself.
    std::shared_ptr<SIPPhone> phone(
        new SIPPhone(std::move(engine), std::move(settings), std::move(center)));
    phone->setupEngine();
    return phone;
}

SIPPhone::SIPPhone(std::shared_ptr<sip::SIPEngine> engine, SIPPhoneSettings settings,
                   std::shared_ptr<NotificationCenter> center)
    : engine_(std::move(engine)),
      settings_(std::move(settings)),
      center_(std::move(center)),
      phoneQueue_(CVXCreateTaggedQueue("queue.sip.phone", this)) {
    // The registrar keeps the Contact the phone registers.
    settings_.engine.contactRewrite = false;
}

// After an explicit shutdown this does nothing; otherwise a registration still pending is answered
// with a failure here.
SIPPhone::~SIPPhone() {
    shutdown();
}

namespace {

// The engine's callbacks keep the phone alive while they run; the last
// reference, should the owner have let go meanwhile, is dropped off the
// engine thread, since the phone's end stops that thread.
template <class F>
auto withPhone(std::weak_ptr<SIPPhone> weak, F f) {
    // The capture is weak because the phone owns the engine and the engine is given these
    // callbacks: a strong one would close a cycle and neither would be freed.
    return [weak = std::move(weak), f](const auto& info) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        f(*self, info);
        // The reference is moved, not copied; a copy would leave one on the engine thread that
        // could turn out to be the last.
        platform::dispatch::globalQueue()->async([self = std::move(self)] {});
    };
}

}  // namespace

void SIPPhone::setupEngine() {
    std::weak_ptr<SIPPhone> weak = weak_from_this();
    sip::SIPEngineCallbacks callbacks;
    callbacks.onIncomingCall = withPhone(
        weak, [](SIPPhone& self, const sip::SIPCallInfo& info) { self.onIncomingCall(info); });
    callbacks.onCallState = withPhone(
        weak, [](SIPPhone& self, const sip::SIPCallInfo& info) { self.onCallState(info); });
    // The engine joins call audio to the sound device (or files) itself.
    callbacks.onCallMediaState = [](int, bool) {};
    callbacks.onRegState = withPhone(
        weak, [](SIPPhone& self, const sip::SIPAccountInfo& info) { self.onRegisterStatus(info); });
    // The closure holds the engine and copies of what it needs, not the phone, so a background
    // start can finish after the phone's owner has let go. It moves its callbacks out and is
    // therefore good for one run.
    auto start = [engine = engine_, config = settings_.engine,
                  callbacks = std::move(callbacks)]() mutable {
        sip::SIPStatus st = engine->start(config, std::move(callbacks));
        // A failed start is only logged. p_engine still returns the engine afterwards, and each
        // operation deals with the status it gets.
        if (st != sip::SIPStatus::Success) {
            platform::log::error(platform::log::Sip,
                                 "SIP engine did not start: " + sipErrorString(st));
        }
    };
    // With AtCreation both deferredStart_ and started_ stay empty, so p_engine has nothing to run
    // or wait for.
    switch (settings_.start) {
        case SIPPhoneSettings::Start::AtCreation:
            start();
            return;
        case SIPPhoneSettings::Start::OnFirstUse:
            deferredStart_ = std::move(start);
            return;
        case SIPPhoneSettings::Start::InBackground:
            break;
    }
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(start));
    // The future is stored before the thread begins and before create returns, so no user of the
    // phone can miss it. It becomes ready when the start returns, successful or not, and unlike
    // one from std::async it does not block when destroyed.
    started_ = task->get_future().share();
    std::thread([task] { (*task)(); }).detach();
}

// The phone's state is cleared first, then the engine stopped, then the pending callback called. A
// second call returns at once, even if the first is still stopping the engine.
void SIPPhone::shutdown() {
    RegisterCallback pending;
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) {
            return;
        }
        shutDown_ = true;
        pending = std::move(pending_.callback);
        // A moved-from std::function has an unspecified value, so it is reset explicitly:
        // onRegisterStatus tests it to decide whether anyone still waits.
        pending_ = {};
        identifier_.reset();
        currentAccount_.reset();
    }
    // A phone never used is not started only to be shut down.
    std::call_once(startOnce_, [] {});
    // The once flag is now spent, so p_engine skips a deferred start, but it still waits for a
    // background one; the engine is not shut down in the middle of that start.
    p_engine()->shutdown();
    // Called without mutex_, so the callback may use the phone's own methods.
    if (pending) {
        pending(true, "SIP phone shut down");
    }
}

void SIPPhone::addDelegate(std::weak_ptr<SIPPhoneDelegate> delegate, CVXQueue delegateQueue) {
    multicastDelegate_.add(std::move(delegate), std::move(delegateQueue));
}

void SIPPhone::removeDelegate(const std::shared_ptr<SIPPhoneDelegate>& delegate) {
    multicastDelegate_.remove(delegate);
}

void SIPPhone::removeAllDelegates() {
    multicastDelegate_.removeAll();
}

void SIPPhone::removeAllRegisteredAccounts() {
    for (int id : p_engine()->accounts()) {
        (void)p_engine()->removeAccount(id);
    }
}

// The callback is answered here if the registration cannot be set up, and otherwise by
// onRegisterStatus. Bad addresses are found before the engine is touched and leave the present
// registration alone; an addAccount that fails comes after the old accounts were removed and
// leaves none.
void SIPPhone::registerAtServer(const std::string& server, const SIPTarget& target,
                                const std::string& password, RegisterCallback callback) {
    std::optional<std::string> failure;
    std::optional<std::string> accountUri = target.uri();
    // The server goes through the same check as any address: a host with an
    // optional port, nothing more.
    std::optional<std::string> registrarUri = SIPTarget("registrar", server).uri();
    if (!accountUri || !registrarUri) {
        failure = "Invalid SIP account or server address";
    }
    RegisterCallback replaced;
    if (!failure) {
        sip::SIPAccountConfig config;
        config.id = *accountUri;
        // registrarUri served only as the check; the engine gets the text built here, so
        // "sip.example.org:5070" becomes "sip:sip.example.org:5070".
        config.registrar = "sip:" + server;
        config.userName = target.name();
        config.realm = "*";
        config.password = password;
        config.expiry = settings_.registrationExpiry;
        config.retryInterval = settings_.registrationRetry;
        config.publishPresence = settings_.publishPresence;
        config.registrationTimeout = settings_.registrationTimeout;
        sip::SIPStatus added = sip::SIPStatus::Success;
        // One block on the engine thread: no registration notice can come
        // between adding the account and keeping its callback.
        sip::SIPStatus ran = p_engine()->perform([&] {
            removeAllRegisteredAccounts();
            int accountId = -1;
            added = p_engine()->addAccount(config, &accountId);
            std::lock_guard lock(mutex_);
            // The earlier registration's callback is only taken out here and is called after the
            // block, when neither mutex_ nor the engine is held up by it.
            replaced = std::move(pending_.callback);
            pending_ = {};
            identifier_.reset();
            currentAccount_.reset();
            if (added == sip::SIPStatus::Success) {
                currentAccount_ = accountId;
                // The callback is moved away only once the account exists, so after a failed
                // addAccount it is still in the parameter to be told.
                pending_ = {accountId, std::move(callback)};
            }
        });
        // ran is looked at first because added keeps its initial Success when the block does not
        // run.
        if (ran != sip::SIPStatus::Success) {
            failure = sipErrorString(ran);
        } else if (added != sip::SIPStatus::Success) {
            failure = sipErrorString(added);
        }
    }
    if (replaced) {
        replaced(true, "Registration replaced by a newer one");
    }
    if (failure && callback) {
        callback(true, *failure);
    }
}

void SIPPhone::unregisterFromServer() {
    RegisterCallback pending;
    // If nothing has needed the engine yet, asking for it here would run a deferred start just to
    // remove accounts that do not exist.
    if (engineAsked_) {
        (void)p_engine()->perform([&] { removeAllRegisteredAccounts(); });
    }
    {
        std::lock_guard lock(mutex_);
        pending = std::move(pending_.callback);
        pending_ = {};
        identifier_.reset();
        currentAccount_.reset();
    }
    if (pending) {
        pending(true, "Unregistered before the registration completed");
    }
}

void SIPPhone::onRegisterStatus(const sip::SIPAccountInfo& info) {
    RegisterCallback callback;
    {
        std::lock_guard lock(mutex_);
        // An empty currentAccount_ equals no id, so a late 200 after unregistering cannot bring
        // identifier_ back, nor can one for a replaced account. A failure does not clear
        // identifier_; it keeps naming the last success.
        if (currentAccount_ == info.accountId && info.status == 200) {
            identifier_ = info.accountId;
        }
        // Only this account's own outcome answers its callback, once.
        if (pending_.callback && pending_.accountId == info.accountId) {
            callback = std::move(pending_.callback);
            pending_ = {};
        }
    }
    if (callback) {
        // A status of 200 gives (false, ""); 403 with the text "Forbidden" gives (true,
        // "Forbidden").
        callback(info.status != 200, info.status == 200 ? std::string() : info.statusText);
    }
    // Posted for every account event, replaced accounts included; listeners tell them apart by
    // "acc_id".
    center_->post(SIPRegisterStatusNotification, {},
                  CVXValue::map({{"acc_id", info.accountId},
                                 {"status", info.status},
                                 {"status_text", info.statusText}}));
}

void SIPPhone::onIncomingCall(const sip::SIPCallInfo& info) {
    std::string remote = remoteAddressFrom(info.remoteInfo);
    // Creating the session with a call id enters it in callSessions_ before this callback returns,
    // so the call's next event already finds it.
    auto session = SIPSession::create(shared_from_this(), SIPTarget::fromAddress(remote),
                                      SIPSessionStateIncoming, info.callId);
    session->setGuid(info.callIdText);
    int callId = info.callId;
    std::weak_ptr<SIPPhone> weak = weak_from_this();
    // The block holds the phone weakly but the session strongly: the phone's own references to the
    // session are weak, so without this one it would die before a delegate could keep it.
    dispatchAsyncOnQueue(phoneQueue_, queueTag_, [weak, session, callId] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        bool busy;
        {
            std::lock_guard lock(self->mutex_);
            // Busy means that a session object is still alive and has not left. One dropped by its
            // owner counts as free, though nobody reset the pointer.
            busy = self->currentSession_.lock() != nullptr;
            if (!busy) {
                self->currentSession_ = session;
            }
        }
        if (busy) {
            // While the session is Incoming, exit hangs up through the engine. When it ends later,
            // sessionDidExit leaves the other, current session in place.
            session->exit();
            self->multicastDelegate_.invoke([self, session](SIPPhoneDelegate& d) {
                d.sipPhoneDidMissNewSession(*self, session);
            });
            return;
        }
        (void)self->p_engine()->answerCall(callId, 180);
        // The call has been answered with 180 (Ringing) only; it is accepted when someone calls
        // the session's enter, which sends 200.
        self->multicastDelegate_.invoke([self, session](SIPPhoneDelegate& d) {
            d.sipPhoneDidReciveNewSession(*self, session);
        });
    });
    // This does not wait for phoneQueue_: listeners may hear of the call before the delegates do,
    // and also hear of calls turned away as busy.
    center_->post(SIPIncomingCallNotification, {},
                  CVXValue::map({{"call_id", info.callId},
                                 {"info_call_id", info.callIdText},
                                 {"remote_address", remote}}));
}

void SIPPhone::onCallState(const sip::SIPCallInfo& info) {
    std::shared_ptr<SIPSession> session;
    {
        std::lock_guard lock(mutex_);
        auto it = callSessions_.find(info.callId);
        if (it != callSessions_.end()) {
            session = it->second.lock();
            // The session was locked before the entry goes, so it still receives the final event
            // below. An entry whose session has died is dropped at the call's next event.
            if (!session || info.state == sip::SIPInviteState::Disconnected) {
                callSessions_.erase(it);
            }
        }
    }
    if (session) {
        session->callStateChanged(info);
    }
    center_->post(SIPCallStatusChangedNotification, {},
                  CVXValue::map({{"call_id", info.callId},
                                 {"state", static_cast<unsigned>(info.state)},
                                 {"laststate", info.lastStatus},
                                 {"info_call_id", info.callIdText},
                                 {"laststatetext", info.lastStatusText}}));
}

void SIPPhone::sessionDidTakeCall(const std::shared_ptr<SIPSession>& session, int callId) {
    std::lock_guard lock(mutex_);
    // Assignment replaces an older entry, so a call id that comes up again leads to the newer
    // session.
    callSessions_[callId] = session;
}

// The dispatch is synchronous, so once this returns the phone is free for another session. The
// caller must not hold mutex_, which the block takes.
void SIPPhone::sessionDidExit(const std::shared_ptr<SIPSession>& session) {
    dispatchSyncOnQueue(phoneQueue_, queueTag_, [&] {
        std::lock_guard lock(mutex_);
        // Compared by identity: two sessions without a call id are not the same.
        if (currentSession_.lock() == session) {
            currentSession_.reset();
        }
    });
}

std::shared_ptr<SIPSession> SIPPhone::makeCallToTarget(const SIPTarget& target) {
    // A quick refusal only. The test is repeated on the queue because an incoming call may have
    // become current in between.
    if (currentSession()) {
        return nullptr;
    }
    std::shared_ptr<SIPSession> made;
    dispatchSyncOnQueue(phoneQueue_, queueTag_, [&] {
        std::lock_guard lock(mutex_);
        if (currentSession_.lock()) {
            return;
        }
        // No call id is passed, so create does not call sessionDidTakeCall, which would lock
        // mutex_ a second time and hang.
        made = SIPSession::create(shared_from_this(), target, SIPSessionStateNone);
        currentSession_ = made;
    });
    // The phone keeps only a weak reference: if the caller drops the result, the place of the
    // current session is free again.
    return made;
}

// Muting sets the level to 0 and unmuting to 1, whatever it was before; the setting is not tied to
// a session.
void SIPPhone::setMute(bool mute) {
    (void)p_engine()->setMicrophoneLevel(mute ? 0.0f : 1.0f);
}

std::shared_ptr<SIPSession> SIPPhone::currentSession() const {
    std::lock_guard lock(mutex_);
    return currentSession_.lock();
}

std::optional<int> SIPPhone::identifier() const {
    std::lock_guard lock(mutex_);
    return identifier_;
}
