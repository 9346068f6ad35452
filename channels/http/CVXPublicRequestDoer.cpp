/*
 * Answers three kinds of public account request with GETs: a page of accounts, one account, and a
 * page of an account's articles. doWithRequest picks the method by type code; each method checks
 * its address and properties, builds the query and passes a handler that fills the response body
 * from the reply. Accounts come from the user service address, articles from the public one.
 */
#include "channels/http/CVXPublicRequestDoer.h"

#include "channels/http/CVXRESTRecords.h"

namespace net = platform::net;

CVX_REGISTER_REQUEST_DOER(CVXPublicRequestDoer)

CVXPublicRequestDoer::CVXPublicRequestDoer()
    : baseUrl_(baseAddressForKey("URL_REST_USER")),
      publicUrl_(baseAddressForKey("URL_REST_PUBLIC")),
      xmppDomain_(variableText("URL_XMPP_DOMAIN")) {}

bool CVXPublicRequestDoer::acceptRequestTypeCode(uint64_t code) {
    // Relies on the three codes being adjacent in value, with the list code first and the history
    // code last. A code added between them is accepted here at once, so it needs its own case in
    // doWithRequest.
    return code >= CVXRequestTypePublicQueryList && code <= CVXRequestTypePublicQueryHistory;
}

void CVXPublicRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    if (!acceptsRequest(request, callback)) {
        return;
    }
    switch (request->typeCode()) {
        case CVXRequestTypePublicQueryList:
            return doQueryList(request, callback);
        case CVXRequestTypePublicQueryInfo:
            return doQueryInfo(request, callback);
        case CVXRequestTypePublicQueryHistory:
            return doQueryHistory(request, callback);
        default:
            return;
    }
}

void CVXPublicRequestDoer::doQueryList(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireAddress(baseUrl_, "URL_REST_USER", callback) ||
        !requireProperties(*request, {"pageIndex", "pageSize"}, callback)) {
        return;
    }
    CVXValue query = CVXValue::map({{"pageNum", request->property("pageIndex").toInt64() + 1},
                                    {"pageSize", request->property("pageSize")},
                                    {"userType", 5}});
    // The handler holds copies of the address and the domain, not the service itself, because the
    // composite's cache may drop this instance before the reply comes.
    GET(baseUrl_ + "user/service/rest/user/searchUser/condition", query,
        answer(callback, [base = baseUrl_, domain = xmppDomain_](CVXExpandoObject& body,
                                                                 const CVXValue& reply) {
            // Capturing by reference is enough here: the filler is run only inside this call and
            // is not kept.
            CVXFillUserSearchResult(body, reply, [&](auto& record, auto& user) {
                CVXFillPublicInfo(record, user, base, domain);
            });
        }));
}

void CVXPublicRequestDoer::doQueryInfo(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireAddress(baseUrl_, "URL_REST_USER", callback) ||
        !requireProperties(*request, {"identifier"}, callback)) {
        return;
    }
    std::string identifier = request->property("identifier").toString();
    // Undoes the identifier built by CVXFillPublicInfo: "news@domain" gives "news". Without an
    // "@", find returns npos and substr keeps the whole text.
    std::string name = identifier.substr(0, identifier.find('@'));
    GET(baseUrl_ + "user/service/rest/user/getUserByName/" + net::percentEncode(name), CVXValue(),
        answer(callback, [base = baseUrl_, domain = xmppDomain_](CVXExpandoObject& body,
                                                                 const CVXValue& reply) {
            // The account's fields go straight into the body, not into a list under "objects". If
            // the reply has no user object, the filler leaves the body as it was.
            CVXFillPublicInfo(body, reply["Result"]["user"], base, domain);
        }));
}

void CVXPublicRequestDoer::doQueryHistory(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireAddress(publicUrl_, "URL_REST_PUBLIC", callback) ||
        !requireProperties(*request, {"publicName", "pageIndex", "pageSize", "type"}, callback)) {
        return;
    }
    // This service's parameter is also called pageIndex but counts from 1, so a caller's pageIndex
    // 2 is sent as 3.
    CVXValue query = CVXValue::map({{"userName", request->property("publicName")},
                                    {"pageIndex", request->property("pageIndex").toInt64() + 1},
                                    {"pageSize", request->property("pageSize")},
                                    {"type", request->property("type")}});
    GET(publicUrl_ + "a/service/rest/publicPushInfo/infoList.json", query,
        answer(callback, [](CVXExpandoObject& body, const CVXValue& reply) {
            body.setProperty("objects", CVXRecordList(reply["msgList"], CVXFillArticleInfo));
        }));
}
