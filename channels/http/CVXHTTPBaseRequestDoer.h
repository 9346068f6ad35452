// Base of every REST service: the JSON and plain HTTP clients, the four
// request operations, and the one rule that turns a server reply into a
// response. Requests start on the calling thread; every completion runs on the
// doer queue (set by the HTTP request channel). Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "channels/http/CVXHTTPRequestDoer.h"
#include "core/CVXValue.h"
#include "platform/net/HttpClient.h"

// A reply the client could not read as the JSON it asked for.
inline constexpr int kCVXHTTPErrorBadReply = -1017;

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
    void doWithRequest(const CVXRequestPtr&, Callback) override {}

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
    void POST(const std::string& url, const CVXValue& parameters, Completion completion);
    // Plain client: GET with a query string, POST form-encoded; the reply is
    // handed over as text.
    void HTTP_GET(const std::string& url, const CVXValue& parameters, Completion completion);
    void HTTP_POST(const std::string& url, const CVXValue& parameters, Completion completion);
    // Plain client for what the operations do not cover (multipart uploads,
    // raw downloads): the client's result on the doer queue.
    void sendRaw(platform::net::HttpRequest request, RawCompletion completion);

private:
    enum class Kind { JsonGet, JsonPost, PlainGet, PlainPost };
    void perform(Kind kind, const std::string& url, const CVXValue& parameters,
                 Completion completion);

    mutable std::mutex mutex_;
    CVXQueue doerQueue_;
};
