/*
 * Fetches a word list with one parameterless JSON GET and puts it into the response body as
 * "objects". Requests with another code or without a usable base address are answered before
 * anything is sent.
 */
#include "channels/http/CVXCensorWordRequestDoer.h"

#include "channels/http/CVXRESTRecords.h"

CVX_REGISTER_REQUEST_DOER(CVXCensorWordRequestDoer)

CVXCensorWordRequestDoer::CVXCensorWordRequestDoer()
    : baseUrl_(baseAddressForKey("URL_REST_USER")) {}

bool CVXCensorWordRequestDoer::acceptRequestTypeCode(uint64_t code) {
    return code == CVXRequestTypeCensorWordQueryList;
}

void CVXCensorWordRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    if (!acceptsRequest(request, callback) ||
        !requireAddress(baseUrl_, "URL_REST_USER", callback)) {
        return;
    }
    GET(baseUrl_ + "user/service/rest/censorwords/getwords.json", CVXValue(),
        answer(callback, [](CVXExpandoObject& body, const CVXValue& reply) {
            // Runs only when a reply came; answer skips it for the null that stands for a failed
            // one.
            CVXSetValueProperty(body, "objects", reply["Result"]["censorwords"]);
        }));
}
