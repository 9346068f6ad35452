/*
 * Turns a group request into the IQ stanza sent for it, or into nullptr when the request is
 * missing or its code is not handled here. The dispatcher picks a builder by type code; the
 * builder reads the request's properties, wraps its payload in a query or in an "x" of a group
 * namespace, and hands that to iq() for the type and address. Listing joined groups, searching and
 * creating go to the group service, while the other requests go to the group named by
 * "identifier".
 */
#include <string>

#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "channels/xmpp/XMPPDataForm.h"
#include "channels/xmpp/XMPPResultSet.h"
#include "core/CVXGroupInfo.h"

namespace {

// A property of a record carried inside a request: an expando object, or a
// plain map keyed by the property's name.
CVXValue recordField(const CVXValue& record, std::string_view name) {
    if (auto object = record.object<CVXExpandoObject>()) {
        return object->property(name);
    }
    return record[name];
}

// A member's name on the wire: the user identifier before its first "@".
std::string userName(const std::string& identifier) {
    // Without an "@", find() gives npos and substr() then keeps the whole string: "bob@ship" gives
    // "bob", and "bob" stays "bob". An identifier starting with "@" gives an empty name.
    return identifier.substr(0, identifier.find('@'));
}

XMPPElementPtr textElement(std::string name, std::string text) {
    auto element = XMPPElement::make(std::move(name));
    element->setText(std::move(text));
    return element;
}

XMPPElementPtr iq(const char* type, const std::string& to, XMPPElementPtr payload) {
    auto iq = XMPPElement::make("iq");
    iq->setAttribute("type", type);
    // Without a known address the stanza still goes out and the server's
    // refusal comes back as the reply, like any other.
    if (!to.empty()) {
        iq->setAttribute("to", to);
    }
    iq->addChild(payload);
    return iq;
}

// "x" in a group namespace around one element.
XMPPElementPtr extension(const std::string& xmlns, XMPPElementPtr child) {
    auto x = XMPPElement::make("x", xmlns);
    x->addChild(child);
    return x;
}

XMPPDataFormField field(std::string var, const char* type, std::string value) {
    XMPPDataFormField field(std::move(var));
    field.setType(type);
    field.addValue(std::move(value));
    return field;
}

// A category or other number that may arrive as a number or as its text.
int64_t decimal(const CVXValue& value) {
    // The text "7" and the number 7 both come out as 7, so callers need not check which one the
    // request holds.
    return value.isString() ? XMPPDecimalInteger(*value.stringPtr()) : value.toInt64();
}

// Searches, queries, joining, invitations, profile changes and the life of a
// group (codes 3 to 16), as IQs to the group service or to one group.
class CVXGroupRequestConverter : public CVXXMPPRequestConverter {
public:
    // Codes outside this list give nullptr rather than an empty stanza, as does a null request,
    // which has to be caught before typeCode() is read.
    XMPPElementPtr toElement(const CVXRequestPtr& request) override {
        if (!request) {
            return nullptr;
        }
        switch (request->typeCode()) {
            case CVXRequestTypeGroupQueryList:
                return convertQueryListRequest(*request);
            case CVXRequestTypeGroupQueryInfo:
                return convertQueryInfoRequest(*request);
            case CVXRequestTypeGroupQueryMember:
                return convertQueryMemberRequest(*request);
            case CVXRequestTypeGroupQueryJoined:
                return convertQueryJoinedRequest(*request);
            case CVXRequestTypeGroupApply:
                return convertApplyRequest(*request);
            case CVXRequestTypeGroupApplyAgree:
            case CVXRequestTypeGroupApplyDecline:
                return convertApplyProcessRequest(*request);
            case CVXRequestTypeGroupMemberUpdateProfile:
                return convertMemberUpdateProfileRequest(*request);
            case CVXRequestTypeGroupMemberInvite:
                return convertMemberInviteRequest(*request);
            case CVXRequestTypeGroupMemberExit:
                return convertMemberExitRequest(*request);
            case CVXRequestTypeGroupMemberKick:
                return convertMemberKickRequest(*request);
            case CVXRequestTypeGroupCreate:
                return convertGroupCreateRequest(*request);
            case CVXRequestTypeGroupUpdate:
                return convertGroupUpdateRequest(*request);
            case CVXRequestTypeGroupDestroy:
                return convertGroupDestroyRequest(*request);
            default:
                return nullptr;
        }
    }

private:
    // Reads the property as text without testing whether it is set. Where unset must differ from
    // empty, as in addReason() and the group form, isNull() is checked on the value first.
    static std::string text(const CVXRequest& request, std::string_view name) {
        return request.property(name).toString();
    }
    static std::string identifier(const CVXRequest& request) { return text(request, "identifier"); }
    // A reason is written whenever it is set, an empty one included.
    static void addReason(const CVXRequest& request, XMPPElement& parent) {
        const CVXValue& reason = request.property("reason");
        if (!reason.isNull()) {
            parent.addChild(textElement("reason", reason.toString()));
        }
    }

    // A search submits both form fields whatever the request sets, unlike the create and update
    // form. The form and the result set travel side by side in one query: the first says what to
    // look for, the second which part of the matches to return.
    static XMPPElementPtr convertQueryListRequest(const CVXRequest& request) {
        XMPPDataForm form;
        form.addField(field("name", "text-single", text(request, "name")));
        form.addField(field("category", "list-single", text(request, "category")));
        XMPPResultSet set;
        set.setIndex(request.property("pageIndex").toInt64());
        set.setMax(request.property("pageSize").toInt64());
        auto query = XMPPElement::make("query", std::string(kCVXNamespaceSearch));
        query->addChild(form.element());
        query->addChild(set.element());
        return iq("set", CVXGroupServiceAddress(), query);
    }

    // The node is what tells an "info" query from a "members" query, as both use the same
    // namespace and go to the same group address.
    static XMPPElementPtr groupQuery(const std::string& xmlns, const char* node) {
        auto query = XMPPElement::make("query", xmlns);
        query->setAttribute("node", node);
        return query;
    }
    static XMPPElementPtr convertQueryInfoRequest(const CVXRequest& request) {
        return iq("get", identifier(request), groupQuery(kCVXNamespaceGroup, "info"));
    }
    static XMPPElementPtr convertQueryMemberRequest(const CVXRequest& request) {
        return iq("get", identifier(request), groupQuery(kCVXNamespaceGroup, "members"));
    }
    static XMPPElementPtr convertQueryJoinedRequest(const CVXRequest&) {
        return iq("get", CVXGroupServiceAddress(), groupQuery(kCVXNamespaceGroupUser, "groups"));
    }

    // Nickname and reason are both optional, and an empty one counts as not given. With neither, a
    // bare "apply" element is sent. This differs from addReason(), which would write an empty
    // reason.
    static XMPPElementPtr convertApplyRequest(const CVXRequest& request) {
        auto apply = XMPPElement::make("apply");
        std::string nickname = text(request, "nickname");
        if (!nickname.empty()) {
            auto member = XMPPElement::make("member");
            member->setAttribute("nickname", nickname);
            apply->addChild(member);
        }
        std::string reason = text(request, "reason");
        if (!reason.empty()) {
            apply->addChild(textElement("reason", reason));
        }
        return iq("set", identifier(request), extension(kCVXNamespaceGroupUser, apply));
    }

    // Two identifiers are in play: the request's own one addresses the group, while the one inside
    // "applyInfo" becomes the id of the application being answered. The applicant's username and
    // nickname are copied from the same record.
    static XMPPElementPtr convertApplyProcessRequest(const CVXRequest& request) {
        const CVXValue& info = request.property("applyInfo");
        auto apply = XMPPElement::make("apply");
        apply->setAttribute("id", recordField(info, "identifier").toString());
        // Only the agree and decline codes are dispatched here, so whatever is not agree becomes
        // "decline". A further code routed to this builder would be sent as a refusal unless this
        // choice is extended.
        bool agree = request.typeCode() == CVXRequestTypeGroupApplyAgree;
        apply->addChild(XMPPElement::make(agree ? "agree" : "decline"));
        auto member = XMPPElement::make("member");
        member->setAttribute("username", recordField(info, "username").toString());
        member->setAttribute("nickname", recordField(info, "nickname").toString());
        apply->addChild(member);
        addReason(request, *apply);
        return iq("set", identifier(request), extension(kCVXNamespaceGroupOwner, apply));
    }

    static XMPPElementPtr convertMemberUpdateProfileRequest(const CVXRequest& request) {
        auto profile = XMPPElement::make("profile");
        profile->addChild(textElement("nickname", text(request, "nickname")));
        return iq("set", identifier(request), extension(kCVXNamespaceGroupMember, profile));
    }

    static XMPPElementPtr convertMemberInviteRequest(const CVXRequest& request) {
        auto invite = XMPPElement::make("invite");
        const CVXValue& members = request.property("members");
        // A value that is not a list is passed over, and the "invite" element is then sent without
        // members.
        if (members.isList()) {
            for (const auto& entry : members.asList()) {
                auto member = XMPPElement::make("member");
                // Entries may carry a full address but the attribute takes the part before the
                // "@": "bob@ship" is sent as username "bob". An empty nickname leaves its
                // attribute out.
                member->setAttribute("username",
                                     userName(recordField(entry, "identifier").toString()));
                std::string nickname = recordField(entry, "nickname").toString();
                if (!nickname.empty()) {
                    member->setAttribute("nickname", nickname);
                }
                invite->addChild(member);
            }
        }
        return iq("set", identifier(request), extension(kCVXNamespaceGroupMember, invite));
    }

    static XMPPElementPtr convertMemberExitRequest(const CVXRequest& request) {
        auto exit = XMPPElement::make("exit");
        addReason(request, *exit);
        return iq("set", identifier(request), extension(kCVXNamespaceGroupMember, exit));
    }

    static XMPPElementPtr convertMemberKickRequest(const CVXRequest& request) {
        auto kick = XMPPElement::make("kick");
        kick->setAttribute("username", userName(text(request, "memberIndentifier")));
        addReason(request, *kick);
        return iq("set", identifier(request), extension(kCVXNamespaceGroupOwner, kick));
    }

    // A new group has no address yet, so the form goes to the group service; the response
    // converter takes the address from the reply.
    static XMPPElementPtr convertGroupCreateRequest(const CVXRequest& request) {
        return iq("set", CVXGroupServiceAddress(),
                  extension(kCVXNamespaceGroup, dataFormForHasInfoRequest(request).element()));
    }

    static XMPPElementPtr convertGroupUpdateRequest(const CVXRequest& request) {
        return iq("set", identifier(request),
                  extension(kCVXNamespaceGroup, dataFormForHasInfoRequest(request).element()));
    }

    static XMPPElementPtr convertGroupDestroyRequest(const CVXRequest& request) {
        auto destroy = XMPPElement::make("destroy");
        addReason(request, *destroy);
        return iq("set", identifier(request), extension(kCVXNamespaceGroupOwner, destroy));
    }

    // The group's information as a submitted form: one field per property the
    // request sets, so that an update changes only what it names.
    static XMPPDataForm dataFormForHasInfoRequest(const CVXRequest& request) {
        XMPPDataForm form;
        // The conversion passed as value runs only for a property that is set, so the converters
        // below never see null. Each call adds at most one field, and the calls fix the order of
        // the fields.
        auto add = [&](std::string_view property, const char* var, const char* type, auto&& value) {
            const CVXValue& v = request.property(property);
            if (!v.isNull()) {
                form.addField(field(var, type, value(v)));
            }
        };
        auto asText = [](const CVXValue& v) { return v.toString(); };
        add("name", "name", "text-single", asText);
        add("logo", "logo", "text-single", asText);
        add("category", "category", "list-single",
            [](const CVXValue& v) { return std::to_string(decimal(v)); });
        add("subject", "subject", "text-single", asText);
        // This property changes its name on the way out: "summary" is sent as "description", and
        // the response converter maps it back.
        add("summary", "description", "text-multi", asText);
        // Openness is held as a number but sent by name, and the response converter turns the name
        // in a reply back into the value.
        add("openness", "openness", "text-single",
            [](const CVXValue& v) { return std::string(CVXGroupOpennessName(decimal(v))); });
        return form;
    }
};

}  // namespace

CVX_REGISTER_REQUEST_CONVERTER(CVXGroupRequestConverter, 0)
