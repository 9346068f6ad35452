/*
 * Decides whether a stanza came from the group service, the server or the public account by
 * parsing its sender and the configured address at each call; if either does not parse, the answer
 * is no.
 */
#include "channels/xmpp/CVXXMPPNamespaces.h"

#include <optional>

#include "channels/request/CVXChannelContext.h"
#include "channels/xmpp/XMPPJID.h"

std::string CVXXMPPDomain() {
    return CVXChannelContext::current().variableForKey("URL_XMPP_DOMAIN").toString();
}

std::string CVXGroupServiceAddress() {
    return CVXChannelContext::groupServiceAddress(
        CVXChannelContext::current().environmentVariables());
}

namespace {

std::optional<XMPPJID> senderOf(const XMPPElement& stanza) {
    auto from = stanza.attribute("from");
    return from ? XMPPJID::parse(*from) : std::nullopt;
}

}  // namespace

bool CVXIsFromGroupService(const XMPPElement& stanza) {
    auto jid = senderOf(stanza);
    auto service = XMPPJID::parse(CVXGroupServiceAddress());
    return jid && service && jid->domain() == service->domain();
}

bool CVXIsFromServer(const XMPPElement& stanza) {
    auto jid = senderOf(stanza);
    auto domain = XMPPJID::parse(CVXXMPPDomain());
    return jid && domain && jid->node().empty() && jid->domain() == domain->domain();
}

bool CVXIsFromPublicAccount(const XMPPElement& stanza) {
    auto jid = senderOf(stanza);
    auto account =
        XMPPJID::parse(CVXChannelContext::current().variableForKey("STR_CORVEX_PUBLIC").toString());
    // The account must name a node: a variable holding only a domain would otherwise match stanzas
    // sent from that bare domain.
    return jid && account && !account->node().empty() && jid->bare() == account->bare();
}
