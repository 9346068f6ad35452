/*
 * Turns roster requests into stanzas: friend requests and their answers become presences, while
 * listing, keeping and removing become roster IQs. Each builder that names a contact first reduces
 * the peer through barePeer() and gives nullptr if that fails. The builders share no state.
 */
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "channels/xmpp/XMPPJID.h"

namespace {

// The bare address of the request's peer; none when it has no peer or the
// peer is no XMPP address (nothing is then sent).
std::optional<std::string> barePeer(const CVXRequest& request) {
    // A resource is dropped, since a roster entry belongs to the account and not to one device:
    // "alice@ship/phone" gives "alice@ship".
    auto jid = XMPPJID::parse(request.property("peer").toString());
    if (!jid) {
        return std::nullopt;
    }
    return jid->bareString();
}

// Without an item the query is empty, which asks for the whole roster; with one it describes the
// change to that contact.
XMPPElementPtr rosterIQ(const char* type, XMPPElementPtr item = nullptr) {
    auto iq = XMPPElement::make("iq");
    iq->setAttribute("type", type);
    auto query = XMPPElement::make("query", std::string(kCVXNamespaceRoster));
    if (item) {
        query->addChild(item);
    }
    iq->addChild(query);
    return iq;
}

// The roster list, friend requests and their answers, and roster items
// (codes 32 to 37).
class CVXRosterRequestConverter : public CVXXMPPRequestConverter {
public:
    XMPPElementPtr toElement(const CVXRequestPtr& request) override {
        switch (request->typeCode()) {
            case CVXRequestTypeRosterQueryList:
                return convertRosterQueryListRequest();
            case CVXRequestTypeRosterApplyAdd:
                // The three presence types share one builder: asking, agreeing and refusing differ
                // only in this word.
                return subscription(*request, "subscribe");
            case CVXRequestTypeRosterApplyAddAgree:
                return subscription(*request, "subscribed");
            case CVXRequestTypeRosterApplyAddReject:
                return subscription(*request, "unsubscribed");
            case CVXRequestTypeRosterKeep:
                return convertRosterKeepRequest(*request);
            case CVXRequestTypeRosterRemove:
                return convertRosterRemoveRequest(*request);
            default:
                return nullptr;
        }
    }

private:
    static XMPPElementPtr convertRosterQueryListRequest() { return rosterIQ("get"); }

    // Friend requests and their answers: a subscription presence with an
    // optional reason (an empty one is still written).
    static XMPPElementPtr subscription(const CVXRequest& request, const char* type) {
        auto to = barePeer(request);
        if (!to) {
            return nullptr;
        }
        auto presence = XMPPElement::make("presence");
        presence->setAttribute("type", type);
        presence->setAttribute("to", *to);
        const CVXValue& reason = request.property("reason");
        // An unset reason leaves out the whole extension, not just its text.
        if (!reason.isNull()) {
            auto x = XMPPElement::make("x", kCVXNamespacePresenceExtension);
            auto text = XMPPElement::make("reason");
            text->setText(reason.toString());
            x->addChild(text);
            presence->addChild(x);
        }
        return presence;
    }

    static XMPPElementPtr convertRosterKeepRequest(const CVXRequest& request) {
        auto jid = barePeer(request);
        if (!jid) {
            return nullptr;
        }
        auto item = XMPPElement::make("item");
        item->setAttribute("jid", *jid);
        const CVXValue& nick = request.property("nick");
        // An unset nick leaves the name attribute out, whereas an empty one is written as an empty
        // name.
        if (!nick.isNull()) {
            item->setAttribute("name", nick.toString());
        }
        const CVXValue& groups = request.property("groups");
        // One "group" child is written per entry; a value that is not a list adds none, and the
        // item is still sent.
        if (groups.isList()) {
            for (const auto& group : groups.asList()) {
                auto g = XMPPElement::make("group");
                g->setText(group.toString());
                item->addChild(g);
            }
        }
        return rosterIQ("set", item);
    }

    static XMPPElementPtr convertRosterRemoveRequest(const CVXRequest& request) {
        auto jid = barePeer(request);
        if (!jid) {
            return nullptr;
        }
        auto item = XMPPElement::make("item");
        item->setAttribute("jid", *jid);
        // This value marks the item as a deletion; without it the same IQ would add or update the
        // contact.
        item->setAttribute("subscription", "remove");
        return rosterIQ("set", item);
    }
};

}  // namespace

CVX_REGISTER_REQUEST_CONVERTER(CVXRosterRequestConverter, 0)
