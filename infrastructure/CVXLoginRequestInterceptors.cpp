/*
 * Takes a login through three steps after the server has answered it: SIP registration, XMPP
 * connection, then opening the account's stores. CVXLoginStepInterceptor routes a returning
 * request to its step in CVXLoginPipeline, and a step passes it on with returnBack, at once or
 * when the phone or stream reports. The steps and stream callbacks run on queue_, which guards the
 * shared state: current_ is the login under way, held_ the one waiting for the stream. The SIP
 * step must come first, since it sets current_ and the later steps only pass on a login that is
 * not current. Errors travel in the response, where later steps see them.
 */
#include "infrastructure/CVXLoginRequestInterceptors.h"

#include <cstdlib>

#include "channels/sip/SIPPhone.h"
#include "core/CVXDataStorager.h"
#include "core/CVXInteractionTargetMapper.h"
#include "core/CVXNotificationNames.h"
#include "core/CVXResourceStorager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Log.h"

using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;

namespace {

constexpr const char* kServiceFailureText =
    "对不起亲，我们正在排查网络故障，请稍后再试，带来不便敬请谅解，如还有疑问请咨询5楼客服中心的"
    "工作人员。错误码：";
constexpr const char* kRESTLoginFailureCode = "1008";
constexpr const char* kXMPPLoginFailureCode = "1006";

void setError(const CVXRequestResultControllerPtr& controller, const std::string& text) {
    auto response = controller->response();
    // A request that came back without a response gets one here, so that the error has a place to
    // travel in.
    if (!response) {
        response = CVXResponse::response();
        controller->setResponse(response);
    }
    response->status().setIsError(true);
    response->status().setErrorInfo(text);
    platform::log::warn(platform::log::Infrastructure, "login failed: " + text);
}

bool isError(const CVXRequestResultControllerPtr& controller) {
    auto response = controller->response();
    // A missing response counts as an error, so code behind a negative answer may use the response
    // without a null check.
    return !response || response->status().isError();
}

// The ship's answer to a login name and password that do not match.
constexpr int64_t kLoginMismatchCode = 50001;

bool isMismatch(const CVXRequestResultControllerPtr& controller) {
    auto response = controller->response();
    return response && response->status().isError() &&
           response->status().errorCode() == kLoginMismatchCode;
}

// The account name of a login reply, or why there is none.
std::optional<std::string> loginNameOf(const CVXRequestResultControllerPtr& controller,
                                       std::string* why) {
    // The name comes from the server's reply, not from what the user typed. *why is written only
    // when nullopt is returned.
    auto response = controller->response();
    auto user = response ? response->body()->property("user").object<CVXExpandoObject>() : nullptr;
    const CVXValue* name = user ? &user->property("loginname") : nullptr;
    if (!name || name->isNull()) {
        *why = localizedString("ERROR_LOGIN_NO_USER");
        return std::nullopt;
    }
    std::string text = name->toString();
    if (!CVXIsValidLoginName(text)) {
        *why = localizedString("ERROR_LOGIN_BAD_NAME");
        return std::nullopt;
    }
    return text;
}

// "host[:port]" into its parts; port 0 when absent or not a port.
std::pair<std::string, uint16_t> splitHostPort(const std::string& server) {
    // More than one colon means no port is split off, so "::1" comes back whole with port 0.
    // "chat:5222" gives "chat" and 5222.
    auto colon = server.rfind(':');
    if (colon == std::string::npos || server.find(':') != colon) {
        return {server, 0};
    }
    char* end = nullptr;
    long port = std::strtol(server.c_str() + colon + 1, &end, 10);
    // Text after the digits or a number out of range drops the port but keeps the host:
    // "chat:99999" and "chat:52x" both give "chat" and 0. "chat:" does too, since strtol reads no
    // digits as 0.
    if (*end != '\0' || port <= 0 || port > 65535) {
        return {server.substr(0, colon), 0};
    }
    return {server.substr(0, colon), static_cast<uint16_t>(port)};
}

}  // namespace

bool CVXIsValidLoginName(std::string_view name) {
    // Exactly eight ASCII letters or digits: "ab12cd34" passes, "ab12cd3" and "ab12-d34" do not.
    // The name becomes part of the XMPP address and the identifier of the stores, so characters
    // such as "@" or "/" must not get in. The size counts bytes, and the ranges below do not
    // depend on the locale.
    if (name.size() != 8) {
        return false;
    }
    for (char c : name) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<CVXLoginPipeline> CVXLoginPipeline::create(CVXLoginDependencies dependencies) {
    auto pipeline = std::make_shared<CVXLoginPipeline>(Token{}, std::move(dependencies));
    // Done here and not in the constructor, because the delegate is passed as a shared_ptr, which
    // does not exist until make_shared returns. Giving queue_ along brings the stream's callbacks
    // onto the queue that the steps use.
    if (pipeline->deps_.stream) {
        pipeline->deps_.stream->addDelegate(pipeline, pipeline->queue_);
    }
    return pipeline;
}

CVXLoginPipeline::CVXLoginPipeline(Token, CVXLoginDependencies dependencies)
    : deps_(std::move(dependencies)),
      queue_(CVXCreateTaggedQueue("queue.interceptor.xmpp.login", queueTag_)) {}

CVXLoginPipeline::~CVXLoginPipeline() {
    if (deps_.stream) {
        // Removed by raw pointer, as no shared_ptr to this object can be had any more in its
        // destructor.
        deps_.stream->removeDelegate(this);
    }
}

template <class F>
void CVXLoginPipeline::onQueue(F&& block) {
    // Weak, so that a waiting block does not keep the pipeline alive; the block is not run once
    // the pipeline is gone. While it runs, self holds the pipeline.
    std::weak_ptr<CVXLoginPipeline> weak = weak_from_this();
    dispatchAsyncOnQueue(queue_, queueTag_, [weak, block = std::forward<F>(block)]() mutable {
        if (auto self = weak.lock()) {
            block(*self);
        }
    });
}

void CVXLoginPipeline::setNoticeSenders(std::weak_ptr<CVXObject> sipLogin,
                                        std::weak_ptr<CVXObject> xmppLogin) {
    // Synchronous, so the senders are in place when this returns, and the block may capture the
    // parameters by reference.
    dispatchSyncOnQueue(queue_, queueTag_, [&] {
        sipLoginSender_ = std::move(sipLogin);
        xmppLoginSender_ = std::move(xmppLogin);
    });
}

void CVXLoginPipeline::postErrorDialog(const char* code, const std::weak_ptr<CVXObject>& sender) {
    // The code goes at the end of the text, so a failed XMPP login reads "...1006". A sender that
    // no longer exists is posted as null.
    NotificationCenter::defaultCenter().post(
        kCVXAppErrorInfoNotification, CVXValue(sender.lock()),
        CVXValue::map({{kCVXAppErrorKeyMessage, std::string(kServiceFailureText) + code}}));
}

// Every toast tells the state of the connection, which the XMPP login owns.
void CVXLoginPipeline::postToast(const char* text) {
    NotificationCenter::defaultCenter().post(kCVXAppToastNotification,
                                             CVXValue(xmppLoginSender_.lock()),
                                             CVXValue::map({{kCVXAppToastKeyCode, text}}));
}

void CVXLoginPipeline::undoLogin() {
    if (deps_.phone) {
        deps_.phone->unregisterFromServer();
    }
    if (deps_.stream) {
        // Cleared before disconnecting, or the closing notice could be taken as the signal to
        // connect again.
        connectWhenDisconnected_ = false;
        deps_.stream->disconnectAfterSending();
    }
}

// Ends a login that is not the current one any more (superseded, cancelled,
// shut down): it gets the error and nothing shared is touched on its behalf.
// Takes the controller by value: callers pass the member that this clears.
void CVXLoginPipeline::failLogin(CVXRequestResultControllerPtr controller,
                                 const std::string& text) {
    // Both members are cleared before returnBack, so that late reports and the time-out guard,
    // which compare against them, find that this login is over.
    if (held_ == controller) {
        held_ = nullptr;
    }
    if (current_ == controller) {
        current_ = nullptr;
    }
    setError(controller, text);
    controller->returnBack();
}

void CVXLoginPipeline::sipLoginReturned(const CVXRequestResultControllerPtr& controller) {
    onQueue([controller](CVXLoginPipeline& self) {
        // After shutdown a login is answered at once and does not become current_, so the later
        // steps just pass it on.
        if (self.shutDown_) {
            setError(controller, localizedString("ERROR_LOGIN_SHUT_DOWN"));
            controller->returnBack();
            return;
        }
        // One login at a time: an earlier one still under way hears that it
        // was replaced instead of never hearing back.
        if (self.current_ && self.current_ != controller) {
            self.failLogin(self.current_, localizedString("ERROR_LOGIN_SUPERSEDED"));
        }
        self.current_ = controller;
        std::string why;
        std::optional<std::string> name;
        // Two ways to fail here: the server's own error is kept as it is, while a good reply
        // without a usable login name is turned into an error. Both leave name empty.
        if (!isError(controller)) {
            name = loginNameOf(controller, &why);
            if (!name) {
                setError(controller, why);
            }
        }
        if (!name) {
            if (self.deps_.phone) {
                self.deps_.phone->unregisterFromServer();
            }
            // Told before the answer goes back, so whoever hears the answer
            // finds the dialog already posted. A refused login name or
            // password is no network fault: the account module tells the
            // passenger that one in its own words.
            if (!isMismatch(controller)) {
                self.postErrorDialog(kRESTLoginFailureCode, self.sipLoginSender_);
            }
            // current_ stays set on a failure; the XMPP step finds the error in the response and
            // clears it.
            controller->returnBack();
            return;
        }
        if (!self.deps_.phone) {
            setError(controller, localizedString("ERROR_SIP_NO_PHONE"));
            controller->returnBack();
            return;
        }
        platform::log::info(platform::log::Infrastructure,
                            "login of " + *name + ": REST answered, registering for SIP");
        std::string password = controller->request()->property("password").toString();
        std::weak_ptr<CVXLoginPipeline> weak = self.weak_from_this();
        // The callback holds the controller strongly but the pipeline weakly, so the login is
        // still answered when the pipeline has gone in the meantime. Otherwise it goes back
        // through onQueue, because current_ may only be read there.
        self.deps_.phone->registerAtServer(
            self.deps_.sipServer, SIPTarget(*name, self.deps_.sipServer), password,
            [weak, controller](bool failed, const std::string& text) {
                auto pipeline = weak.lock();
                if (!pipeline) {
                    setError(controller, localizedString("ERROR_LOGIN_SHUT_DOWN"));
                    controller->returnBack();
                    return;
                }
                pipeline->onQueue([controller, failed, text](CVXLoginPipeline& self) {
                    if (self.current_ != controller) {
                        return;  // replaced or cancelled: already answered
                    }
                    // A failed registration is passed on like a good one, with the error in the
                    // response, and the XMPP step then ends the login.
                    if (failed) {
                        setError(controller, text);
                        self.deps_.phone->unregisterFromServer();
                    }
                    controller->returnBack();
                });
            });
    });
}

void CVXLoginPipeline::xmppLoginReturned(const CVXRequestResultControllerPtr& controller) {
    onQueue([controller](CVXLoginPipeline& self) {
        // Here arrives a login that failLogin has ended or that was refused after shutdown. It
        // already carries its error, and the state now belongs to another login or to none.
        if (self.current_ != controller) {
            controller->returnBack();
            return;
        }
        std::string why;
        auto name = isError(controller) ? std::nullopt : loginNameOf(controller, &why);
        // jid is empty when an earlier step failed, when the name is unusable or when no address
        // can be made from it.
        auto jid = name ? XMPPJID::make(*name, self.deps_.xmppDomain, self.deps_.xmppResource)
                        : std::nullopt;
        if (!jid || !self.deps_.stream) {
            // Only a failure found in this step needs an error text and the SIP account removed;
            // the SIP step has already done both for its own.
            if (!isError(controller)) {
                setError(controller, why.empty() ? localizedString("ERROR_LOGIN_BAD_NAME") : why);
                if (self.deps_.phone) {
                    self.deps_.phone->unregisterFromServer();
                }
            }
            // Also closes a connection left from an earlier login, which must not go on under a
            // login that failed.
            if (self.deps_.stream && self.deps_.stream->isConnected()) {
                self.deps_.stream->disconnectAfterSending();
            }
            self.held_ = nullptr;
            self.current_ = nullptr;
            controller->returnBack();
            return;
        }
        platform::log::info(platform::log::Infrastructure,
                            "login of " + *name + ": connecting as " + jid->full());
        // The controller is not returned here: it waits in held_ until xmppStreamDidAuthenticate
        // or failStream lets it go. The password is kept as well, because the connect may start
        // only after an old connection has closed.
        self.held_ = controller;
        self.password_ = controller->request()->property("password").toString();
        auto& stream = *self.deps_.stream;
        // From here on the stream brings this account's messages.
        CVXInteractionTargetMapper::accountDidChange();
        stream.setMyJID(jid);
        auto [host, port] = splitHostPort(self.deps_.xmppServer);
        stream.setHostName(host);
        stream.setHostPort(port);
        stream.setCAFile(self.deps_.xmppCAFile);
        // An open connection belongs to the earlier login, so it is closed first;
        // xmppStreamDidDisconnect then sees the flag and starts the new one.
        if (stream.isConnected()) {
            self.connectWhenDisconnected_ = true;
            stream.disconnectAfterSending();
        } else {
            self.startConnect();
        }
        // The stream reports every attempt's end; this guard ends the login
        // even if a report never comes (a connection aborted mid-way).
        std::weak_ptr<CVXLoginPipeline> weak = self.weak_from_this();
        // Two seconds longer than the stream's own limit, so that its report normally comes first:
        // a limit of 10 s makes the guard fire after 12 s. The time counts from here and includes
        // the closing of an old connection. A login that has ended or been replaced no longer
        // matches held_, and as the block keeps its controller alive, a new one cannot turn up at
        // the same address.
        self.queue_->after(self.deps_.connectTimeout + std::chrono::seconds(2), [weak, controller] {
            auto pipeline = weak.lock();
            if (pipeline && pipeline->held_ == controller) {
                pipeline->failStream(localizedString("ERROR_CONNECT_SERVER_TIMEOUT"));
            }
        });
    });
}

void CVXLoginPipeline::startConnect() {
    // Reset for each attempt, or a failure of the new one would be swallowed as the closing notice
    // of the last.
    failureReported_ = false;
    if (!deps_.stream->connect(password_, deps_.connectTimeout)) {
        // A reconnection attempt is under way: end it, then connect.
        connectWhenDisconnected_ = true;
        deps_.stream->disconnectAfterSending();
    }
}

void CVXLoginPipeline::storagerLoginReturned(const CVXRequestResultControllerPtr& controller) {
    onQueue([controller](CVXLoginPipeline& self) {
        if (self.current_ != controller) {
            controller->returnBack();
            return;
        }
        // The last step, so the login stops being current whatever the outcome; a logout from here
        // on has nothing to cancel.
        self.current_ = nullptr;
        if (!isError(controller)) {
            std::string why;
            auto name = loginNameOf(controller, &why);
            CVXStatusInfo error;
            // Needs the name and both storagers. The data store is switched first, and the
            // resource store is left alone if that fails.
            bool switched = name && self.deps_.dataStorager && self.deps_.resourceStorager;
            if (switched) {
                error = self.deps_.dataStorager->setStoragerIdentifier(*name);
                switched =
                    !error.isError() && self.deps_.resourceStorager->setStoragerIdentifier(*name);
            }
            if (!switched) {
                // Details are added only when the data store gave some; a missing storager or a
                // failed resource store leaves the plain text.
                setError(controller,
                         localizedString("ERROR_LOGIN_STORAGE") +
                             (error.errorInfo().empty() ? "" : ": " + error.errorInfo()));
                self.undoLogin();
                // Posted by hand, because xmppStreamDidDisconnect shows no toast for a connection
                // closed without an error.
                self.postToast(kCVXAppToastDisconnected);
            } else {
                platform::log::info(platform::log::Infrastructure,
                                    "login of " + *name + ": stores opened, logged in");
                // Written at once: the logged-in window's bench waits for it.
                platform::log::flush();
            }
        }
        controller->returnBack();
    });
}

void CVXLoginPipeline::sipLogoutReturned(const CVXRequestResultControllerPtr& controller) {
    onQueue([controller](CVXLoginPipeline& self) {
        // A logout during a login cancels it: the login hears the error first, then the
        // registration it may have begun is removed.
        if (self.current_) {
            self.failLogin(self.current_, localizedString("ERROR_LOGIN_CANCELLED"));
        }
        if (self.deps_.phone) {
            self.deps_.phone->unregisterFromServer();
        }
        controller->returnBack();
    });
}

void CVXLoginPipeline::xmppLogoutReturned(const CVXRequestResultControllerPtr& controller) {
    onQueue([controller](CVXLoginPipeline& self) {
        if (self.deps_.stream) {
            // Without an own address no reconnection starts behind the logout.
            self.connectWhenDisconnected_ = false;
            // The address goes before the connection, so that it is already gone when the
            // disconnect is reported. It is cleared even when the stream is not connected.
            self.deps_.stream->setMyJID(std::nullopt);
            CVXInteractionTargetMapper::accountDidChange();
            if (self.deps_.stream->isConnected()) {
                self.deps_.stream->disconnectAfterSending();
            }
        }
        controller->returnBack();
    });
}

void CVXLoginPipeline::shutdown() {
    auto block = [this] {
        shutDown_ = true;
        if (current_) {
            failLogin(current_, localizedString("ERROR_LOGIN_SHUT_DOWN"));
        }
    };
    // Synchronous: on return the login under way has its answer, and a login reaching the SIP step
    // later is refused. This also makes the plain this in the block sufficient.
    dispatchSyncOnQueue(queue_, queueTag_, block);
}

void CVXLoginPipeline::xmppStreamDidConnect(XMPPStream&) {
    // Connected is not yet logged in: the toast still says connecting until the stream has
    // authenticated.
    postToast(kCVXAppToastConnecting);
}

void CVXLoginPipeline::xmppStreamDidAuthenticate(XMPPStream&) {
    failureReported_ = false;
    postToast(kCVXAppToastConnected);
    // held_ is empty when the stream came back by itself after a lost connection; then only the
    // toast is posted. For a login, emptying held_ disarms the time-out guard, while current_
    // stays set for the storage step.
    if (auto controller = std::exchange(held_, nullptr)) {
        controller->returnBack();
    }
}

void CVXLoginPipeline::xmppStreamDidNotAuthenticate(XMPPStream&, XMPPElementPtr) {
    failStream(localizedString("ERROR_USERNAME_OR_PASSWORD_WRONG"));
}

void CVXLoginPipeline::xmppStreamConnectDidTimeout(XMPPStream&) {
    failStream(localizedString("ERROR_CONNECT_SERVER_TIMEOUT"));
}

void CVXLoginPipeline::xmppStreamDidDisconnect(XMPPStream&, const std::string& error) {
    // An empty error means the connection was closed on purpose. The flag is used up in either
    // case, but a new connection starts only if a login still waits: one cancelled in the meantime
    // has left held_ empty.
    if (error.empty()) {
        if (std::exchange(connectWhenDisconnected_, false) && held_) {
            startConnect();
        }
        return;
    }
    if (failureReported_) {
        // The closing notice that follows a refusal or a time-out already told.
        failureReported_ = false;
        return;
    }
    failStream(error);
}

void CVXLoginPipeline::failStream(const std::string& text) {
    // Makes xmppStreamDidDisconnect skip the notice that follows, so the passenger sees one dialog
    // for a refused password, not two.
    failureReported_ = true;
    postErrorDialog(kXMPPLoginFailureCode, xmppLoginSender_);
    postToast(kCVXAppToastDisconnected);
    auto controller = std::exchange(held_, nullptr);
    // No login was waiting, so this was a connection lost later on. The dialog and toast are
    // enough; the SIP account is left registered.
    if (!controller) {
        return;
    }
    if (current_ == controller) {
        current_ = nullptr;
    }
    // A failed login leaves nothing behind: no SIP account, no connection.
    undoLogin();
    // The error is set before the controller goes on, so the storage step does not open the stores
    // for this login.
    setError(controller, text);
    controller->returnBack();
}

CVXLoginStepInterceptor::CVXLoginStepInterceptor(std::shared_ptr<CVXLoginPipeline> pipeline,
                                                 Step step)
    : pipeline_(std::move(pipeline)), step_(step) {}

bool CVXLoginStepInterceptor::acceptRequest(const CVXRequestPtr& request) {
    if (!request) {
        return false;
    }
    // The two logout steps take only logout requests, the three login steps only login requests.
    bool logout = step_ == Step::XMPPLogout || step_ == Step::SIPLogout;
    return request->typeCode() == (logout ? CVXRequestTypeUserLogout : CVXRequestTypeUserLogin);
}

void CVXLoginStepInterceptor::returnBackWithResult(
    const CVXRequestResultControllerPtr& controller) {
    // Without a pipeline the request is passed on unchanged. Otherwise the step takes over the
    // duty to call returnBack, often after this method has returned.
    if (!pipeline_) {
        controller->returnBack();
        return;
    }
    switch (step_) {
        case Step::StoragerLogin:
            return pipeline_->storagerLoginReturned(controller);
        case Step::XMPPLogin:
            return pipeline_->xmppLoginReturned(controller);
        case Step::XMPPLogout:
            return pipeline_->xmppLogoutReturned(controller);
        case Step::SIPLogin:
            return pipeline_->sipLoginReturned(controller);
        case Step::SIPLogout:
            return pipeline_->sipLogoutReturned(controller);
    }
}
