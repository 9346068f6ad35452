/*
 * Reads addresses and elements into text and records; what an element lacks stays unset in the
 * result, so callers can tell missing from empty.
 */
#include "channels/xmpp/CVXNotificationSupport.h"

#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/XMPPJID.h"

namespace cvxnotice {

std::string nodeOf(std::string_view address) {
    if (auto jid = XMPPJID::parse(address)) {
        return jid->node();
    }
    // Text that does not parse as an address is cut at its first "@", or kept whole if it has
    // none.
    return std::string(address.substr(0, address.find('@')));
}

std::shared_ptr<CVXExpandoObject> memberRecord(const XMPPElement& member) {
    auto record = CVXExpandoObject::expando();
    if (auto user = member.attribute("username")) {
        record->setProperty("identifier", *user + "@" + CVXXMPPDomain());
    }
    if (auto nick = member.attribute("nickname")) {
        record->setProperty("nickname", *nick);
    }
    return record;
}

void setChildText(CVXExpandoObject& target, std::string_view property, const XMPPElement& element,
                  std::string_view child) {
    if (auto text = element.childText(child)) {
        target.setProperty(property, *text);
    }
}

}  // namespace cvxnotice
