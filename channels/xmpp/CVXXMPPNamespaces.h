// The XML namespaces of the system's own XMPP extensions, the group service's
// address, and the test for stanzas that only the server may send. Constants
// and pure functions: usable on any queue.
#pragma once

#include <string>
#include <string_view>

#include "channels/xmpp/XMPPElement.h"

// The one root that every extension namespace of ours starts with.
inline constexpr std::string_view kCVXVendorNamespaceRoot = "http://xmlns.corvex.im/";

inline std::string CVXVendorNamespace(std::string_view suffix) {
    return std::string(kCVXVendorNamespaceRoot) + std::string(suffix);
}

inline const std::string kCVXNamespaceMessageExtension =
    CVXVendorNamespace("protocol/message#extension");
inline const std::string kCVXNamespaceGroup = CVXVendorNamespace("protocol/group");
inline const std::string kCVXNamespaceGroupOwner = CVXVendorNamespace("protocol/group#owner");
inline const std::string kCVXNamespaceGroupUser = CVXVendorNamespace("protocol/group#user");
inline const std::string kCVXNamespaceGroupMember = CVXVendorNamespace("protocol/group#member");
inline const std::string kCVXNamespacePresenceExtension =
    CVXVendorNamespace("protocol/presence#extension");
inline const std::string kCVXNamespaceEvent = CVXVendorNamespace("protocol/event");

inline constexpr std::string_view kCVXNamespaceRoster = "jabber:iq:roster";
inline constexpr std::string_view kCVXNamespaceDelay = "urn:xmpp:delay";
inline constexpr std::string_view kCVXNamespaceStreams = "urn:ietf:params:xml:ns:xmpp-streams";

// The server's group component: groups are addressed as nodes of this domain.
inline constexpr std::string_view kCVXGroupServiceAddress = "group.corvex.ship";

// The XMPP domain of the ship's server (URL_XMPP_DOMAIN); empty when unknown.
std::string CVXXMPPDomain();

// Whether a stanza comes from the server side: the XMPP domain itself (no
// node) or the group service and its groups. Passengers' addresses, and
// stanzas without "from", are not.
bool CVXIsFromServer(const XMPPElement& stanza);
