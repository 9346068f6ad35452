/*
 * Turns user requests into REST calls on the user service and reads the replies into response
 * bodies. doWithRequest checks the code and the address, then hands over to one handler per
 * request type, which maps properties to the service's field names and sends. Handlers that change
 * something post an entity; lookups use GET with a reader that fills the body. Readers capture
 * copies of the address and domain, so they do not depend on this object when a reply arrives.
 */
#include "channels/http/CVXUserRequestDoer.h"

#include "channels/http/CVXRESTRecords.h"
#include "core/CVXFoundationEX.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Calendar.h"

namespace net = platform::net;

CVX_REGISTER_REQUEST_DOER(CVXUserRequestDoer)

namespace {

// Builds an entity's fields from pairs of wire name and property name, in that order. Swapping a
// pair still compiles, as both are plain strings, but would read the wrong property.
CVXValue fieldsOf(const CVXRequest& request,
                  std::initializer_list<std::pair<const char*, const char*>> keys) {
    CVXValue fields = CVXValue(CVXValue::Map());
    for (const auto& [wire, property] : keys) {
        fields.set(wire, request.property(property));
    }
    return fields;
}

}  // namespace

// Both variables are read once, at construction; a change to them later does not reach an existing
// doer.
CVXUserRequestDoer::CVXUserRequestDoer()
    : baseUrl_(baseAddressForKey("URL_REST_USER")), xmppDomain_(variableText("URL_XMPP_DOMAIN")) {}

std::string CVXUserRequestDoer::resetPassword() {
    return variableText("STR_RESET_PASSWORD", "739408");
}

bool CVXUserRequestDoer::acceptRequestTypeCode(uint64_t code) {
    // The avatar code lies inside this range but belongs to CVXUserAvatarRequestDoer. Leaving it
    // out keeps the two registered doers from both claiming it.
    return (code >= CVXRequestTypeUserCheckIn && code <= CVXRequestTypeBothCatchCabinVisible &&
            code != CVXRequestTypeUserUpdateAvatar);
}

void CVXUserRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    if (!acceptsRequest(request, callback)) {
        return;
    }
    if (!requireAddress(baseUrl_, "URL_REST_USER", callback)) {
        return;
    }
    // A code newly let in by acceptRequestTypeCode needs a case here too, because the range check
    // alone does not route it to a handler.
    switch (request->typeCode()) {
        case CVXRequestTypeUserCheckIn:
            return doCheckIn(request, callback);
        case CVXRequestTypeUserRegister:
            return doRegister(request, callback);
        case CVXRequestTypeUserLogin:
            return doLogin(request, callback);
        case CVXRequestTypeUserLogout:
            return doLogout(request, callback);
        case CVXRequestTypeUserQueryList:
            return doQueryList(request, callback);
        case CVXRequestTypeUsersWithPhone:
            return doUsersWithPhone(request, callback);
        case CVXRequestTypeUserQueryInfo:
            return doQueryInfo(request, callback);
        case CVXRequestTypeUserUpdatePass:
            return doUpdatePass(request, callback);
        case CVXRequestTypeUserFindPass:
            return doFindPass(request, callback);
        case CVXRequestTypeUserUpdatePassProtect:
            return doUpdatePassProtect(request, callback);
        case CVXRequestTypeUserUpdateInfo:
            return doUpdateInfo(request, callback);
        case CVXRequestTypeUserCabinLookedFriend:
            return doCabinLookedFriend(request, callback);
        case CVXRequestTypeUserCatchCabinVisible:
            return doCatchCabinVisible(request, callback);
        case CVXRequestTypeBothCatchCabinVisible:
            return doBothCatchCabinVisible(request, callback);
        default:
            return;
    }
}

// Wraps the fields under the entity name, as in {"UserEntity": {"id": 7}}, and posts them. No
// reader is given to answer, so a handler that needs data from the reply must call POST itself, as
// doLogin does.
void CVXUserRequestDoer::postEntity(const char* path, const char* entity, CVXValue fields,
                                    const Callback& callback) {
    POST(url(path), CVXValue::map({{entity, std::move(fields)}}), answer(callback));
}

void CVXUserRequestDoer::doCheckIn(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireProperties(*request, {"realname", "born", "credentialno"}, callback)) {
        return;
    }
    // requireProperties does not settle whether the value can be read as a date, so that is
    // checked here before anything is sent.
    std::optional<CVXValue::Date> born = request->property("born").toDate();
    if (!born) {
        auto response = CVXResponse::errorResponseWithInfo(
            platform::foundation::localizedString("ERROR_REQUEST_MISSING_PARAMETER") + ": born");
        // An unreadable date gets the missing-parameter code, with the property named in the text,
        // so a caller can handle both cases alike.
        response->status().setErrorCode(kCVXHTTPErrorMissingParameter);
        return deliver(callback, std::move(response));
    }
    CVXValue fields = fieldsOf(*request, {{"name", "realname"}, {"credentialno", "credentialno"}});
    // The date is set apart from fieldsOf, which would pass the property on unformatted. The
    // service gets a day without a time, such as "1980-05-03".
    fields.set("born", platform::foundation::formatDate(*born, "yyyy-MM-dd"));
    postEntity("user/service/rest/user/checkin", "UserEntity", std::move(fields), callback);
}

void CVXUserRequestDoer::doRegister(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireProperties(*request, {"loginname", "nickname", "password", "phone"}, callback)) {
        return;
    }
    // Here the wire field "name" carries the nickname, whereas in doCheckIn it carries the real
    // name. The same wire name does not mean the same property across handlers.
    CVXValue fields = fieldsOf(*request, {{"loginname", "loginname"},
                                          {"name", "nickname"},
                                          {"pwd", "password"},
                                          {"phone", "phone"}});
    // Fixed for registrations made here; a user type in the request is not looked at.
    fields.set("usertype", 1);
    postEntity("user/service/rest/user/register", "UserEntity", std::move(fields), callback);
}

void CVXUserRequestDoer::doLogin(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireProperties(*request, {"loginname", "password"}, callback)) {
        return;
    }
    CVXValue fields = fieldsOf(*request, {{"loginname", "loginname"}, {"pwd", "password"}});
    // The client version goes along with the credentials: an STR_APP_VERSION of "2.1" is sent as
    // "ios_2.1".
    fields.set("version", "ios_" + variableText("STR_APP_VERSION"));
    // Posts directly instead of through postEntity because the reply has to be read for the token
    // and the user.
    POST(url("user/service/rest/sso/login"), CVXValue::map({{"UserEntity", fields}}),
         answer(callback, [base = baseUrl_, domain = xmppDomain_](CVXExpandoObject& body,
                                                                  const CVXValue& reply) {
             CVXSetTextProperty(body, "token", reply["Result"]["token"]);
             // The user gets an expando object of its own under "user", beside the token, so the
             // profile fields do not mix with the login result. doQueryInfo, by contrast, fills
             // the body itself.
             auto user = CVXExpandoObject::expando();
             CVXFillUserInfo(*user, reply["Result"]["user"], base, domain);
             body.setProperty("user", user);
         }));
}

void CVXUserRequestDoer::doLogout(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireProperties(*request, {"token"}, callback)) {
        return;
    }
    // Logout names its entity "SSOEntity", unlike the login on the same service path, which uses
    // "UserEntity". The session is identified by its token alone.
    postEntity("user/service/rest/sso/logout", "SSOEntity",
               fieldsOf(*request, {{"token", "token"}}), callback);
}

void CVXUserRequestDoer::doQueryList(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireProperties(*request, {"userType", "pageIndex", "pageSize"}, callback)) {
        return;
    }
    // Callers count pages from 0 and the service from 1, so pageIndex 0 is sent as pageNum 1 and 3
    // as 4.
    CVXValue query = CVXValue::map({{"pageNum", request->property("pageIndex").toInt64() + 1},
                                    {"pageSize", request->property("pageSize")},
                                    {"userType", request->property("userType")}});
    // Text filters, as wire name and property name. The first pair is spelled out as std::pair
    // because the element type of the braced list is deduced from it; the bare pairs after it
    // could not supply one.
    for (auto [wire, property] : {std::pair{"username", "loginname"},
                                  {"realname", "realname"},
                                  {"phone", "phone"},
                                  {"name", "nickname"},
                                  {"country", "country"},
                                  {"area", "area"}}) {
        const std::string* text = request->property(property).stringPtr();
        // A filter left blank in the search is not a condition, so empty text stays out of the
        // query instead of being sent as a value to match.
        if (text && !c_isNilOrEmpty(*text)) {
            query.set(wire, *text);
        }
    }
    // Sex and the age bounds go in as they are, without the text check above, which is meant for
    // strings. The age bounds change names: minAge becomes ageStart and maxAge becomes ageEnd.
    for (auto [wire, property] :
         {std::pair{"sex", "sex"}, {"ageStart", "minAge"}, {"ageEnd", "maxAge"}}) {
        query.set(wire, request->property(property));
    }
    // The whole ship's directory comes this way: the users are read straight
    // into flat records, not into a map each that would be copied and freed.
    GET(url("user/service/rest/user/searchUser/condition"), query,
        std::make_shared<CVXUserSearchReading>(baseUrl_, xmppDomain_),
        answer(callback, [base = baseUrl_, domain = xmppDomain_](CVXExpandoObject& body,
                                                                 const CVXValue& reply) {
            // The inner lambda borrows base and domain from the reader around it, so it has to be
            // used up before that reader returns. Its generic parameters leave the record and user
            // types to the function that calls it.
            CVXFillUserSearchResult(body, reply, [&](auto& record, auto& user) {
                CVXFillUserInfo(record, user, base, domain);
            });
        }));
}

// The request is unnamed because this lookup takes no input; there are no properties to check.
void CVXUserRequestDoer::doUsersWithPhone(const CVXRequestPtr&, const Callback& callback) {
    GET(url("user/service/rest/sso/getPhoneUsers"), CVXValue(),
        answer(callback, [base = baseUrl_, domain = xmppDomain_](CVXExpandoObject& body,
                                                                 const CVXValue& reply) {
            const CVXValue& users = reply["Result"]["phoneUserList"];
            // When the reply holds no list of users, an empty list takes its place, so the record
            // conversion is given a list in either case.
            body.setProperty("objects",
                             CVXRecordList(users.isList() ? users : CVXValue(CVXValue::List()),
                                           [&](auto& record, auto& user) {
                                               CVXFillUserInfo(record, user, base, domain);
                                           }));
        }));
}

void CVXUserRequestDoer::doQueryInfo(const CVXRequestPtr& request, const Callback& callback) {
    const CVXValue& identifier = request->property("identifier");
    const CVXValue& loginname = request->property("loginname");
    // The identifier wins when both are present, and the login name is required just when there is
    // no identifier. Identifier 42 with login name "ann" asks for getUser/42; "ann" alone asks for
    // getUserByName/ann.
    if (identifier.isNull() && !requireProperties(*request, {"loginname"}, callback)) {
        return;
    }
    // Both name a passenger chosen elsewhere: each goes into the path as one
    // encoded segment, so "../" or "?" cannot change the address.
    std::string address = identifier.isNull() ? url("user/service/rest/user/getUserByName/") +
                                                    net::percentEncode(loginname.toString())
                                              : url("user/service/rest/user/getUser/") +
                                                    net::percentEncode(identifier.toString());
    GET(address, CVXValue(),
        answer(callback, [base = baseUrl_, domain = xmppDomain_](CVXExpandoObject& body,
                                                                 const CVXValue& reply) {
            CVXFillUserInfo(body, reply["Result"]["user"], base, domain);
        }));
}

void CVXUserRequestDoer::doUpdatePass(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireProperties(*request, {"identifier", "passwordOld", "passwordNew", "userType"},
                           callback)) {
        return;
    }
    // The old password travels as "pwd", the field login uses for the current one, and the new one
    // as "newpwd".
    postEntity("user/service/rest/userpassword/updatePass", "UserEntity",
               fieldsOf(*request, {{"id", "identifier"},
                                   {"pwd", "passwordOld"},
                                   {"newpwd", "passwordNew"},
                                   {"type", "userType"}}),
               callback);
}

void CVXUserRequestDoer::doFindPass(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireProperties(*request, {"username", "phone"}, callback)) {
        return;
    }
    // The property is "username" here, but the service still knows it as "loginname", as in login
    // and registration. The phone number goes with it as the second required detail.
    postEntity("user/service/rest/sso/findpwd", "UserEntity",
               fieldsOf(*request, {{"loginname", "username"}, {"phone", "phone"}}), callback);
}

void CVXUserRequestDoer::doUpdatePassProtect(const CVXRequestPtr& request,
                                             const Callback& callback) {
    if (!requireProperties(*request, {"identifier", "question", "answer"}, callback)) {
        return;
    }
    // Question and answer are both required, so one cannot be posted without the other.
    postEntity(
        "user/service/rest/userpassword/setPwdProtect", "UserEntity",
        fieldsOf(*request, {{"id", "identifier"}, {"question", "question"}, {"answer", "answer"}}),
        callback);
}

void CVXUserRequestDoer::doUpdateInfo(const CVXRequestPtr& request, const Callback& callback) {
    if (!requireProperties(*request, {"identifier"}, callback)) {
        return;
    }
    // Absent properties stay out of the body (fieldsOf drops nulls).
    postEntity("user/service/rest/user/updateuser", "UserEntity",
               fieldsOf(*request, {{"id", "identifier"},
                                   {"realname", "realname"},
                                   {"name", "nickname"},
                                   {"phone", "phone"},
                                   {"sex", "sex"},
                                   {"signature", "signature"},
                                   {"age", "age"},
                                   {"constellation", "constellation"},
                                   {"country", "country"},
                                   {"city", "city"},
                                   {"hobby", "hobby"},
                                   {"roomtelephone", "roomTelephone"},
                                   {"cansearchbyphone", "canSearchByPhone"},
                                   {"hideroomtelephone", "hideRoomTelephone"},
                                   {"cansearch", "canSearch"}}),
               callback);
}

void CVXUserRequestDoer::doCabinLookedFriend(const CVXRequestPtr& request,
                                             const Callback& callback) {
    if (!requireProperties(*request, {"username", "friendname", "canCabinLooked"}, callback)) {
        return;
    }
    // The setting belongs to a pair of users: "username" and "friendUsername" name the two, and
    // canCabinLooked is sent as "roomNumBeWatch".
    postEntity("user/service/rest/userroster/updateRoomNumInf", "UserRosterEntity",
               fieldsOf(*request, {{"username", "username"},
                                   {"friendUsername", "friendname"},
                                   {"roomNumBeWatch", "canCabinLooked"}}),
               callback);
}

void CVXUserRequestDoer::doCatchCabinVisible(const CVXRequestPtr& request,
                                             const Callback& callback) {
    if (!requireProperties(*request, {"username"}, callback)) {
        return;
    }
    // The path has no trailing slash, so one is added before the name, which is encoded to stay a
    // single path segment.
    GET(url("user/service/rest/userroster/getRoomNumInfList") + "/" +
            net::percentEncode(request->property("username").toString()),
        CVXValue(), answer(callback, [](CVXExpandoObject& body, const CVXValue& reply) {
            body.setProperty("objects", CVXRecordList(reply["Result"]["userRosterList"],
                                                      CVXFillCabinVisibleInfo));
        }));
}

void CVXUserRequestDoer::doBothCatchCabinVisible(const CVXRequestPtr& request,
                                                 const Callback& callback) {
    if (!requireProperties(*request, {"username", "friendname"}, callback)) {
        return;
    }
    // The query is written into the address by hand and the query argument is left null, so both
    // names must be encoded here. Unencoded, a name such as "a&b" would end at the "&" and start
    // another parameter.
    GET(url("user/service/rest/userroster/getRoomUserSet?") +
            "username=" + net::percentEncode(request->property("username").toString()) +
            "&friendUsername=" + net::percentEncode(request->property("friendname").toString()),
        CVXValue(), answer(callback, [](CVXExpandoObject& body, const CVXValue& reply) {
            // One pair of users gives one entity, so the result is added to the body itself, not
            // to an "objects" list as in doCatchCabinVisible.
            CVXAddCabinVisibleInfo(body, reply["Result"]["rosterEntity"]);
        }));
}
