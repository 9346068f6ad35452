#include "platform/net/HttpClient.h"

#include <atomic>
#include <future>

#include "platform/dispatch/Queue.h"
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

using Done = std::function<void(HttpResult)>;
using Start = decltype(&corvex_http_start);

// The module's start once it is loaded.
std::atomic<Start> gStart{nullptr};

Start loadModule() {
    static const Start start = [] {
        auto entry = foundation::moduleEntry<Start>(CORVEX_CURL_MODULE, "corvex_http_start",
                                                    log::Http, "HTTP");
        gStart = entry;
        return entry;
    }();
    return start;
}

// Hands the request to the module's transfers; without the module, the
// request fails at once.
void startWith(Start start, HttpRequest request, Done done) {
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
    startWith(loadModule(), request,
              [&promise](HttpResult result) { promise.set_value(std::move(result)); });
    return future.get();
}

void HttpClient::send(HttpRequest request, dispatch::QueuePtr completionQueue,
                      Completion completion) {
    if (!completionQueue) {
        completionQueue = dispatch::mainQueue();
    }
    Done done = [completionQueue = std::move(completionQueue),
                 completion = std::move(completion)](HttpResult result) {
        if (completion) {
            completionQueue->async(
                [completion, result = std::move(result)] { completion(result); });
        }
    };
    if (Start start = gStart.load()) {
        startWith(start, std::move(request), std::move(done));
        return;
    }
    // The first requests load the module on a queue of their own, once the
    // start is over (LoadableModule.h): the sender (the main thread at
    // launch, before the window's first frame) does not wait while libcurl
    // and the libraries below it are mapped, nor does that first frame.
    static const auto* loading =
        new dispatch::QueuePtr(dispatch::Queue::createSerial("queue.net.load"));
    foundation::whenStarted([request = std::move(request), done = std::move(done)]() mutable {
        (*loading)->async([request = std::move(request), done = std::move(done)]() mutable {
            startWith(loadModule(), std::move(request), std::move(done));
        });
    });
}

}  // namespace platform::net
