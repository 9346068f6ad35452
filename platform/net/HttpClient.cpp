#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform::net {

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string* body;
    size_t limit;
    bool overflow = false;
    FILE* file = nullptr;  // downloads go here instead of body
    size_t written = 0;
    int fileError = 0;
};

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
        int rc = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0 ? 0 : errno;
        if (std::fclose(file_) != 0 && rc == 0) {
            rc = errno;
        }
        file_ = nullptr;
        if (rc == 0 && std::rename(path_.c_str(), destination.c_str()) != 0) {
            rc = errno;
        }
        if (rc == 0) {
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

HttpResult HttpClient::perform(const HttpRequest& request) {
    initCurlOnce();
    HttpResult result;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.errorCode = kHttpErrorUnknown;
        result.errorDescription = "The HTTP client could not be created.";
        result.failureReason = result.errorDescription;
        return result;
    }
    CURL* c = curl.get();
    std::string url = request.url;
    if (!request.query.empty()) {
        url += (url.find('?') == std::string::npos ? '?' : '&');
        url += encodePairs(request.query);
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto addHeader = [&headers](const std::string& line) {
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    for (const auto& [name, value] : request.headers) {
        addHeader(name + ": " + value);
    }

    std::string formBody;
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (request.method == HttpRequest::Method::Post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        switch (request.body) {
            case HttpRequest::Body::None:
                curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
                curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
                break;
            case HttpRequest::Body::Json:
                addHeader("Content-Type: application/json; charset=utf-8");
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
                formBody = encodePairs(request.form);
                addHeader("Content-Type: application/x-www-form-urlencoded; charset=utf-8");
                curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(formBody.size()));
                curl_easy_setopt(c, CURLOPT_POSTFIELDS, formBody.data());
                break;
            case HttpRequest::Body::Multipart: {
                mime.reset(curl_mime_init(c));
                for (const auto& [name, value] : request.form) {
                    curl_mimepart* part = curl_mime_addpart(mime.get());
                    curl_mime_name(part, name.c_str());
                    curl_mime_data(part, value.data(), value.size());
                }
                for (const auto& p : request.parts) {
                    curl_mimepart* part = curl_mime_addpart(mime.get());
                    curl_mime_name(part, p.name.c_str());
                    CURLcode rc = p.filePath.empty()
                                      ? curl_mime_data(part, p.data.data(), p.data.size())
                                      : curl_mime_filedata(part, p.filePath.c_str());
                    if (rc != CURLE_OK) {
                        result.errorCode = kHttpErrorFile;
                        result.errorDescription = "The file to upload could not be read.";
                        result.failureReason = "cannot read " + p.filePath;
                        return result;
                    }
                    if (!p.fileName.empty()) {
                        curl_mime_filename(part, p.fileName.c_str());
                    }
                    curl_mime_type(part, p.contentType.empty() ? "application/octet-stream"
                                                               : p.contentType.c_str());
                }
                curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
                break;
            }
        }
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (headers) {
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }

    std::unique_ptr<PartialFile> partial;
    if (!request.downloadPath.empty()) {
        partial = std::make_unique<PartialFile>(request.downloadPath);
        if (!partial->file()) {
            fileFailure(result, "The downloaded file could not be written", partial->error());
            return result;
        }
    }
    Sink sink{&result.body, request.maxResponseBytes};
    sink.file = partial ? partial->file() : nullptr;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    if (char* type = nullptr;
        curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        result.contentType = type;
    }
    if (rc != CURLE_OK) {
        result.body.clear();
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
            result.failureReason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        }
        return result;
    }
    if (result.status < 200 || result.status > 299) {
        // An error page is no content: callers must never store it.
        result.body.clear();
        result.errorCode = static_cast<int>(result.status);
        result.errorDescription = "Request failed: the server answered with status " +
                                  std::to_string(result.status) + ".";
        result.failureReason = "HTTP status " + std::to_string(result.status);
        return result;
    }
    if (partial) {
        if (sink.written < request.minDownloadBytes) {
            result.errorCode = kHttpErrorTooSmall;
            result.errorDescription = "The server sent no data to download.";
            result.failureReason = "reply has " + std::to_string(sink.written) + " bytes";
            return result;
        }
        if (int rc = partial->commit(request.downloadPath)) {
            fileFailure(result, "The downloaded file could not be written", rc);
            return result;
        }
        result.downloadedBytes = sink.written;
    }
    result.ok = true;
    return result;
}

void HttpClient::send(HttpRequest request, dispatch::QueuePtr completionQueue,
                      Completion completion) {
    if (!completionQueue) {
        completionQueue = dispatch::mainQueue();
    }
    dispatch::globalQueue()->async([request = std::move(request),
                                    completionQueue = std::move(completionQueue),
                                    completion = std::move(completion)] {
        HttpResult result = perform(request);
        if (completion) {
            completionQueue->async(
                [completion, result = std::move(result)] { completion(result); });
        }
    });
}

}  // namespace platform::net
