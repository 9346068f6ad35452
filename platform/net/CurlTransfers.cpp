// The module over libcurl (see HttpClient.h): every transfer of the process,
// built on its own and loaded by the first request.
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/TaskRunner.h"

namespace platform::net {

namespace {

// curl_global_init has to come before the other curl calls. Requests may start on several threads,
// so call_once lets one do it while the others wait.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where a reply's bytes go and why writing stopped. curl itself reports just a write error, so
// `overflow` and `fileError` keep the cause for finish().
struct Sink {
    std::string* body;
    size_t limit;
    bool overflow = false;
    FILE* file = nullptr;  // downloads go here instead of body
    size_t written = 0;
    int fileError = 0;
};

// Called by curl with each piece of the body. A piece that would pass the limit is refused whole:
// with a limit of 1000 and 900 bytes held, a piece of 100 still fits and one of 101 stops the
// transfer.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    size_t have = sink->file ? sink->written : sink->body->size();
    if (have + n > sink->limit) {
        sink->overflow = true;
        return 0;  // makes curl stop with a write error
    }
    if (sink->file) {
        if (std::fwrite(data, 1, n, sink->file) != n) {
            // A short write may leave errno at 0; EIO stands in because finish() tells a file
            // error by a nonzero value.
            sink->fileError = errno ? errno : EIO;
            return 0;
        }
        sink->written += n;
        return n;
    }
    sink->body->append(data, n);
    return n;
}

// The temporary file of a download: removed unless committed.
class PartialFile {
public:
    explicit PartialFile(const std::string& destination) {
        // mkstemp replaces the X's with a free name and creates the file beside the destination,
        // so the later rename stays within one directory.
        path_ = destination + ".part-XXXXXX";
        int fd = mkstemp(path_.data());
        if (fd < 0) {
            error_ = errno;
            path_.clear();
            return;
        }
        file_ = fdopen(fd, "wb");
        if (!file_) {
            error_ = errno;
            // The file exists although it has no stream: path_ stays set, and the destructor
            // removes it.
            close(fd);
        }
    }
    ~PartialFile() {
        if (file_) {
            std::fclose(file_);
        }
        if (!path_.empty()) {
            std::remove(path_.c_str());
        }
    }
    FILE* file() const { return file_; }
    int error() const { return error_; }
    // Closes and renames over the destination; 0 or the errno.
    int commit(const std::string& destination) {
        // Flush, sync and close come before the rename, so the destination shows either what it
        // held before or the whole download. The first error is the one returned, and the file is
        // closed after an error too.
        int rc = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0 ? 0 : errno;
        if (std::fclose(file_) != 0 && rc == 0) {
            rc = errno;
        }
        // fclose ends the stream even when it fails, so the destructor must not close it again.
        file_ = nullptr;
        if (rc == 0 && std::rename(path_.c_str(), destination.c_str()) != 0) {
            rc = errno;
        }
        if (rc == 0) {
            // Clearing the path marks the commit; after an error it stays set and the destructor
            // removes the temporary file.
            path_.clear();
        }
        return rc;
    }

private:
    std::string path_;
    FILE* file_ = nullptr;
    int error_ = 0;
};

void fileFailure(HttpResult& result, const std::string& what, int error) {
    result.ok = false;
    result.body.clear();
    result.errorCode = kHttpErrorFile;
    result.errorDescription = what + ": " + std::strerror(error) + ".";
    result.failureReason = result.errorDescription;
}

// Codes not listed count as unknown. finish() asks here after it has ruled out a file error and an
// overflow of its own.
int errorCodeFor(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return kHttpErrorTimedOut;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kHttpErrorBadURL;
        case CURLE_COULDNT_CONNECT:
            return kHttpErrorCannotConnect;
        case CURLE_COULDNT_RESOLVE_HOST:
            return kHttpErrorNotConnected;
        case CURLE_READ_ERROR:
        case CURLE_FILE_COULDNT_READ_FILE:
            return kHttpErrorFile;
        case CURLE_PARTIAL_FILE:
            return kHttpErrorIncomplete;
        default:
            return kHttpErrorUnknown;
    }
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

}  // namespace

namespace {

// One request on its way: the easy handle and everything it points into,
// which must live until the transfer ends.
struct Transfer {
    using Done = std::function<void(HttpResult)>;

    HttpRequest request;
    Done done;
    std::unique_ptr<CURL, CurlDeleter> curl;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    std::string formBody;
    std::unique_ptr<PartialFile> partial;
    HttpResult result;
    // Points into this same object, as the easy handle does through &t and errbuf, so a Transfer
    // must stay at its address. Passing its unique_ptr on leaves it there.
    Sink sink{&result.body, 0};
    char errbuf[CURL_ERROR_SIZE] = {0};
};

// Sets the easy handle up from the request. False, with the result filled,
// when the request cannot be sent at all.
bool prepare(Transfer& t) {
    const HttpRequest& request = t.request;
    HttpResult& result = t.result;
    t.curl.reset(curl_easy_init());
    if (!t.curl) {
        result.errorCode = kHttpErrorUnknown;
        result.errorDescription = "The HTTP client could not be created.";
        result.failureReason = result.errorDescription;
        return false;
    }
    CURL* c = t.curl.get();
    std::string url = request.url;
    if (!request.query.empty()) {
        // A URL that already has a '?' goes on with '&': /a becomes /a?... and /a?x=1 becomes
        // /a?x=1&... with the encoded pairs behind it.
        url += (url.find('?') == std::string::npos ? '?' : '&');
        url += encodePairs(request.query);
    }
    curl_easy_setopt(c, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The same time limits the whole transfer and, within it, the connecting; for curl a total of
    // 0 means no limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed; its 3xx status then fails in finish().
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // One connection per request, closed when it ends, as the servers and
    // their keep-alive limits have always seen from this client.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);

    auto addHeader = [&t](const std::string& line) {
        // Appending gives back the head of the list, the same pointer from the second line on. The
        // old one is released first, as reset() would otherwise free the list it is about to keep.
        t.headers.reset(curl_slist_append(t.headers.release(), line.c_str()));
    };
    for (const auto& [name, value] : request.headers) {
        addHeader(name + ": " + value);
    }

    if (request.method == HttpRequest::Method::Post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        switch (request.body) {
            case HttpRequest::Body::None:
                // A POST without a body still needs an explicit empty one; with no fields set,
                // curl would try to get the body from its read callback.
                curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
                curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
                break;
            case HttpRequest::Body::Json:
                addHeader("Content-Type: application/json; charset=utf-8");
                // curl does not copy POSTFIELDS, so the bytes have to stay in t.request, and a
                // form's in t.formBody. The size is given because the text may hold zero bytes,
                // where curl would otherwise stop.
                curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(request.text.size()));
                curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.text.data());
                break;
            case HttpRequest::Body::Raw:
                addHeader("Content-Type: " + request.rawContentType);
                curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(request.text.size()));
                curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.text.data());
                break;
            case HttpRequest::Body::Form:
                t.formBody = encodePairs(request.form);
                addHeader("Content-Type: application/x-www-form-urlencoded; charset=utf-8");
                curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(t.formBody.size()));
                curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.formBody.data());
                break;
            case HttpRequest::Body::Multipart: {
                t.mime.reset(curl_mime_init(c));
                for (const auto& [name, value] : request.form) {
                    curl_mimepart* part = curl_mime_addpart(t.mime.get());
                    curl_mime_name(part, name.c_str());
                    curl_mime_data(part, value.data(), value.size());
                }
                for (const auto& p : request.parts) {
                    curl_mimepart* part = curl_mime_addpart(t.mime.get());
                    curl_mime_name(part, p.name.c_str());
                    // An empty path means the content is in memory. A file that cannot be read
                    // fails here, before anything has been sent.
                    CURLcode rc = p.filePath.empty()
                                      ? curl_mime_data(part, p.data.data(), p.data.size())
                                      : curl_mime_filedata(part, p.filePath.c_str());
                    if (rc != CURLE_OK) {
                        result.errorCode = kHttpErrorFile;
                        result.errorDescription = "The file to upload could not be read.";
                        result.failureReason = "cannot read " + p.filePath;
                        return false;
                    }
                    // Has to come after the data: curl_mime_filedata sets the file name to the
                    // last part of the path, and this replaces it.
                    if (!p.fileName.empty()) {
                        curl_mime_filename(part, p.fileName.c_str());
                    }
                    curl_mime_type(part, p.contentType.empty() ? "application/octet-stream"
                                                               : p.contentType.c_str());
                }
                curl_easy_setopt(c, CURLOPT_MIMEPOST, t.mime.get());
                break;
            }
        }
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (t.headers) {
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.headers.get());
    }

    if (!request.downloadPath.empty()) {
        // The last step that can return false, so a request refused above leaves no temporary file
        // behind.
        t.partial = std::make_unique<PartialFile>(request.downloadPath);
        if (!t.partial->file()) {
            fileFailure(result, "The downloaded file could not be written", t.partial->error());
            return false;
        }
    }
    t.sink.limit = request.maxResponseBytes;
    t.sink.file = t.partial ? t.partial->file() : nullptr;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t.sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errbuf);
    return true;
}

// Whether the reply marked its own end: a length, which curl holds the body
// to, or chunked framing, whose last chunk curl waits for. A body that only
// ends when the connection closes cannot tell a whole reply from a cut one.
bool replyIsFramed(CURL* c) {
    // -1 is also what curl gives for an unknown length. A length of 0 counts as framed; an empty
    // download is judged by minDownloadBytes in finish().
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        return true;
    }
    curl_header* header = nullptr;
    if (curl_easy_header(c, "Transfer-Encoding", 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
        header && header->value) {
        std::string value = header->value;
        for (char& ch : value) {
            // The coding's name may come in any case, such as Chunked. tolower needs an unsigned
            // char value, as a negative char is outside its range.
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        return value.find("chunked") != std::string::npos;
    }
    return false;
}

// Turns the ended transfer into its result; a download is committed here.
void finish(Transfer& t, CURLcode rc) {
    CURL* c = t.curl.get();
    const HttpRequest& request = t.request;
    HttpResult& result = t.result;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    if (char* type = nullptr;
        curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        result.contentType = type;
    }
    for (curl_header* h = nullptr; (h = curl_easy_nextheader(c, CURLH_HEADER, -1, h));) {
        result.headers.emplace_back(h->name, h->value ? h->value : "");
    }
    const Sink& sink = t.sink;
    if (rc != CURLE_OK) {
        result.body.clear();
        // Both causes reach here as curl's write error, so the sink is asked before the curl code
        // is translated.
        if (sink.fileError) {
            fileFailure(result, "The downloaded file could not be written", sink.fileError);
        } else if (sink.overflow) {
            result.errorCode = kHttpErrorTooLarge;
            result.errorDescription = "The reply was larger than allowed.";
            result.failureReason =
                "reply exceeds " + std::to_string(request.maxResponseBytes) + " bytes";
        } else {
            result.errorCode = errorCodeFor(rc);
            result.errorDescription =
                std::string("The request failed: ") + curl_easy_strerror(rc) + ".";
            result.failureReason = t.errbuf[0] ? t.errbuf : curl_easy_strerror(rc);
        }
        return;
    }
    if (result.status < 200 || result.status > 299) {
        // An error page is no content: callers must never store it.
        result.body.clear();
        result.errorCode = static_cast<int>(result.status);
        result.errorDescription = "Request failed: the server answered with status " +
                                  std::to_string(result.status) + ".";
        result.failureReason = "HTTP status " + std::to_string(result.status);
        return;
    }
    if (t.partial) {
        // Without a length or chunks, a cut connection looks like a normal end. Returning before
        // commit() leaves the destination as it was, and the temporary file goes with the
        // transfer.
        if (!replyIsFramed(c)) {
            result.errorCode = kHttpErrorIncomplete;
            result.errorDescription =
                "The download cannot be checked: the server sent no length for it.";
            result.failureReason = "reply without a length, " + std::to_string(sink.written) +
                                   " bytes until the connection closed";
            return;
        }
        // With a minimum of 1 an empty reply fails here; with 0 it would be committed as an empty
        // file.
        if (sink.written < request.minDownloadBytes) {
            result.errorCode = kHttpErrorTooSmall;
            result.errorDescription = "The server sent no data to download.";
            result.failureReason = "reply has " + std::to_string(sink.written) + " bytes";
            return;
        }
        if (int error = t.partial->commit(request.downloadPath)) {
            fileFailure(result, "The downloaded file could not be written", error);
            return;
        }
        result.downloadedBytes = sink.written;
    }
    result.ok = true;
}

// Hands the result on; the transfer, and with it the temporary file of a
// failed download, is gone before anyone hears of the result.
void completeTransfer(std::unique_ptr<Transfer> transfer) {
    // Both are moved out first, since reset() destroys the transfer they live in. The easy handle
    // must be out of the multi handle by now: step() removes it, and one that failed to be added
    // was not in it.
    HttpResult result = std::move(transfer->result);
    Transfer::Done done = std::move(transfer->done);
    transfer.reset();
    if (done) {
        done(std::move(result));
    }
}

// Every transfer of the process on one curl multi handle, driven by one
// thread: a request waiting on a slow server holds a socket, not a thread.
// The multi handle and the running transfers belong to that thread.
class TransferEngine {
public:
    static TransferEngine& shared() {
        // Never destroyed: transfers may still end while the process exits.
        static auto* engine = new TransferEngine();
        return *engine;
    }

    // `t->done` runs once, on the engine's thread.
    void start(std::unique_ptr<Transfer> t) {
        // Ownership travels as a raw pointer and is taken back in one of two places: by the task
        // when it runs, or below when the runner refuses it.
        Transfer* raw = t.release();
        bool posted = runner_.post([this, raw] {
            std::unique_ptr<Transfer> transfer(raw);
            CURLMcode rc = curl_multi_add_handle(multi_, transfer->curl.get());
            if (rc != CURLM_OK) {
                transfer->result.errorCode = kHttpErrorUnknown;
                transfer->result.errorDescription =
                    std::string("The request could not be started: ") + curl_multi_strerror(rc) +
                    ".";
                transfer->result.failureReason = curl_multi_strerror(rc);
                completeTransfer(std::move(transfer));
                return;
            }
            // emplace receives references, so get() is evaluated before the pointer is moved into
            // the map. The key is the easy handle, by which step() finds the transfer again.
            running_.emplace(transfer->curl.get(), std::move(transfer));
        });
        if (!posted) {
            std::unique_ptr<Transfer> transfer(raw);
            transfer->result.errorCode = kHttpErrorUnknown;
            transfer->result.errorDescription = "The HTTP client has stopped.";
            transfer->result.failureReason = transfer->result.errorDescription;
            // The task was refused, so `done` runs on the thread that called start().
            completeTransfer(std::move(transfer));
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    TransferEngine()
        : multi_(makeMulti()),
          runner_("cvx.http", [this](const std::vector<dispatch::TaskRunner::Watch>& ready,
                                     std::vector<dispatch::TaskRunner::Watch>& watches) {
              return step(ready, watches);
          }) {}

    CURLM* makeMulti() {
        // Runs while the first member is initialized, when sockets_ and deadline_ do not exist
        // yet. Passing `this` works because setting the options calls neither callback.
        initCurlOnce();
        CURLM* multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &TransferEngine::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &TransferEngine::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        return multi;
    }

    // curl tells here which events it wants on a socket; step() hands the collected set to the
    // runner for its next sleep. A new call for the same socket replaces the earlier events.
    static int onSocket(CURL*, curl_socket_t fd, int what, void* user, void*) {
        auto* self = static_cast<TransferEngine*>(user);
        if (what == CURL_POLL_REMOVE) {
            self->sockets_.erase(fd);
        } else {
            short events = 0;
            if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) {
                events |= POLLIN;
            }
            if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) {
                events |= POLLOUT;
            }
            self->sockets_[fd] = events;
        }
        return 0;
    }

    static int onTimer(CURLM*, long ms, void* user) {
        auto* self = static_cast<TransferEngine*>(user);
        // A negative time means that curl needs no timer. Otherwise a fixed point in time is
        // stored, since step() computes the wait later than this.
        if (ms < 0) {
            self->deadline_.reset();
        } else {
            self->deadline_ = Clock::now() + std::chrono::milliseconds(ms);
        }
        return 0;
    }

    std::chrono::milliseconds step(const std::vector<dispatch::TaskRunner::Watch>& ready,
                                   std::vector<dispatch::TaskRunner::Watch>& watches) {
        // One round of the engine: pass on ready sockets, then a timeout that is due, then collect
        // ended transfers, and last report what to watch and how long to sleep. Sockets and
        // deadline are read at the end because the calls before may change both through onSocket
        // and onTimer.
        if (!multi_) {
            return dispatch::TaskRunner::forever();
        }
        int running = 0;
        // Only sockets curl still watches: one it dropped since the last
        // sleep may already carry another number's transfer.
        for (const auto& p : ready) {
            if (!sockets_.count(p.fd)) {
                continue;
            }
            int mask = 0;
            // A hang-up counts as readable, so curl reads on and finds the end itself.
            if (p.revents & (POLLIN | POLLHUP)) {
                mask |= CURL_CSELECT_IN;
            }
            if (p.revents & POLLOUT) {
                mask |= CURL_CSELECT_OUT;
            }
            if (p.revents & (POLLERR | POLLNVAL)) {
                mask |= CURL_CSELECT_ERR;
            }
            if (mask) {
                curl_multi_socket_action(multi_, p.fd, mask, &running);
            }
        }
        if (deadline_ && Clock::now() >= *deadline_) {
            // Cleared before the call, which may set the next deadline through onTimer; clearing
            // afterwards would lose it.
            deadline_.reset();
            curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            // Both values are copied out because removing the handle makes the message invalid.
            CURL* easy = message->easy_handle;
            CURLcode rc = message->data.result;
            curl_multi_remove_handle(multi_, easy);
            auto it = running_.find(easy);
            if (it == running_.end()) {
                continue;
            }
            std::unique_ptr<Transfer> transfer = std::move(it->second);
            running_.erase(it);
            // finish() reads from the easy handle, so it comes before completeTransfer(), which
            // destroys it.
            finish(*transfer, rc);
            completeTransfer(std::move(transfer));
        }
        for (const auto& [fd, events] : sockets_) {
            watches.push_back({fd, events});
        }
        if (!deadline_) {
            return dispatch::TaskRunner::forever();
        }
        // Rounded up: 2.3 ms become 3, whereas 2 would wake the loop before the deadline with
        // nothing due. A deadline already past gives a negative wait, raised to 0.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
        return std::max(wait, std::chrono::milliseconds(0));
    }

    CURLM* multi_;
    // Engine thread only.
    std::map<curl_socket_t, short> sockets_;
    std::optional<Clock::time_point> deadline_;
    std::map<CURL*, std::unique_ptr<Transfer>> running_;
    dispatch::TaskRunner runner_;  // last: its thread starts once the rest exists
};

void startTransfer(HttpRequest request, Transfer::Done done) {
    // prepare() makes an easy handle, so curl has to be set up before it.
    initCurlOnce();
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    if (!prepare(*transfer)) {
        // The request cannot be sent: `done` runs right here on the calling thread, before this
        // function returns.
        completeTransfer(std::move(transfer));
        return;
    }
    TransferEngine::shared().start(std::move(transfer));
}

}  // namespace

}  // namespace platform::net

void corvex_http_start(platform::net::HttpRequest* request,
                       std::function<void(platform::net::HttpResult)>* done) {
    // Moves the contents out; the two objects themselves stay the caller's.
    platform::net::startTransfer(std::move(*request), std::move(*done));
}

long long corvex_http_date(const char* text) {
    // Seconds since 1970 in UTC, or -1 when the text is no date that curl can read.
    return curl_getdate(text, nullptr);
}
