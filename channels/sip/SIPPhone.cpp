#include "channels/sip/SIPPhone.h"

#include <filesystem>

#include <unistd.h>

#include "channels/sip/SIPSession.h"
#include "platform/log/Log.h"

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

std::string sipErrorString(sip::SIPStatus status) {
    return sip::sipStatusText(status);
}

namespace {

// "Display <sip:user@host:port;params>" -> "user@host". A text without angle
// brackets is taken whole; one without ":" keeps its text.
std::string remoteAddressFrom(const std::string& remoteInfo) {
    std::string inner = remoteInfo;
    size_t open = remoteInfo.find('<');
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

}  // namespace

std::shared_ptr<SIPPhone> SIPPhone::defaultPhone() {
    // Started once and never destroyed: the process owns it to the end.
    static auto* phone = new std::shared_ptr<SIPPhone>([] {
        SIPPhoneSettings settings;
        settings.engine.dataDir =
            (std::filesystem::temp_directory_path() / ("corvex-sip-" + std::to_string(::getpid())))
                .string();
        auto center = std::shared_ptr<NotificationCenter>(&NotificationCenter::defaultCenter(),
                                                          [](NotificationCenter*) {});
        return create(sip::createLinphoneEngine(), settings, std::move(center));
    }());
    return *phone;
}

std::shared_ptr<SIPPhone> SIPPhone::create(std::shared_ptr<sip::SIPEngine> engine,
                                           SIPPhoneSettings settings,
                                           std::shared_ptr<NotificationCenter> center) {
    std::shared_ptr<SIPPhone> phone(
        new SIPPhone(std::move(engine), std::move(settings), std::move(center)));
    phone->setupNotificationObservers();
    phone->setupEngine();
    return phone;
}

SIPPhone::SIPPhone(std::shared_ptr<sip::SIPEngine> engine, SIPPhoneSettings settings,
                   std::shared_ptr<NotificationCenter> center)
    : engine_(std::move(engine)),
      settings_(std::move(settings)),
      center_(std::move(center)),
      phoneQueue_(CVXCreateTaggedQueue("queue.sip.phone", this)) {}

SIPPhone::~SIPPhone() {
    shutdown();
}

void SIPPhone::setupEngine() {
    // The callbacks hold the centre, not the phone: they never outlive the
    // engine, which the phone owns.
    auto center = center_;
    sip::SIPEngineCallbacks callbacks;
    callbacks.onIncomingCall = [center](const sip::SIPCallInfo& info) {
        center->post(SIPIncomingCallNotification, {},
                     CVXValue::map({{"call_id", info.callId},
                                    {"info_call_id", info.callIdText},
                                    {"remote_address", remoteAddressFrom(info.remoteInfo)}}));
    };
    callbacks.onCallState = [center](const sip::SIPCallInfo& info) {
        center->post(SIPCallStatusChangedNotification, {},
                     CVXValue::map({{"call_id", info.callId},
                                    {"state", static_cast<unsigned>(info.state)},
                                    {"laststate", info.lastStatus},
                                    {"info_call_id", info.callIdText},
                                    {"laststatetext", info.lastStatusText}}));
    };
    // The engine joins call audio to the sound device (or files) itself.
    callbacks.onCallMediaState = [](int, bool) {};
    callbacks.onRegState = [center](const sip::SIPAccountInfo& info) {
        center->post(SIPRegisterStatusNotification, {},
                     CVXValue::map({{"acc_id", info.accountId},
                                    {"status", info.status},
                                    {"status_text", info.statusText}}));
    };
    sip::SIPStatus st = engine_->start(settings_.engine, std::move(callbacks));
    if (st != sip::SIPStatus::Success) {
        platform::log::error(platform::log::Sip, "SIP engine did not start: " + sipErrorString(st));
    }
}

void SIPPhone::setupNotificationObservers() {
    std::weak_ptr<SIPPhone> weak = weak_from_this();
    observers_.push_back(
        center_->addObserver(SIPRegisterStatusNotification, [weak](const Notification& n) {
            if (auto self = weak.lock()) {
                self->onRegisterStatus(n);
            }
        }));
    observers_.push_back(
        center_->addObserver(SIPIncomingCallNotification, [weak](const Notification& n) {
            if (auto self = weak.lock()) {
                self->onIncomingCall(n);
            }
        }));
    observers_.push_back(
        center_->addObserver(SIPSessionExitedNotification, [weak](const Notification& n) {
            if (auto self = weak.lock()) {
                self->onSessionExited(n);
            }
        }));
}

void SIPPhone::shutdown() {
    RegisterCallback pending;
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) {
            return;
        }
        shutDown_ = true;
        pending = std::move(pending_.callback);
        pending_ = {};
        identifier_.reset();
        currentAccount_.reset();
    }
    for (auto token : observers_) {
        center_->removeObserver(token);
    }
    observers_.clear();
    engine_->shutdown();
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
    for (int id : engine_->accounts()) {
        (void)engine_->removeAccount(id);
    }
}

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
        config.registrar = "sip:" + server;
        config.userName = target.name();
        config.realm = "*";
        config.password = password;
        config.expiry = settings_.registrationExpiry;
        config.retryInterval = settings_.registrationRetry;
        config.publishPresence = settings_.publishPresence;
        config.contactRewrite = false;
        sip::SIPStatus added = sip::SIPStatus::Success;
        // One block on the engine thread: no registration notice can come
        // between adding the account and keeping its callback.
        sip::SIPStatus ran = engine_->perform([&] {
            removeAllRegisteredAccounts();
            int accountId = -1;
            added = engine_->addAccount(config, &accountId);
            std::lock_guard lock(mutex_);
            replaced = std::move(pending_.callback);
            pending_ = {};
            identifier_.reset();
            currentAccount_.reset();
            if (added == sip::SIPStatus::Success) {
                currentAccount_ = accountId;
                pending_ = {accountId, std::move(callback)};
            }
        });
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
    (void)engine_->perform([&] { removeAllRegisteredAccounts(); });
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

void SIPPhone::onRegisterStatus(const Notification& note) {
    int accountId = static_cast<int>(note.userInfo["acc_id"].toInt64(-1));
    uint64_t status = note.userInfo["status"].toUInt64();
    std::string text = note.userInfo["status_text"].toString();
    RegisterCallback callback;
    {
        std::lock_guard lock(mutex_);
        if (currentAccount_ == accountId && status == 200) {
            identifier_ = accountId;
        }
        // Only this account's own outcome answers its callback, once.
        if (pending_.callback && pending_.accountId == accountId) {
            callback = std::move(pending_.callback);
            pending_ = {};
        }
    }
    if (callback) {
        callback(status != 200, status == 200 ? std::string() : text);
    }
}

void SIPPhone::onIncomingCall(const Notification& note) {
    int callId = static_cast<int>(note.userInfo["call_id"].toInt64(-1));
    auto session = SIPSession::create(
        shared_from_this(), SIPTarget::fromAddress(note.userInfo["remote_address"].toString()),
        SIPSessionStateIncoming, callId);
    session->setGuid(note.userInfo["info_call_id"].toString());
    std::weak_ptr<SIPPhone> weak = weak_from_this();
    dispatchAsyncOnQueue(phoneQueue_, queueTag_, [weak, session, callId] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        bool busy;
        {
            std::lock_guard lock(self->mutex_);
            busy = self->currentSession_.lock() != nullptr;
            if (!busy) {
                self->currentSession_ = session;
            }
        }
        if (busy) {
            session->exit();
            self->multicastDelegate_.invoke([self, session](SIPPhoneDelegate& d) {
                d.sipPhoneDidMissNewSession(*self, session);
            });
            return;
        }
        (void)self->engine_->answerCall(callId, 180);
        self->multicastDelegate_.invoke([self, session](SIPPhoneDelegate& d) {
            d.sipPhoneDidReciveNewSession(*self, session);
        });
    });
}

void SIPPhone::onSessionExited(const Notification& note) {
    auto session = note.object.object<SIPSession>();
    if (!session) {
        return;
    }
    dispatchSyncOnQueue(phoneQueue_, queueTag_, [&] {
        std::lock_guard lock(mutex_);
        // Compared by identity: two sessions without a call id are not the same.
        if (currentSession_.lock() == session) {
            currentSession_.reset();
        }
    });
}

std::shared_ptr<SIPSession> SIPPhone::makeCallToTarget(const SIPTarget& target) {
    if (currentSession()) {
        return nullptr;
    }
    std::shared_ptr<SIPSession> made;
    dispatchSyncOnQueue(phoneQueue_, queueTag_, [&] {
        std::lock_guard lock(mutex_);
        if (currentSession_.lock()) {
            return;
        }
        made = SIPSession::create(shared_from_this(), target, SIPSessionStateNone);
        currentSession_ = made;
    });
    return made;
}

void SIPPhone::setMute(bool mute) {
    (void)engine_->setMicrophoneLevel(mute ? 0.0f : 1.0f);
}

std::shared_ptr<SIPSession> SIPPhone::currentSession() const {
    std::lock_guard lock(mutex_);
    return currentSession_.lock();
}

std::optional<int> SIPPhone::identifier() const {
    std::lock_guard lock(mutex_);
    return identifier_;
}
