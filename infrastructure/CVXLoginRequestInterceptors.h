// The login and logout steps of the request channel: on the way back from a
// successful login the SIP account is registered, the XMPP stream connects
// and authenticates and the stores switch to the account; a logout removes
// the SIP account and closes the stream. Every step's state lives on one
// serial queue, "queue.interceptor.xmpp.login"; the sender's result block of
// a login runs there. The interceptors share one pipeline object, which the
// infrastructure owns through them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "channels/request/CVXRequestInterceptor.h"
#include "channels/xmpp/XMPPStream.h"
#include "core/CVXDispatch.h"
#include "value/CVXValue.h"

class SIPPhone;
class CVXDataStorager;
class CVXResourceStorager;

// The account names of the ship: eight ASCII letters or digits. Anything
// else from the login reply is refused before it names a file, an XMPP
// address or a SIP user.
bool CVXIsValidLoginName(std::string_view name);

// What the login steps drive, and the addresses they use.
struct CVXLoginDependencies {
    std::shared_ptr<XMPPStream> stream;
    std::shared_ptr<SIPPhone> phone;
    std::shared_ptr<CVXDataStorager> dataStorager;
    std::shared_ptr<CVXResourceStorager> resourceStorager;
    std::string xmppServer;  // "host[:port]"
    std::string xmppDomain;
    std::string xmppResource;
    std::string xmppCAFile;  // empty: the system's trust store
    std::string sipServer;   // "host[:port]": registrar and domain of the account
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
};

class CVXLoginPipeline : public XMPPStreamDelegate,
                         public std::enable_shared_from_this<CVXLoginPipeline> {
    struct Token {};

public:
    // Registers itself as a delegate of the stream on its queue.
    static std::shared_ptr<CVXLoginPipeline> create(CVXLoginDependencies dependencies);
    CVXLoginPipeline(Token, CVXLoginDependencies dependencies);
    ~CVXLoginPipeline() override;

    void sipLoginReturned(const CVXRequestResultControllerPtr& controller);
    void xmppLoginReturned(const CVXRequestResultControllerPtr& controller);
    void storagerLoginReturned(const CVXRequestResultControllerPtr& controller);
    void sipLogoutReturned(const CVXRequestResultControllerPtr& controller);
    void xmppLogoutReturned(const CVXRequestResultControllerPtr& controller);

    // The interceptors named as the sender of the notices to the user: the
    // SIP login's dialog for a failed REST login, the XMPP login's dialogs
    // and toasts. Held weakly: they hold the pipeline.
    void setNoticeSenders(std::weak_ptr<CVXObject> sipLogin, std::weak_ptr<CVXObject> xmppLogin);

    // Fails the login in progress and every later one. Idempotent.
    void shutdown();

    bool wantsMessages() const override { return false; }
    void xmppStreamDidConnect(XMPPStream&) override;
    void xmppStreamDidAuthenticate(XMPPStream&) override;
    void xmppStreamDidNotAuthenticate(XMPPStream&, XMPPElementPtr error) override;
    void xmppStreamConnectDidTimeout(XMPPStream&) override;
    void xmppStreamDidDisconnect(XMPPStream&, const std::string& error) override;

private:
    template <class F>
    void onQueue(F&& block);
    void startConnect();
    void failStream(const std::string& text);
    void failLogin(CVXRequestResultControllerPtr controller, const std::string& text);
    void undoLogin();
    void postErrorDialog(const char* code, const std::weak_ptr<CVXObject>& sender);
    void postToast(const char* text);

    CVXLoginDependencies deps_;
    const void* queueTag_ = &queueTag_;
    CVXQueue queue_;

    // queue_ only
    CVXRequestResultControllerPtr current_;  // the login in progress, at any step
    CVXRequestResultControllerPtr held_;     // the login waiting for the stream
    std::string password_;
    bool connectWhenDisconnected_ = false;
    bool failureReported_ = false;  // the stream's closing notice after a reported failure
    bool shutDown_ = false;
    std::weak_ptr<CVXObject> sipLoginSender_;
    std::weak_ptr<CVXObject> xmppLoginSender_;
};

// The five interceptors, each one step of the pipeline. They act only on the
// way back and always pass the walk on, also after an error.
// Objects, so that a notice to the user can name its sender.
class CVXLoginStepInterceptor : public CVXRequestInterceptor, public CVXObject {
public:
    enum class Step { StoragerLogin, XMPPLogin, XMPPLogout, SIPLogin, SIPLogout };
    CVXLoginStepInterceptor(std::shared_ptr<CVXLoginPipeline> pipeline, Step step);

    bool acceptRequest(const CVXRequestPtr& request) override;
    bool implementsReturnBack() const override { return true; }
    void returnBackWithResult(const CVXRequestResultControllerPtr& controller) override;

private:
    std::shared_ptr<CVXLoginPipeline> pipeline_;
    Step step_;
};

class CVXStoragerLoginRequestInterceptor : public CVXLoginStepInterceptor {
public:
    explicit CVXStoragerLoginRequestInterceptor(std::shared_ptr<CVXLoginPipeline> pipeline)
        : CVXLoginStepInterceptor(std::move(pipeline), Step::StoragerLogin) {}
};
class CVXXMPPLoginRequestInterceptor : public CVXLoginStepInterceptor {
public:
    explicit CVXXMPPLoginRequestInterceptor(std::shared_ptr<CVXLoginPipeline> pipeline)
        : CVXLoginStepInterceptor(std::move(pipeline), Step::XMPPLogin) {}
};
class CVXXMPPLogoutRequestInterceptor : public CVXLoginStepInterceptor {
public:
    explicit CVXXMPPLogoutRequestInterceptor(std::shared_ptr<CVXLoginPipeline> pipeline)
        : CVXLoginStepInterceptor(std::move(pipeline), Step::XMPPLogout) {}
};
class CVXSIPLoginRequestInterceptor : public CVXLoginStepInterceptor {
public:
    explicit CVXSIPLoginRequestInterceptor(std::shared_ptr<CVXLoginPipeline> pipeline)
        : CVXLoginStepInterceptor(std::move(pipeline), Step::SIPLogin) {}
};
class CVXSIPLogoutRequestInterceptor : public CVXLoginStepInterceptor {
public:
    explicit CVXSIPLogoutRequestInterceptor(std::shared_ptr<CVXLoginPipeline> pipeline)
        : CVXLoginStepInterceptor(std::move(pipeline), Step::SIPLogout) {}
};
