#include "channels/xmpp/CVXXMPPNamespaces.h"

#include "channels/request/CVXChannelContext.h"
#include "channels/xmpp/XMPPJID.h"

std::string CVXXMPPDomain() {
    return CVXChannelContext::current().variableForKey("URL_XMPP_DOMAIN").toString();
}

std::string CVXGroupServiceAddress() {
    std::string configured =
        CVXChannelContext::current().variableForKey(kCVXGroupServiceVariable).toString();
    if (!configured.empty()) {
        return configured;
    }
    std::string domain = CVXXMPPDomain();
    return domain.empty() ? std::string() : "group." + domain;
}

bool CVXIsFromServer(const XMPPElement& stanza) {
    auto from = stanza.attribute("from");
    if (!from) {
        return false;
    }
    auto jid = XMPPJID::parse(*from);
    if (!jid) {
        return false;
    }
    if (auto service = XMPPJID::parse(CVXGroupServiceAddress());
        service && jid->domain() == service->domain()) {
        return true;
    }
    auto domain = XMPPJID::parse(CVXXMPPDomain());
    return domain && jid->node().empty() && jid->domain() == domain->domain();
}
