/*
 * Translates missed-call notices between a stanza and a call content whose body is the call's
 * mark. Reading is the more lenient side: it needs the type and a "body" child, but no usable
 * mark. Writing needs a mark, since the notice carries nothing else.
 */
#include "channels/xmpp/CVXContentConverterSupport.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "core/CVXFoundationEX.h"

namespace {

// The notice of a missed call, carrying the call's identifier as its "mark".
class CVXCallContentConverter : public CVXXMPPContentConverter {
public:
    std::shared_ptr<CVXMessageContent> fromElement(const XMPPElementPtr& message) override {
        if (cvxcontent::contentType(*message) != "ext/misscall" || !message->firstChild("body")) {
            return nullptr;
        }
        auto content = std::make_shared<CVXCallTextContent>();
        // A body that is not a JSON object, or whose mark is null, still gives a content, with its
        // own body left unset. A mark of 42.0 is read as "42".
        if (auto json = cvxcontent::jsonObjectBody(*message)) {
            if (auto mark = cvxcontent::textForm((*json)["mark"])) {
                content->setBody(*mark);
            }
        }
        return content;
    }
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessageContent>& content) override {
        auto call = std::dynamic_pointer_cast<CVXCallTextContent>(content);
        if (!call || content->type() != kCVXContentTypeCall || call->body().empty()) {
            return nullptr;
        }
        auto json = c_fromJSONObject(CVXValue::map({{"mark", call->body()}}));
        if (!json) {
            return nullptr;
        }
        return cvxcontent::wrapper(*json, "ext/misscall");
    }
};

}  // namespace

CVX_REGISTER_CONTENT_CONVERTER(CVXCallContentConverter, 0)
