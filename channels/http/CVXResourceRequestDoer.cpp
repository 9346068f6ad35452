/*
 * Uploads a file or bytes as a multipart POST and downloads a resource into a named file.
 * doWithRequest checks the request and the address, then branches on the type code; both branches
 * build an HTTP request with the transport time limit and turn its result into a response. An
 * upload succeeds only if the reply text passes identifierFromReply.
 */
#include "channels/http/CVXResourceRequestDoer.h"

#include <filesystem>

#include "platform/foundation/Bundle.h"

namespace net = platform::net;

CVX_REGISTER_REQUEST_DOER(CVXResourceRequestDoer)

namespace {
constexpr size_t kMaxIdentifierBytes = 256;
}

CVXResourceRequestDoer::CVXResourceRequestDoer() : baseUrl_(baseAddressForKey("URL_RESOURCE")) {}

bool CVXResourceRequestDoer::acceptRequestTypeCode(uint64_t code) {
    return code == CVXRequestTypeResourceUpload || code == CVXRequestTypeResourceDownload;
}

void CVXResourceRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    if (!acceptsRequest(request, callback) || !requireAddress(baseUrl_, "URL_RESOURCE", callback)) {
        return;
    }
    if (request->typeCode() == CVXRequestTypeResourceUpload) {
        doUpload(request, callback);
    } else {
        doDownload(request, callback);
    }
}

// Trims first and measures afterwards, so white space around the token does not count towards the
// limit: 256 bytes pass, 257 do not. A reply of " ab12" and a line end gives "ab12"; "not found"
// fails on its inner space and a page on its "<".
std::optional<std::string> CVXResourceRequestDoer::identifierFromReply(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > kMaxIdentifierBytes) {
        return std::nullopt;
    }
    // Read as unsigned char so that UTF-8 bytes from 0x80 up pass; as signed values they would be
    // negative and fail the first test.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == '{' || c == '}') {
            return std::nullopt;
        }
    }
    return std::string(text);
}

void CVXResourceRequestDoer::doUpload(const CVXRequestPtr& request, const Callback& callback) {
    const CVXValue& data = request->property("fileData");
    // "fileData" takes precedence, and "filePath" is required only when there is no data.
    if (data.isNull() && !requireProperties(*request, {"filePath"}, callback)) {
        return;
    }
    net::HttpPart part;
    part.name = "content";
    if (data.isBytes()) {
        part.data.assign(data.bytes().begin(), data.bytes().end());
    } else if (!data.isNull()) {
        part.data = data.toString();
    } else {
        // The part carries the path instead of the content, and the last path component as file
        // name: "/tmp/a.jpg" gives "a.jpg".
        part.filePath = request->property("filePath").toString();
        part.fileName = std::filesystem::path(part.filePath).filename().string();
    }
    net::HttpRequest upload;
    upload.method = net::HttpRequest::Method::Post;
    upload.url = baseUrl_;
    upload.body = net::HttpRequest::Body::Multipart;
    upload.parts.push_back(std::move(part));
    upload.timeout = transportTimeout();
    sendRaw(std::move(upload), [callback](const net::HttpResult& result) {
        if (!result.ok) {
            return callback(CVXResponse::errorResponseWithInfo(result.failureReason));
        }
        std::optional<std::string> identifier = identifierFromReply(result.body);
        // The transfer itself succeeded here, but without a usable identifier the caller could not
        // refer to the resource, so it is reported as a bad reply.
        if (!identifier) {
            auto response = CVXResponse::errorResponseWithInfo(
                platform::foundation::localizedString("ERROR_RESOURCE_BAD_IDENTIFIER"));
            response->status().setErrorCode(kCVXHTTPErrorBadReply);
            return callback(std::move(response));
        }
        auto response = CVXResponse::response();
        response->body()->setProperty("identifier", *identifier);
        callback(std::move(response));
    });
}

void CVXResourceRequestDoer::doDownload(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireProperties(*request, {"identifier", "filePath"}, callback)) {
        return;
    }
    net::HttpRequest download;
    download.url = baseUrl_;
    download.query = {{"name", request->property("identifier").toString()}};
    download.downloadPath = request->property("filePath").toString();
    // A resource is never empty: an empty reply must not become a cached file.
    download.minDownloadBytes = 1;
    download.timeout = transportTimeout();
    sendRaw(std::move(download), [callback](const net::HttpResult& result) {
        if (!result.ok) {
            std::string info = result.failureReason;
            // Two transport errors get a localized text of their own; others keep the transport's
            // reason. The error code is passed on in each case, so callers can tell them apart
            // without reading the text.
            if (result.errorCode == net::kHttpErrorTooSmall) {
                info = platform::foundation::localizedString("ERROR_RESOURCE_EMPTY");
            } else if (result.errorCode == net::kHttpErrorIncomplete) {
                info = platform::foundation::localizedString("ERROR_RESOURCE_INCOMPLETE");
            }
            auto response = CVXResponse::errorResponseWithInfo(std::move(info));
            response->status().setErrorCode(result.errorCode);
            return callback(std::move(response));
        }
        // The success response carries no properties: the result is the file at the path the
        // caller gave.
        callback(CVXResponse::response());
    });
}
