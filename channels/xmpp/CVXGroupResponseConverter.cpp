#include <string>

#include "channels/request/CVXChannelContext.h"
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "channels/xmpp/XMPPDataForm.h"
#include "channels/xmpp/XMPPDateTime.h"
#include "channels/xmpp/XMPPResultSet.h"
#include "core/CVXGroupInfo.h"
#include "core/CVXInteractionTarget.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/HttpClient.h"

namespace {

using platform::foundation::localizedString;

CVXResponsePtr notMatched() {
    return CVXResponse::errorResponseWithInfo(localizedString("ERROR_SERVER_RESULT_NOT_MATCHED"));
}

// The data form inside a payload element; none when either is missing.
std::optional<XMPPDataForm> formIn(const XMPPElementPtr& payload) {
    if (!payload) {
        return std::nullopt;
    }
    auto x = payload->firstChild("x", kXMPPDataFormNamespace);
    if (!x) {
        return std::nullopt;
    }
    return XMPPDataForm::dataFormFromElement(x);
}

// The replies that carry data: searches, a group's information, its members,
// the joined groups and the address of a new group. Every other group reply
// is left to the channel, which reads it by its type alone.
class CVXGroupResponseConverter : public CVXXMPPResponseConverter {
public:
    CVXGroupResponseConverter()
        : resoucrBaseUrl_(CVXChannelContext::current().variableForKey("URL_RESOURCE").toString()) {}

    CVXResponsePtr fromElement(const XMPPElementPtr& reply, const CVXRequestPtr& request) override {
        if (!reply || !request) {
            return nullptr;
        }
        int64_t code = request->typeCode();
        if (code != CVXRequestTypeGroupQueryList && code != CVXRequestTypeGroupQueryInfo &&
            code != CVXRequestTypeGroupQueryMember && code != CVXRequestTypeGroupQueryJoined &&
            code != CVXRequestTypeGroupCreate) {
            return nullptr;
        }
        // An error reply may echo the request's payload: read as a result, a
        // refused create would name a group that does not exist and a refused
        // search would look like one that found nothing.
        if (reply->attribute("type") != "result") {
            return CVXResponse::errorResponseWithInfo(localizedString("ERROR_REQUEST_ERROR"));
        }
        switch (code) {
            case CVXRequestTypeGroupQueryList:
                return convertQueryListResponse(*reply);
            case CVXRequestTypeGroupQueryInfo:
                return convertQueryInfoResponse(*reply);
            case CVXRequestTypeGroupQueryMember:
                return convertQueryMemberResponse(*reply);
            case CVXRequestTypeGroupQueryJoined:
                return convertQueryJoinedResponse(*reply);
            default:
                return convertCreateResponse(*reply);
        }
    }

    // Applies one field of a group's form to a record; a field without a
    // value, or one the record has no place for, changes nothing.
    void assignFieldToSummaryInfo(const XMPPDataFormField& field, CVXGroupSummaryInfo& info) const {
        auto var = field.variable();
        auto value = field.firstValue();
        if (!var || !value) {
            return;
        }
        if (*var == "jid") {
            info.setIdentifier(*value);
        } else if (*var == "openness") {
            if (auto openness = CVXGroupOpennessFromName(*value)) {
                info.setOpenness(*openness);
            }
        } else if (*var == "owner") {
            info.setOwner(*value);
        } else if (*var == "name") {
            info.setName(*value);
        } else if (*var == "logo") {
            info.setLogo(*value);
            // The name comes from the server: it must stay one query value.
            info.setLogoUrl(resoucrBaseUrl_ + "?name=" + platform::net::percentEncode(*value));
        } else if (*var == "memberCount") {
            info.setMemberCount(XMPPDecimalInteger(*value));
        } else if (*var == "subject") {
            info.setSubject(*value);
        }
    }

private:
    void assignFieldToInfo(const XMPPDataFormField& field, CVXGroupInfo& info) const {
        assignFieldToSummaryInfo(field, info);
        auto var = field.variable();
        auto value = field.firstValue();
        if (!var || !value) {
            return;
        }
        if (*var == "description") {
            info.setSummary(*value);
        } else if (*var == "category") {
            info.setCategory(XMPPDecimalInteger(*value));
        } else if (*var == "createTime") {
            if (auto date = XMPPParseDateTime(*value)) {
                info.setCreateTime(*date);
            }
        }
    }

    CVXResponsePtr convertQueryListResponse(const XMPPElement& reply) const {
        auto query = reply.firstChild("query", kCVXNamespaceSearch);
        auto form = formIn(query);
        auto set = query ? query->firstChild("set", kXMPPResultSetNamespace) : nullptr;
        if (!form || !set) {
            return notMatched();
        }
        CVXValueList objects;
        for (const auto& item : form->items()) {
            CVXGroupSummaryInfo info;
            for (const auto& field : item.fields()) {
                assignFieldToSummaryInfo(field, info);
            }
            objects.push_back(CVXValue(info.record()));
        }
        auto response = CVXResponse::response();
        response->body()->setProperty("objects", CVXValue(std::move(objects)));
        response->body()->setProperty("count", XMPPResultSet::resultSetFromElement(set).count());
        return response;
    }

    CVXResponsePtr convertQueryInfoResponse(const XMPPElement& reply) const {
        auto form = formIn(reply.firstChild("query", kCVXNamespaceGroup));
        if (!form) {
            return notMatched();
        }
        auto response = CVXResponse::response();
        CVXGroupInfo info(response->body());
        for (const auto& field : form->fields()) {
            assignFieldToInfo(field, info);
        }
        return response;
    }

    static CVXResponsePtr convertQueryMemberResponse(const XMPPElement& reply) {
        auto form = formIn(reply.firstChild("query", kCVXNamespaceGroup));
        if (!form) {
            return notMatched();
        }
        std::string domain = CVXXMPPDomain();
        CVXValueList objects;
        for (const auto& item : form->items()) {
            auto record = CVXExpandoObject::expando();
            for (const auto& field : item.fields()) {
                auto var = field.variable();
                auto value = field.firstValue();
                if (!var || !value) {
                    continue;
                }
                if (*var == "username") {
                    record->setProperty("identifier", *value + "@" + domain);
                } else if (*var == "nickname") {
                    record->setProperty("nickname", *value);
                }
            }
            objects.push_back(CVXValue(record));
        }
        auto response = CVXResponse::response();
        response->body()->setProperty("objects", CVXValue(std::move(objects)));
        return response;
    }

    // Each joined group becomes a roster record; an item without an address
    // could only be stored under an empty key, so it is left out.
    static CVXResponsePtr convertQueryJoinedResponse(const XMPPElement& reply) {
        auto form = formIn(reply.firstChild("query", kCVXNamespaceGroupUser));
        if (!form) {
            return notMatched();
        }
        CVXValueList objects;
        for (const auto& item : form->items()) {
            auto jid = item.fieldForVariable("jid");
            auto identifier = jid ? jid->firstValue() : std::nullopt;
            if (!identifier || identifier->empty()) {
                continue;
            }
            auto record = CVXExpandoObject::expando();
            record->setProperty("type", static_cast<uint64_t>(kCVXTargetTypeGroup));
            record->setProperty("identifier", *identifier);
            objects.push_back(CVXValue(record));
        }
        auto response = CVXResponse::response();
        response->body()->setProperty("objects", CVXValue(std::move(objects)));
        return response;
    }

    // The new group's address is the first value of the form's first field;
    // a form without it names no group, which is no success either.
    static CVXResponsePtr convertCreateResponse(const XMPPElement& reply) {
        auto form = formIn(reply.firstChild("x", kCVXNamespaceGroup));
        if (!form) {
            return notMatched();
        }
        auto fields = form->fields();
        auto value = fields.empty() ? std::nullopt : fields.front().firstValue();
        if (!value || value->empty()) {
            return notMatched();
        }
        auto response = CVXResponse::response();
        response->body()->setObject(*value, "value");
        return response;
    }

    const std::string resoucrBaseUrl_;
};

}  // namespace

CVX_REGISTER_RESPONSE_CONVERTER(CVXGroupResponseConverter, 0)
