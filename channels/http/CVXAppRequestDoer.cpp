/*
 * Answers three kinds of request: one fetches a property-list manifest and turns its settings into
 * an update answer, two post feedback and call-log records as JSON. doWithRequest checks the
 * callback and the code, then hands over to one method per kind, which checks its base address
 * before it sends. The manifest goes through sendRaw, then manifestMetadata, then compareVersions,
 * while the two posts use POST with answer. The base addresses are read once, at construction, and
 * shared by later requests.
 */
#include "channels/http/CVXAppRequestDoer.h"

#include <plist/plist.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Bundle.h"

namespace net = platform::net;

CVX_REGISTER_REQUEST_DOER(CVXAppRequestDoer)

namespace {

// A manifest of five settings takes a few hundred bytes. The property-list
// library reads nested arrays and dictionaries by recursion, so a larger
// limit would let a manifest nest deep enough to exhaust the stack.
constexpr size_t kMaxManifestBytes = 16u << 10;

// The keys of the manifest's "metadata" dictionary that the system reads.
constexpr const char* kManifestKeys[] = {"bundle-version", "updateforce", "summary", "wifi-ssid",
                                         "image"};

// A setting's value: a bool, a number or a text without NUL bytes; nothing
// for any other node.
std::optional<CVXValue> settingOfNode(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return CVXValue(b != 0);
        }
        case PLIST_UINT: {
            uint64_t n = 0;
            plist_get_uint_val(node, &n);
            return CVXValue(n);
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return CVXValue(d);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            // The pointer belongs to the node, so it is not freed here, and the text is copied
            // into the value before the tree goes. The explicit length lets the search see bytes
            // that follow an inner NUL.
            const char* text = plist_get_string_ptr(node, &length);
            if (!text || std::string_view(text, length).find('\0') != std::string_view::npos) {
                return std::nullopt;
            }
            return CVXValue(std::string(text, length));
        }
        default:
            return std::nullopt;
    }
}

// Joins the localized text and the detail with a colon, or gives the text alone when the detail is
// empty. It sets no error code; doAppSetting adds the one that fits.
CVXResponsePtr manifestFailure(std::string detail) {
    std::string info = platform::foundation::localizedString("ERROR_APP_MANIFEST");
    if (!detail.empty()) {
        info += ": " + detail;
    }
    return CVXResponse::errorResponseWithInfo(std::move(info));
}

// The leading decimal number of a version part; 0 when it has none.
uint64_t partNumber(std::string_view part) {
    // from_chars leaves n untouched when no digit leads or the number does not fit 64 bits, so
    // both cases give 0. It stops at the first other character: "10b2" gives 10 and "v3" gives 0.
    uint64_t n = 0;
    std::from_chars(part.data(), part.data() + part.size(), n);
    return n;
}

}  // namespace

// A later change to these two variables does not reach a doer that already exists. An address that
// is not http or https is stored as empty, which requireAddress turns into a failure for each
// request.
CVXAppRequestDoer::CVXAppRequestDoer()
    : baseUrl_(baseAddressForKey("URL_REST_USER")),
      downloadUrl_(baseAddressForKey("URL_APP_DOWNLOAD")) {}

bool CVXAppRequestDoer::acceptRequestTypeCode(uint64_t code) {
    return code >= CVXRequestTypeAppSetting && code <= CVXRequestTypeAppCallLog;
}

void CVXAppRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    if (!acceptsRequest(request, callback)) {
        return;
    }
    switch (request->typeCode()) {
        case CVXRequestTypeAppSetting:
            return doAppSetting(callback);
        case CVXRequestTypeAppFeedBack:
            return doFeedback(request, callback);
        case CVXRequestTypeAppCallLog:
            return doCallLog(request, callback);
        default:
            // acceptsRequest lets through the whole range between the two ends tested above. A
            // code inside it that has no case would end here without calling back, so a new one
            // needs its own case.
            return;
    }
}

int CVXAppRequestDoer::compareVersions(std::string_view a, std::string_view b) {
    // The loop runs until both texts are used up, and a used-up side supplies empty parts that
    // count as 0. For "1.10" and "1.9" the first parts are equal, then 10 against 9 returns 1. For
    // "2" and "2.0" the second round compares 0 with 0 and the result is 0.
    while (!a.empty() || !b.empty()) {
        size_t ea = a.find('.');
        size_t eb = b.find('.');
        uint64_t na = partNumber(a.substr(0, ea));
        uint64_t nb = partNumber(b.substr(0, eb));
        if (na != nb) {
            return na < nb ? -1 : 1;
        }
        a = ea == std::string_view::npos ? std::string_view() : a.substr(ea + 1);
        b = eb == std::string_view::npos ? std::string_view() : b.substr(eb + 1);
    }
    return 0;
}

CVXValue CVXAppRequestDoer::manifestMetadata(const std::string& text, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) {
            *error = std::move(why);
        }
        return CVXValue();
    };
    // The upper limit also keeps the size well inside 32 bits, so the cast in the parser call
    // loses nothing.
    if (text.empty() || text.size() > kMaxManifestBytes) {
        return fail("no manifest or one too large");
    }
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
    // Takes the tree before the first check, so each return below frees it. The nodes looked up
    // from here on belong to this tree and must not be freed on their own; settings are copied out
    // of them.
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        return fail("not a property list dictionary");
    }
    plist_t items = plist_dict_get_item(root, "items");
    if (!items || plist_get_node_type(items) != PLIST_ARRAY || plist_array_get_size(items) == 0) {
        return fail("no \"items\"");
    }
    // Only the first item is used, whatever follows it. A first item that is not a dictionary ends
    // in the same failure as a missing "metadata".
    plist_t first = plist_array_get_item(items, 0);
    plist_t metadata = first && plist_get_node_type(first) == PLIST_DICT
                           ? plist_dict_get_item(first, "metadata")
                           : nullptr;
    if (!metadata || plist_get_node_type(metadata) != PLIST_DICT) {
        return fail("no \"metadata\"");
    }
    // Keys are looked up by name and never iterated: the library asserts on
    // a key holding a NUL byte when it hands keys out, and a manifest comes
    // over plain HTTP. A key the system does not read refuses the manifest.
    CVXValue map = CVXValue(CVXValue::Map());
    uint32_t found = 0;
    for (const char* key : kManifestKeys) {
        plist_t node = plist_dict_get_item(metadata, key);
        if (!node) {
            continue;
        }
        ++found;
        auto value = settingOfNode(node);
        if (!value) {
            return fail(std::string("\"") + key + "\" is not a text, number or bool");
        }
        map.set(key, std::move(*value));
    }
    // Comparing counts finds unknown keys without reading them. With "bundle-version", "summary"
    // and one unlisted key, found is 2 and the size is 3, so the manifest is refused. A new
    // setting must therefore be added to kManifestKeys before manifests may carry it.
    if (plist_dict_get_size(metadata) != found) {
        return fail("\"metadata\" holds keys the application does not read");
    }
    return map;
}

void CVXAppRequestDoer::doAppSetting(const Callback& callback) {
    if (!requireAddress(downloadUrl_, "URL_APP_DOWNLOAD", callback)) {
        return;
    }
    // Read now and captured by value, as is the download address. The completion uses no member of
    // this object, so it does not depend on the doer still existing when the reply comes.
    std::string runningVersion = variableText("STR_APP_VERSION");
    net::HttpRequest fetch;
    fetch.url = downloadUrl_ + "Corvex.plist";
    fetch.timeout = transportTimeout();
    fetch.maxResponseBytes = kMaxManifestBytes;
    // Fetched like every other reply: the doer queue only sees the result.
    sendRaw(std::move(fetch),
            [callback, runningVersion, updateUrl = downloadUrl_](const net::HttpResult& result) {
                if (!result.ok) {
                    auto response = manifestFailure(result.failureReason);
                    response->status().setErrorCode(result.errorCode);
                    return callback(std::move(response));
                }
                std::string error;
                CVXValue metadata = manifestMetadata(result.body, &error);
                // manifestMetadata gives null for each of its failures. An empty "metadata"
                // dictionary still gives a map, so it passes here and leads to an answer without
                // an update.
                if (!metadata.isMap()) {
                    auto response = manifestFailure(error);
                    response->status().setErrorCode(kCVXHTTPErrorBadReply);
                    return callback(std::move(response));
                }
                auto response = CVXResponse::response();
                auto& body = *response->body();
                const CVXValue& offered = metadata["bundle-version"];
                // A version that is neither text nor number never counts as newer. Equal versions
                // give 0 and so no update: "2.0" offered to a running "2" leaves hasUpdate at 0.
                bool newer = (offered.isString() || offered.isNumber()) &&
                             compareVersions(offered.toString(), runningVersion) > 0;
                body.setProperty("hasUpdate", newer ? 1 : 0);
                body.setProperty("updateUrl", updateUrl);
                body.setProperty("updateForce", metadata["updateforce"]);
                body.setProperty("updateVersion", offered);
                body.setProperty("updateSummary", metadata["summary"]);
                body.setProperty("preferredSSID", metadata["wifi-ssid"]);
                body.setProperty("canImageSent", metadata["image"]);
                callback(std::move(response));
            });
}

void CVXAppRequestDoer::doFeedback(const CVXRequestPtr& request, const Callback& callback) {
    // The order matters: a failed address check stops the expression, so the callback gets one
    // failure and not a second one for a missing property.
    if (!requireAddress(baseUrl_, "URL_REST_USER", callback) ||
        !requireProperties(*request, {"username", "title", "content", "email", "tel"}, callback)) {
        return;
    }
    // The server's field names are set here; "username" is sent as "name", the others keep theirs.
    CVXValue fields = CVXValue::map({{"name", request->property("username")},
                                     {"title", request->property("title")},
                                     {"content", request->property("content")},
                                     {"email", request->property("email")},
                                     {"tel", request->property("tel")}});
    POST(baseUrl_ + "user/service/rest/feedback/saveFeedback",
         CVXValue::map({{"FeedbackEntity", fields}}), answer(callback));
}

void CVXAppRequestDoer::doCallLog(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireAddress(baseUrl_, "URL_REST_USER", callback) ||
        !requireProperties(
            *request, {"fromUser", "toUser", "content", "duration", "type", "status", "startDate"},
            callback)) {
        return;
    }
    // "startDate" of the request becomes "startTime" in the record, so the required names above
    // and the sent names differ.
    CVXValue fields = CVXValue::map({{"fromUser", request->property("fromUser")},
                                     {"toUser", request->property("toUser")},
                                     {"content", request->property("content")},
                                     {"duration", request->property("duration")},
                                     {"type", request->property("type")},
                                     {"status", request->property("status")},
                                     {"startTime", request->property("startDate")}});
    POST(baseUrl_ + "user/service/rest/log/saveLog", CVXValue::map({{"AppLogEntity", fields}}),
         answer(callback));
}
