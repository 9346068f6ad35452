#include "channels/http/CVXRosterRequestDoer.h"

CVX_REGISTER_REQUEST_DOER(CVXRosterRequestDoer)

CVXRosterRequestDoer::CVXRosterRequestDoer() : baseUrl_(baseAddressForKey("URL_PLUGINS")) {}

bool CVXRosterRequestDoer::acceptRequestTypeCode(uint64_t code) {
    return code == CVXRequestTypeRosterGetStatus;
}

void CVXRosterRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    if (!acceptsRequest(request, callback) || !requireAddress(baseUrl_, "URL_PLUGINS", callback) ||
        !requireProperties(*request, {"peer"}, callback)) {
        return;
    }
    // The address is encoded as a query value, so a "&" or "#" in it cannot
    // add parameters of its own.
    HTTP_GET(baseUrl_ + "presence/status",
             CVXValue::map({{"jid", request->property("peer").toString()}, {"type", "xml"}}),
             answer(callback, [](CVXExpandoObject& body, const CVXValue& text) {
                 body.setProperty("body", text);
             }));
}
