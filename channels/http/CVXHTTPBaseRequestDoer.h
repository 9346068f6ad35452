// Base of every REST service: the JSON and plain HTTP clients, the four
// request operations, and the one rule that turns a server reply into a
// response. Requests start on the calling thread; every completion runs on the
// doer queue (set by the HTTP request channel). Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "channels/http/CVXHTTPRequestDoer.h"
#include "platform/net/HttpClient.h"
#include "value/CVXValue.h"

// A reply the client could not read as the JSON it asked for.
inline constexpr int kCVXHTTPErrorBadReply = -1017;
// A request without a property its service needs; nothing was sent.
inline constexpr int kCVXHTTPErrorMissingParameter = -1018;
// The service's base address is not configured (or not http/https).
inline constexpr int kCVXHTTPErrorNoAddress = -1019;

class CVXHTTPBaseRequestDoer : public CVXHTTPRequestDoerProtocol {
public:
    // The response and, on success, the reply: the whole JSON object for the
    // JSON operations, the text for the plain ones. Null on failure of the
    // JSON operations.
    using Completion = std::function<void(CVXResponsePtr, CVXValue reply)>;
    using RawCompletion = std::function<void(const platform::net::HttpResult&)>;

    CVXHTTPBaseRequestDoer();
    // Without a queue nothing changes. Until one is set completions run on a
    // serial queue of the service's own, never on the main queue.
    void setDoerQueue(CVXQueue queue) override;
    CVXQueue doerQueue() const;
    // The base serves nothing; every service overrides both.
    bool acceptRequestTypeCode(uint64_t) override { return false; }
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

    // The reply rules, on their own for the services and for tests.
    // JSON: the envelope ("Result" when present, else the reply) decides:
    // "errorCode" 0 or 1 (or none) succeeds, any other value fails with
    // "errorMessage" as the text. Replies that are not a JSON object fail.
    static CVXResponsePtr responseForJSONReply(const CVXValue& reply);
    // Plain: a text containing "error" (lower case, anywhere) fails.
    static CVXResponsePtr responseForPlainReply(const std::string& text);
    // Transport failure: the client's code; its failure reason for GET, its
    // description for POST.
    static CVXResponsePtr responseForFailure(const platform::net::HttpResult& result, bool isGet);

    // Parameters (a map) as query or form pairs: texts as they are, numbers
    // and bools as decimal text, lists and maps as JSON text; nulls left out.
    static platform::net::Pairs pairsForParameters(const CVXValue& parameters);

protected:
    // JSON client: GET with a query string, POST with the parameters as the
    // JSON body (one entity-key object, built by the service).
    void GET(const std::string& url, const CVXValue& parameters, Completion completion);
    // The same, with the objects `objects` chooses read straight into its
    // objects (see CVXValue::JSONObjectReading).
    void GET(const std::string& url, const CVXValue& parameters,
             std::shared_ptr<const CVXValue::JSONObjectReading> objects, Completion completion);
    void POST(const std::string& url, const CVXValue& parameters, Completion completion);
    // Plain client: GET with a query string, POST form-encoded; the reply is
    // handed over as text.
    void HTTP_GET(const std::string& url, const CVXValue& parameters, Completion completion);
    void HTTP_POST(const std::string& url, const CVXValue& parameters, Completion completion);
    // Plain client for what the operations do not cover (multipart uploads,
    // raw downloads): the client's result on the doer queue.
    void sendRaw(platform::net::HttpRequest request, RawCompletion completion);

    // True when there is a callback and the service accepts the request's
    // code; otherwise a callback gets the unsupported answer.
    bool acceptsRequest(const CVXRequestPtr& request, const Callback& callback);

    // A completion that lets `fill` write the reply into the response's body,
    // when a reply came, and then answers the callback.
    using BodyFiller = std::function<void(CVXExpandoObject& body, const CVXValue& reply)>;
    static Completion answer(Callback callback, BodyFiller fill = {});
    // The callback with the response, on the doer queue like every reply.
    void deliver(const Callback& callback, CVXResponsePtr response);
    // True when every named property is present (not null). Otherwise the
    // callback gets a failure naming the first missing one and nothing is sent.
    bool requireProperties(const CVXRequest& request, std::initializer_list<std::string_view> names,
                           const Callback& callback);
    // False, after failing the callback, when the base address is empty.
    bool requireAddress(const std::string& address, std::string_view key, const Callback& callback);
    // A base address from the environment variables: its text when it is an
    // http:// or https:// address, empty otherwise.
    static std::string baseAddressForKey(std::string_view key);
    // A plain text variable; the fallback when absent or not a text.
    static std::string variableText(std::string_view key, std::string_view fallback = {});
    // The transport time limit for requests the services build themselves.
    static std::chrono::milliseconds transportTimeout();

private:
    enum class Kind { JsonGet, JsonPost, PlainGet, PlainPost };
    void perform(Kind kind, const std::string& url, const CVXValue& parameters,
                 Completion completion,
                 std::shared_ptr<const CVXValue::JSONObjectReading> objects = nullptr);

    mutable std::mutex mutex_;
    CVXQueue doerQueue_;
};
