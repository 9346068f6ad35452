// HTTP over libcurl: GET with query parameters, POST with a JSON, form or
// raw body, multipart uploads. Every transfer of the process runs on one
// thread of the client's own, so a request waiting on its server holds no
// queue's thread; its one completion is delivered on the queue the caller
// names. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace platform::net {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct HttpPart {
    std::string name;         // form field name
    std::string fileName;     // empty: a plain data part
    std::string contentType;  // empty: application/octet-stream
    std::string data;         // the part's bytes, unless filePath is set
    std::string filePath;     // read from this file when set
};

struct HttpRequest {
    enum class Method { Get, Post };
    enum class Body { None, Json, Form, Multipart, Raw };

    Method method = Method::Get;
    std::string url;
    Pairs query;  // appended to the URL, every name and value percent-encoded
    Body body = Body::None;
    std::string text;  // Json: the JSON text; Raw: the bytes
    std::string rawContentType = "application/octet-stream";
    Pairs form;                   // Form fields, and the text fields of a multipart body
    std::vector<HttpPart> parts;  // Multipart file or data parts
    Pairs headers;
    std::chrono::milliseconds timeout{10000};
    size_t maxResponseBytes = 64u << 20;  // a longer reply fails
    // When set, a GET's reply goes to this file instead of `body`: written to
    // a temporary file beside it and renamed over it only when the whole
    // reply came with a 2xx status; on any failure the file is untouched.
    // A reply is known whole only when it gave its length (or came in
    // chunks, whose end is marked); one that just ends with the connection
    // fails with kHttpErrorIncomplete.
    std::string downloadPath;
    size_t minDownloadBytes = 0;  // a shorter download fails
};

struct HttpResult {
    // Transport failures and non-2xx replies are errors.
    bool ok = false;
    long status = 0;  // HTTP status, 0 when no reply came
    std::string body;
    size_t downloadedBytes = 0;  // bytes written to downloadPath
    std::string contentType;
    Pairs headers;      // the reply's header fields, names as the server wrote them
    int errorCode = 0;  // see the constants below; the HTTP status for non-2xx
    std::string errorDescription;
    std::string failureReason;
};

inline constexpr int kHttpErrorUnknown = -1;
inline constexpr int kHttpErrorTimedOut = -1001;
inline constexpr int kHttpErrorBadURL = -1000;
inline constexpr int kHttpErrorCannotConnect = -1004;
inline constexpr int kHttpErrorNotConnected = -1009;
inline constexpr int kHttpErrorTooLarge = -1103;
inline constexpr int kHttpErrorFile = -1100;
inline constexpr int kHttpErrorTooSmall = -1014;  // a download shorter than asked
// The reply ended before its announced length, or a download came without a
// length to check it against.
inline constexpr int kHttpErrorIncomplete = -1005;

// "a b&c" -> "a%20b%26c"; unreserved characters stay as they are.
std::string percentEncode(const std::string& text);
// name=value pairs joined with "&", both sides percent-encoded.
std::string encodePairs(const Pairs& pairs);

class HttpClient {
public:
    using Completion = std::function<void(const HttpResult&)>;

    // Sends the request; `completion` runs once on `completionQueue` (the
    // main queue when none).
    static void send(HttpRequest request, dispatch::QueuePtr completionQueue,
                     Completion completion);
    // Waits for the request and returns its result.
    static HttpResult perform(const HttpRequest& request);
};

}  // namespace platform::net

// libcurl and the transfers over it live in a module of their own
// (corvex_curl), loaded by the first request: a window that has not yet
// sent one does not map libcurl and the libraries it stands on. The
// module's entries, looked up by name: start takes the request and the
// completion (moved from; it runs once, on the transfers' thread); the date
// is the library's reading of an HTTP date, -1 when it is none.
extern "C" void corvex_http_start(platform::net::HttpRequest* request,
                                  std::function<void(platform::net::HttpResult)>* done);
extern "C" long long corvex_http_date(const char* text);
