/*
 * Turns an order list request into one GET and the reply's orders into records under "objects".
 * The address and the required properties are checked first, and a failed check ends the request
 * before anything is sent.
 */
#include "channels/http/CVXOrderRequestDoer.h"

#include "channels/http/CVXRESTRecords.h"

CVX_REGISTER_REQUEST_DOER(CVXOrderRequestDoer)

CVXOrderRequestDoer::CVXOrderRequestDoer() : baseUrl_(baseAddressForKey("URL_REST_ORDER")) {}

bool CVXOrderRequestDoer::acceptRequestTypeCode(uint64_t code) {
    return code == CVXRequestTypeOrderQueryList;
}

void CVXOrderRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    if (!acceptsRequest(request, callback)) {
        return;
    }
    if (!requireAddress(baseUrl_, "URL_REST_ORDER", callback) ||
        !requireProperties(*request, {"loginId", "pageIndex", "pageSize"}, callback)) {
        return;
    }
    // Callers count pages from 0 and the service from 1, so pageIndex 0 is sent as pageNo 1.
    CVXValue query = CVXValue::map({{"userId", request->property("loginId")},
                                    {"pageNo", request->property("pageIndex").toInt64() + 1},
                                    {"pageSize", request->property("pageSize")}});
    GET(baseUrl_ + "o/service/rest/order/list.json", query,
        answer(callback, [](CVXExpandoObject& body, const CVXValue& reply) {
            // An "orders" value that is neither a list nor an object still sets "objects", to an
            // empty list.
            body.setProperty("objects", CVXRecordList(reply["orders"], CVXFillOrderInfo));
        }));
}
