// What every module shares: the environment variables, the XMPP stream with
// its reconnect component, the SIP phone, the record store, the file store
// and the one request and message channel with the login pipeline. Built,
// set up and torn down on the main thread by the container; afterwards only
// read, from any queue. The container owns it; it owns everything it returns.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/CVXModuleProtocols.h"
#include "core/CVXStatusInfo.h"
#include "value/CVXValue.h"

class XMPPStream;
class XMPPReconnect;
class SIPPhone;
class CVXInterceptedRequestChannel;
class CVXInterceptedMessageChannel;
class CVXLoginPipeline;

// An object of the variable table (the stream, the stores): variables hold
// values, so shared objects of any class ride in this box.
template <class T>
class CVXSharedObjectBox : public CVXObject {
public:
    explicit CVXSharedObjectBox(std::shared_ptr<T> object) : object_(std::move(object)) {}
    const std::shared_ptr<T>& object() const { return object_; }

private:
    std::shared_ptr<T> object_;
};

template <class T>
std::shared_ptr<T> CVXUnboxedObject(const CVXValue& value) {
    auto box = value.object<CVXSharedObjectBox<T>>();
    return box ? box->object() : nullptr;
}

struct CorvexInfrastructureOptions {
    // URL_ and STR_ variables that replace the defaults (a map of texts).
    CVXValue variables = CVXValue::map({});
    // The phone to use; none: the process's phone.
    std::shared_ptr<SIPPhone> phone;
    std::chrono::milliseconds xmppConnectTimeout{std::chrono::seconds(10)};
    // The first and the longest wait before connecting again after the XMPP
    // connection dropped; none: the reconnector's own.
    std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>>
        xmppReconnectDelays;
};

class CorvexInfrastructure : public CVXContainerInfrastructure,
                             public std::enable_shared_from_this<CorvexInfrastructure> {
    struct Token {};

public:
    static std::shared_ptr<CorvexInfrastructure> create(CorvexInfrastructureOptions options = {});
    CorvexInfrastructure(Token, CorvexInfrastructureOptions options);
    // Tears down (once) and empties the table.
    ~CorvexInfrastructure() override;

    // The variables a ship on this machine answers to (the local ship's
    // standard ports), before any file or option changes them.
    static CVXValue defaultEnvironmentVariables();
    // KEY=VALUE lines, "#" comments and blank lines ignored. Only URL_ and
    // STR_ keys of the table are taken; anything else is refused through
    // `error` (the rest of the file still counts).
    static CVXValue readEnvironmentFile(const std::filesystem::path& path,
                                        CVXStatusInfo* error = nullptr);
    // $CORVEX_ENV_FILE, else Library/corvex.env in the application home.
    static std::filesystem::path environmentFilePath();

    std::shared_ptr<CVXMessageChannel> messageChannel() override;
    std::shared_ptr<CVXRequestChannel> requestChannel() override;
    std::shared_ptr<CVXDataStorager> dataStorager() override;
    std::shared_ptr<CVXResourceStorager> resourceStorager() override;
    CVXValue environmentVariables() override;
    std::string version() override;

    void setUp() override;
    // Idempotent; also run by destruction.
    void tearDown() override;

    void installRequestInterceptor(std::shared_ptr<CVXRequestInterceptor> interceptor) override;
    void uninstallRequestInterceptor(std::shared_ptr<CVXRequestInterceptor> interceptor) override;
    void installMessageInterceptor(std::shared_ptr<CVXMessageInterceptor> interceptor) override;
    void uninstallMessageInterceptor(std::shared_ptr<CVXMessageInterceptor> interceptor) override;
    void postRequest(uint64_t typeCode, const RequestProperties& properties,
                     RequestResult result) override;

    const std::shared_ptr<XMPPStream>& xmppStream() const { return stream_; }
    std::shared_ptr<SIPPhone> sipPhone();

private:
    std::string text(const char* key) const;
    std::shared_ptr<CVXInterceptedRequestChannel> p_requestChannel();
    std::shared_ptr<CVXInterceptedMessageChannel> p_messageChannel();

    CorvexInfrastructureOptions options_;
    CVXValue envVariables_;
    std::shared_ptr<XMPPStream> stream_;
    std::shared_ptr<XMPPReconnect> reconnect_;
    std::shared_ptr<CVXDataStorager> dataStorager_;
    std::shared_ptr<CVXResourceStorager> resourceStorager_;

    std::mutex mutex_;
    std::shared_ptr<SIPPhone> phone_;
    std::shared_ptr<CVXLoginPipeline> loginPipeline_;
    std::shared_ptr<CVXInterceptedRequestChannel> requestChannel_;
    std::shared_ptr<CVXInterceptedMessageChannel> messageChannel_;
    bool setUp_ = false;
    std::atomic<bool> tornDown_{false};
};
