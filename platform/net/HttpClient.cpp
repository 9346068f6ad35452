#include "platform/net/HttpClient.h"

#include <future>

#include "platform/foundation/LoadableModule.h"

namespace platform::net {

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string encodePairs(const Pairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) {
            out += '&';
        }
        out += percentEncode(name);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

namespace {

// Hands the request to the module's transfers; without the module, the
// request fails at once.
void startTransfer(HttpRequest request, std::function<void(HttpResult)> done) {
    static const auto start = foundation::moduleEntry<decltype(&corvex_http_start)>(
        CORVEX_CURL_MODULE, "corvex_http_start", log::Http, "HTTP");
    if (!start) {
        HttpResult result;
        result.errorCode = kHttpErrorUnknown;
        result.errorDescription = "The HTTP client's library is not there.";
        result.failureReason = result.errorDescription;
        done(std::move(result));
        return;
    }
    start(&request, &done);
}

}  // namespace

HttpResult HttpClient::perform(const HttpRequest& request) {
    std::promise<HttpResult> promise;
    auto future = promise.get_future();
    startTransfer(request, [&promise](HttpResult result) { promise.set_value(std::move(result)); });
    return future.get();
}

void HttpClient::send(HttpRequest request, dispatch::QueuePtr completionQueue,
                      Completion completion) {
    if (!completionQueue) {
        completionQueue = dispatch::mainQueue();
    }
    startTransfer(std::move(request), [completionQueue = std::move(completionQueue),
                                       completion = std::move(completion)](HttpResult result) {
        if (completion) {
            completionQueue->async(
                [completion, result = std::move(result)] { completion(result); });
        }
    });
}

}  // namespace platform::net
