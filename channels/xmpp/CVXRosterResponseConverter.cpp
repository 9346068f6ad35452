#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "core/CVXInteractionTarget.h"
#include "platform/foundation/Bundle.h"

namespace {

// The reply to the roster list (code 32): the friends, in document order.
class CVXRosterResponseConverter : public CVXXMPPResponseConverter {
public:
    CVXResponsePtr fromElement(const XMPPElementPtr& reply, const CVXRequestPtr& request) override {
        if (request->typeCode() != CVXRequestTypeRosterQueryList) {
            return nullptr;
        }
        return convertRosterQueryListResponse(*reply);
    }

private:
    // An error reply, or one without the roster, is a failure: reading it as
    // an empty roster would make every friend vanish.
    static CVXResponsePtr convertRosterQueryListResponse(const XMPPElement& reply) {
        auto query = reply.firstChild("query", kCVXNamespaceRoster);
        if (reply.attribute("type") != "result" || !query) {
            return CVXResponse::errorResponseWithInfo(
                platform::foundation::localizedString("ERROR_REQUEST_ERROR"));
        }
        auto response = CVXResponse::response();
        CVXValueList objects;
        for (const auto& item : query->children("item")) {
            auto subscription = item->attribute("subscription").value_or("");
            if (subscription != "both" && subscription != "to" && subscription != "from") {
                continue;
            }
            auto record = CVXExpandoObject::expando();
            record->setProperty("type", static_cast<uint64_t>(kCVXTargetTypeUser));
            record->setProperty("identifier", item->attribute("jid").value_or(""));
            objects.push_back(CVXValue(record));
        }
        response->body()->setProperty("objects", CVXValue(std::move(objects)));
        return response;
    }
};

}  // namespace

CVX_REGISTER_RESPONSE_CONVERTER(CVXRosterResponseConverter, 0)
