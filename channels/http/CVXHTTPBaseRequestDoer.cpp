/*
 * Carries REST requests from a service to the HTTP client and turns what comes back into a
 * response. GET, POST, HTTP_GET and HTTP_POST all end in perform, which builds the request and
 * picks the reply rule by kind; sendRaw bypasses both. Services first call acceptsRequest,
 * requireAddress and requireProperties, which answer the callback themselves when they return
 * false, so the service must then just return. The doer queue is the only changing state here and
 * is guarded by the mutex.
 */
#include "channels/http/CVXHTTPBaseRequestDoer.h"

#include <cctype>
#include <charconv>

#include "channels/request/CVXChannelContext.h"
#include "channels/request/CVXRequestChannel.h"
#include "platform/foundation/Bundle.h"

namespace net = platform::net;

namespace {

// "errorCode" read as an integer: numbers, and texts holding a decimal integer
// (some servers quote it). Nothing for a value that is neither.
std::optional<int64_t> readErrorCode(const CVXValue& value) {
    // No error code at all reads as 0, which responseForJSONReply takes as success.
    if (value.isNull()) {
        return int64_t{0};
    }
    if (value.isNumber() || value.isBool()) {
        // An unsigned value above the signed range wraps to a negative one. responseForJSONReply
        // casts it back to unsigned, so it still counts as a failure.
        return value.type() == CVXValue::Type::UInt ? static_cast<int64_t>(value.toUInt64())
                                                    : value.toInt64();
    }
    if (const std::string* text = value.stringPtr()) {
        std::string_view s = *text;
        // The cast is needed because isspace is undefined for negative char values, which bytes
        // outside ASCII can be.
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
            s.remove_prefix(1);
        }
        // from_chars accepts a minus sign but no plus sign, so a plus is dropped first: " +12"
        // loses its space and its sign and gives 12.
        if (!s.empty() && s.front() == '+') {
            s.remove_prefix(1);
        }
        int64_t code = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), code);
        // Only the start has to be a number; text after the digits is ignored, so "7 x" gives 7.
        // No digits, or a number beyond 64 bits, falls through to the empty result.
        if (ec == std::errc() && end != s.data()) {
            return code;
        }
    }
    return std::nullopt;
}

CVXResponsePtr badReply(std::string why) {
    auto response = CVXResponse::errorResponseWithInfo(std::move(why));
    response->status().setErrorCode(kCVXHTTPErrorBadReply);
    return response;
}

}  // namespace

// The service owns a queue from the start and setDoerQueue ignores null, so doerQueue() can be
// passed on without a check.
CVXHTTPBaseRequestDoer::CVXHTTPBaseRequestDoer()
    : doerQueue_(platform::dispatch::Queue::createSerial("cvx.queue.httpdoer")) {}

void CVXHTTPBaseRequestDoer::setDoerQueue(CVXQueue queue) {
    if (!queue) {
        return;
    }
    std::lock_guard lock(mutex_);
    doerQueue_ = std::move(queue);
}

CVXQueue CVXHTTPBaseRequestDoer::doerQueue() const {
    // Returns a copy taken under the lock. A request keeps the queue it was sent with, even if
    // setDoerQueue swaps it before the reply arrives.
    std::lock_guard lock(mutex_);
    return doerQueue_;
}

CVXResponsePtr CVXHTTPBaseRequestDoer::responseForJSONReply(const CVXValue& reply) {
    if (!reply.isMap()) {
        return badReply("The server's reply is not a JSON object.");
    }
    // A "Result" that is not an object carries no envelope: the top level's
    // members then decide, so an error code beside it is not lost.
    const CVXValue& result = reply["Result"];
    // With {"Result": "x", "errorCode": 7} the inner value is a text, so the top level is the
    // payload and 7 makes the reply fail.
    const CVXValue& payload = result.isMap() ? result : reply;

    auto response = CVXResponse::response();
    std::optional<int64_t> code = readErrorCode(payload["errorCode"]);
    const CVXValue& message = payload["errorMessage"];
    // A code that is present but unreadable, such as "abc", is a failure without a code of its
    // own. The server's message is used when there is one, the localized text otherwise.
    if (!code) {
        response->status().setIsError(true);
        response->status().setErrorInfo(
            message.isNull() ? platform::foundation::localizedString("ERROR_REQUEST_ERROR")
                             : message.toString());
        return response;
    }
    response->status().setErrorCode(*code);
    // The cast folds two tests into one: 0 and 1 succeed, while a negative code becomes a huge
    // unsigned number and fails like 2 and above.
    response->status().setIsError(static_cast<uint64_t>(*code) > 1);
    // A message is kept for successful replies too.
    if (!message.isNull()) {
        response->status().setErrorInfo(message.toString());
    }
    return response;
}

CVXResponsePtr CVXHTTPBaseRequestDoer::responseForPlainReply(const std::string& text) {
    auto response = CVXResponse::response();
    response->status().setIsError(text.find("error") != std::string::npos);
    return response;
}

CVXResponsePtr CVXHTTPBaseRequestDoer::responseForFailure(const net::HttpResult& result,
                                                          bool isGet) {
    auto response =
        CVXResponse::errorResponseWithInfo(isGet ? result.failureReason : result.errorDescription);
    response->status().setErrorCode(result.errorCode);
    return response;
}

net::Pairs CVXHTTPBaseRequestDoer::pairsForParameters(const CVXValue& parameters) {
    net::Pairs pairs;
    // Anything but a map gives no pairs, so a service without parameters can pass a null value.
    if (!parameters.isMap()) {
        return pairs;
    }
    for (const auto& [name, value] : parameters.asMap()) {
        if (value.isNull()) {
            continue;
        }
        if (value.isBool()) {
            pairs.emplace_back(name, value.toBool() ? "true" : "false");
        } else if (value.isList() || value.isMap()) {
            pairs.emplace_back(name, value.toJsonText());
        } else {
            pairs.emplace_back(name, value.toString());
        }
    }
    return pairs;
}

void CVXHTTPBaseRequestDoer::GET(const std::string& url, const CVXValue& parameters,
                                 Completion completion) {
    perform(Kind::JsonGet, url, parameters, std::move(completion));
}

void CVXHTTPBaseRequestDoer::GET(const std::string& url, const CVXValue& parameters,
                                 std::shared_ptr<const CVXValue::JSONObjectReading> objects,
                                 Completion completion) {
    perform(Kind::JsonGet, url, parameters, std::move(completion), std::move(objects));
}

void CVXHTTPBaseRequestDoer::POST(const std::string& url, const CVXValue& parameters,
                                  Completion completion) {
    perform(Kind::JsonPost, url, parameters, std::move(completion));
}

void CVXHTTPBaseRequestDoer::HTTP_GET(const std::string& url, const CVXValue& parameters,
                                      Completion completion) {
    perform(Kind::PlainGet, url, parameters, std::move(completion));
}

void CVXHTTPBaseRequestDoer::HTTP_POST(const std::string& url, const CVXValue& parameters,
                                       Completion completion) {
    perform(Kind::PlainPost, url, parameters, std::move(completion));
}

void CVXHTTPBaseRequestDoer::sendRaw(net::HttpRequest request, RawCompletion completion) {
    // The queue is read at the moment of sending. None of the reply rules run here, so the caller
    // must check the result's ok flag itself.
    net::HttpClient::send(std::move(request), doerQueue(), std::move(completion));
}

CVXHTTPBaseRequestDoer::Completion CVXHTTPBaseRequestDoer::answer(Callback callback,
                                                                  BodyFiller fill) {
    return [callback = std::move(callback), fill = std::move(fill)](CVXResponsePtr response,
                                                                    CVXValue reply) {
        // perform hands over a null reply for transport failures and failed JSON replies, so fill
        // does not see those. The fill comes before the callback, which thus receives a finished
        // body.
        if (fill && !reply.isNull()) {
            fill(*response->body(), reply);
        }
        callback(std::move(response));
    };
}

void CVXHTTPBaseRequestDoer::deliver(const Callback& callback, CVXResponsePtr response) {
    if (!callback) {
        return;
    }
    // Queued and not called directly, so a request refused at once is answered the same way as one
    // that was sent.
    doerQueue()->async([callback, response = std::move(response)] { callback(response); });
}

void CVXHTTPBaseRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    // The result is dropped because the base has nothing to send. A service that accepts a code
    // but does not override this method would leave its callback waiting.
    acceptsRequest(request, callback);
}

bool CVXHTTPBaseRequestDoer::acceptsRequest(const CVXRequestPtr& request,
                                            const Callback& callback) {
    // Without a callback there is nobody to answer, so nothing is sent either. A null request with
    // a callback gets the unsupported answer below.
    if (!callback) {
        return false;
    }
    if (request && acceptRequestTypeCode(static_cast<uint64_t>(request->typeCode()))) {
        return true;
    }
    deliver(callback, CVXUnsupportedRequestResponse(request));
    return false;
}

bool CVXHTTPBaseRequestDoer::requireProperties(const CVXRequest& request,
                                               std::initializer_list<std::string_view> names,
                                               const Callback& callback) {
    // Stops at the first missing name in list order, so the callback is answered once even if
    // several are missing.
    for (std::string_view name : names) {
        if (request.property(name).isNull()) {
            auto response = CVXResponse::errorResponseWithInfo(
                platform::foundation::localizedString("ERROR_REQUEST_MISSING_PARAMETER") + ": " +
                std::string(name));
            response->status().setErrorCode(kCVXHTTPErrorMissingParameter);
            deliver(callback, std::move(response));
            return false;
        }
    }
    return true;
}

bool CVXHTTPBaseRequestDoer::requireAddress(const std::string& address, std::string_view key,
                                            const Callback& callback) {
    if (!address.empty()) {
        return true;
    }
    auto response = CVXResponse::errorResponseWithInfo(
        platform::foundation::localizedString("ERROR_REQUEST_NO_ADDRESS") + ": " +
        std::string(key));
    response->status().setErrorCode(kCVXHTTPErrorNoAddress);
    deliver(callback, std::move(response));
    return false;
}

std::string CVXHTTPBaseRequestDoer::baseAddressForKey(std::string_view key) {
    std::string address = variableText(key);
    std::string scheme;
    // Without a colon the whole address is taken as the scheme, and the test below then finds no
    // "://".
    for (char c : address.substr(0, address.find(':'))) {
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    bool web = address.find("://") == scheme.size() && (scheme == "http" || scheme == "https");
    return web ? address : std::string();
}

std::string CVXHTTPBaseRequestDoer::variableText(std::string_view key, std::string_view fallback) {
    CVXValue value = CVXChannelContext::current().variableForKey(key);
    // The pointer leads into value, which must stay alive until the text is copied out.
    const std::string* text = value.stringPtr();
    return text ? *text : std::string(fallback);
}

std::chrono::milliseconds CVXHTTPBaseRequestDoer::transportTimeout() {
    // A second beyond the channel's blocking wait: a blocking send always ends
    // by its own limit (with the time-out text), never by a race with the
    // client's; asynchronous sends, which have no limit of their own, end here.
    return std::chrono::milliseconds(
        static_cast<int64_t>(CVXRequestTimeLimits::current().transportSeconds * 1000) + 1000);
}

void CVXHTTPBaseRequestDoer::perform(Kind kind, const std::string& url, const CVXValue& parameters,
                                     Completion completion,
                                     std::shared_ptr<const CVXValue::JSONObjectReading> objects) {
    net::HttpRequest request;
    request.url = url;
    request.timeout = transportTimeout();
    bool isGet = kind == Kind::JsonGet || kind == Kind::PlainGet;
    bool isJson = kind == Kind::JsonGet || kind == Kind::JsonPost;
    if (isGet) {
        request.method = net::HttpRequest::Method::Get;
        request.query = pairsForParameters(parameters);
    } else {
        request.method = net::HttpRequest::Method::Post;
        if (isJson) {
            request.body = net::HttpRequest::Body::Json;
            // A JSON POST has an object as its body even when the parameters are not a map.
            request.text = parameters.isMap() ? parameters.toJsonText() : "{}";
        } else {
            request.body = net::HttpRequest::Body::Form;
            request.form = pairsForParameters(parameters);
        }
    }
    if (isJson) {
        request.headers.emplace_back("Accept", "application/json");
    }
    // The completion captures nothing of the service, which the composite's
    // cache may drop while the request is under way.
    net::HttpClient::send(
        std::move(request), doerQueue(),
        [isGet, isJson, completion = std::move(completion),
         objects = std::move(objects)](const net::HttpResult& result) {
            if (!completion) {
                return;
            }
            if (!result.ok) {
                completion(responseForFailure(result, isGet), CVXValue());
                return;
            }
            if (!isJson) {
                // The text is handed over even if the plain rule marked the response as failed, so
                // the completion has to look at the status, not at the reply.
                completion(responseForPlainReply(result.body), CVXValue(result.body));
                return;
            }
            // With an object reading given, the parser gets it as a second argument; the checks
            // that follow are the same for both.
            std::optional<CVXValue> reply = objects ? CVXValue::parseJson(result.body, *objects)
                                                    : CVXValue::parseJson(result.body);
            if (!reply) {
                completion(badReply("The server's reply is not valid JSON."), CVXValue());
                return;
            }
            auto response = responseForJSONReply(*reply);
            // Read before the call because the response is moved away in it, and the order in
            // which arguments are evaluated is not fixed.
            bool failed = response->status().isError();
            completion(std::move(response), failed ? CVXValue() : std::move(*reply));
        });
}
