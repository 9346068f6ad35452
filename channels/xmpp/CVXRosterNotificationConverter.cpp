/*
 * Turns incoming roster pushes and friend-request presences into notification messages; nothing is
 * sent from here. The element's name chooses the path, and a stanza that fits neither path gives
 * nullptr. A push becomes one notification listing added and removed contacts, while a presence
 * becomes one notification about its sender.
 */
#include <algorithm>

#include "channels/xmpp/CVXNotificationSupport.h"
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "core/CVXInteractionTarget.h"

namespace {

std::string lower(std::string text) {
    // The lambda takes unsigned char because tolower() is undefined for negative values other than
    // EOF, which a plain char outside ASCII can give.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Roster pushes and friend-request presences. Whether a push may be believed
// depends on the own account, which the message channel checks.
class CVXRosterNotificationConverter : public CVXXMPPMessageConverter {
public:
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessage>&) override { return nullptr; }

    std::shared_ptr<CVXMessage> fromElement(const XMPPElementPtr& element) override {
        if (element->name() == "iq") {
            return p_convertIQ(*element);
        }
        if (element->name() == "presence") {
            return p_convertPresence(*element);
        }
        return nullptr;
    }

private:
    static std::shared_ptr<CVXMessage> p_convertIQ(const XMPPElement& iq) {
        auto query = iq.firstChild("query", kCVXNamespaceRoster);
        // Only the "set" type is a push; a "result" answering a roster query has the same payload
        // and must not be read as a change.
        if (lower(iq.attribute("type").value_or("")) != "set" || !query) {
            return nullptr;
        }
        auto n = CVXNotificationMessage::notificationForType(CVXMakeFourCC("rchg"));
        CVXValueList items;
        for (const auto& item : query->children("item")) {
            // The server lists a contact we have only asked as "none" with a
            // pending "subscribe": no friendship began or ended, and reading
            // it as a removal would delete the history with that passenger.
            if (item->attribute("subscription").value_or("none") == "none" &&
                lower(item->attribute("ask").value_or("")) == "subscribe") {
                continue;
            }
            auto info = CVXExpandoObject::expando();
            info->setProperty("type", static_cast<uint64_t>(kCVXTargetTypeUser));
            info->setProperty("identifier", item->attribute("jid").value_or(""));
            auto record = CVXExpandoObject::expando();
            record->setProperty("info", info);
            // "both", "to" and "from" are matched as written and mean added. A "remove", a "none"
            // without a pending request or a missing attribute gives "removed".
            auto subscription = item->attribute("subscription").value_or("");
            bool added = subscription == "both" || subscription == "to" || subscription == "from";
            record->setProperty("type", added ? "added" : "removed");
            items.push_back(CVXValue(record));
        }
        // The list may be empty, for instance when the push held only a pending request; the
        // notification is returned all the same.
        n->setProperty("items", CVXValue(std::move(items)));
        return n;
    }

    static std::shared_ptr<CVXMessage> p_convertPresence(const XMPPElement& presence) {
        // A presence without a type means available and matches no branch below, so ordinary
        // online notices end as 0 and give nullptr.
        auto type = lower(presence.attribute("type").value_or("available"));
        CVXFourCC fourCC = type == "subscribe"      ? CVXMakeFourCC("rata")
                           : type == "subscribed"   ? CVXMakeFourCC("raad")
                           : type == "unsubscribed" ? CVXMakeFourCC("rard")
                                                    : 0;
        if (fourCC == 0) {
            return nullptr;
        }
        auto n = CVXNotificationMessage::notificationForType(fourCC);
        n->setPeer(presence.attribute("from").value_or(""));
        if (auto x = presence.firstChild("x", kCVXNamespacePresenceExtension)) {
            cvxnotice::setChildText(*n, "reason", *x, "reason");
        }
        return n;
    }
};

}  // namespace

CVX_REGISTER_MESSAGE_CONVERTER(CVXRosterNotificationConverter, 20)
