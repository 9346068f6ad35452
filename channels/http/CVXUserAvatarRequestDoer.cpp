/*
 * Uploads a picture file by multipart POST and reports the address the service gives it. The
 * request is built by hand and sent with sendRaw, so the reply handler does the work itself: it
 * sorts out transport failures, parses the JSON and decides between success and error.
 */
#include "channels/http/CVXUserAvatarRequestDoer.h"

#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"

namespace net = platform::net;

CVX_REGISTER_REQUEST_DOER(CVXUserAvatarRequestDoer)

CVXUserAvatarRequestDoer::CVXUserAvatarRequestDoer()
    : baseUrl_(baseAddressForKey("URL_REST_USER")) {}

bool CVXUserAvatarRequestDoer::acceptRequestTypeCode(uint64_t code) {
    return code == CVXRequestTypeUserUpdateAvatar;
}

std::string CVXUserAvatarRequestDoer::contentTypeForFileName(const std::string& fileName) {
    // Lower-casing makes "face.JPG" match ".jpg". A name without an extension falls through to the
    // generic type, and so does a bare ".png", which the filesystem library treats as a name with
    // no extension.
    std::string extension =
        platform::foundation::toLower(std::filesystem::path(fileName).extension().string());
    if (extension == ".png") {
        return "image/png";
    }
    if (extension == ".jpg" || extension == ".jpeg") {
        return "image/jpeg";
    }
    if (extension == ".gif") {
        return "image/gif";
    }
    if (extension == ".amr") {
        return "audio/amr";
    }
    return "application/octet-stream";
}

void CVXUserAvatarRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    if (!acceptsRequest(request, callback) ||
        !requireAddress(baseUrl_, "URL_REST_USER", callback) ||
        !requireProperties(*request, {"loginname", "filePath"}, callback)) {
        return;
    }
    std::string filePath = request->property("filePath").toString();
    std::string fileName = std::filesystem::path(filePath).filename().string();
    net::HttpRequest upload;
    upload.method = net::HttpRequest::Method::Post;
    upload.url = baseUrl_ + "user/upLoadPhoto";
    upload.query = {{"loginname", request->property("loginname").toString()}};
    upload.body = net::HttpRequest::Body::Multipart;
    // The bare name and the full path go in separately: for "/tmp/a/face.JPG" the part is named
    // "face.JPG", typed image/jpeg, and carries the whole path.
    upload.parts.push_back({"file", fileName, contentTypeForFileName(fileName), "", filePath});
    upload.timeout = transportTimeout();
    sendRaw(std::move(upload), [callback](const net::HttpResult& result) {
        if (!result.ok) {
            return callback(CVXResponse::errorResponseWithInfo(result.failureReason));
        }
        auto response = CVXResponse::response();
        // A body that is not valid JSON becomes a null value, so it ends in the error branch below
        // for want of a picture address.
        CVXValue reply = CVXValue::parseJson(result.body).value_or(CVXValue());
        const CVXValue& url = reply["picUrl"];
        if (url.isString() || url.isNumber()) {
            response->body()->setProperty("url", url.toString());
        }
        // Success depends on having a picture address, not on the transport result alone. A
        // missing, empty or wrongly typed "picUrl" ends here, with the service's own message if it
        // sent one and a localized text otherwise.
        if (response->body()->property("url").toString().empty()) {
            const CVXValue& message = reply["message"];
            response->status().setIsError(true);
            response->status().setErrorInfo(
                message.isNull() ? platform::foundation::localizedString("ERROR_AVATAR_UPLOAD")
                                 : message.toString());
        }
        callback(std::move(response));
    });
}
