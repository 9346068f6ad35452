/*
 * Turns schedule requests into GET calls on the schedule service and shapes the replies into
 * response bodies. doWithRequest checks the request and the address once, then picks a branch by
 * type code; each branch checks its own properties before sending. The two query branches give
 * answer a reader that fills the body, while the cancel branch passes just the callback.
 */
#include "channels/http/CVXScheduleRequestDoer.h"

#include "channels/http/CVXRESTRecords.h"

CVX_REGISTER_REQUEST_DOER(CVXScheduleRequestDoer)

CVXScheduleRequestDoer::CVXScheduleRequestDoer()
    : baseUrl_(baseAddressForKey("URL_REST_SCHEDULE")) {}

bool CVXScheduleRequestDoer::acceptRequestTypeCode(uint64_t code) {
    // This is a closed range, so it depends on the order of the enumeration: a code added between
    // the two ends is accepted here and then needs its own case in doWithRequest.
    return code >= CVXRequestTypeScheduleQueryList && code <= CVXRequestTypeScheduleCancel;
}

void CVXScheduleRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    if (!acceptsRequest(request, callback)) {
        return;
    }
    if (!requireAddress(baseUrl_, "URL_REST_SCHEDULE", callback)) {
        return;
    }
    switch (request->typeCode()) {
        case CVXRequestTypeScheduleQueryList:
            // The token is a query value like any other: encoded, never pasted.
            if (!requireProperties(*request, {"loginToken"}, callback)) {
                return;
            }
            GET(baseUrl_ + "a/service/rest/schedule/myList.json",
                CVXValue::map({{"token", request->property("loginToken")}}),
                answer(callback, [](CVXExpandoObject& body, const CVXValue& reply) {
                    // The list sits under "scheduleList" in the reply and becomes records under
                    // "objects", with CVXFillScheduleInfo filling one record per entry.
                    body.setProperty("objects",
                                     CVXRecordList(reply["scheduleList"], CVXFillScheduleInfo));
                }));
            return;
        case CVXRequestTypeScheduleQueryInfo:
            if (!requireProperties(*request, {"identifier"}, callback)) {
                return;
            }
            GET(baseUrl_ + "a/service/rest/schedule/getSchedule.json",
                CVXValue::map({{"id", request->property("identifier")}}),
                answer(callback, [](CVXExpandoObject& body, const CVXValue& reply) {
                    // A single entry is written straight into the body, not under "objects" as in
                    // the list query.
                    CVXFillScheduleInfo(body, reply["schedule"]);
                }));
            return;
        case CVXRequestTypeScheduleCancel:
            if (!requireProperties(*request, {"userIdentifier", "activityIdentifier"}, callback)) {
                return;
            }
            GET(baseUrl_ + "a/service/rest/activity/attendActivity.json",
                CVXValue::map({{"id", request->property("activityIdentifier")},
                               {"userId", request->property("userIdentifier")}}),
                answer(callback));
            return;
        default:
            return;
    }
}
