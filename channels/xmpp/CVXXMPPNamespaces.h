// The XML namespaces of the system's own XMPP extensions, the group service's
// address, and the test for stanzas that only the server may send. Constants,
// and functions that read the infrastructure's variables: usable on any queue.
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
inline constexpr std::string_view kCVXNamespaceSearch = "jabber:iq:search";
inline constexpr std::string_view kCVXNamespaceDelay = "urn:xmpp:delay";
inline constexpr std::string_view kCVXNamespaceStreams = "urn:ietf:params:xml:ns:xmpp-streams";

// The variable naming the server's group component, a bare domain; groups are
// addressed as nodes of it. Without the variable the component is the
// "group" subdomain of the XMPP domain.
inline constexpr std::string_view kCVXGroupServiceVariable = "URL_XMPP_GROUP_SERVICE";

// The XMPP domain of the ship's server (URL_XMPP_DOMAIN); empty when unknown.
std::string CVXXMPPDomain();
// The group service's address, read at each call; empty when neither the
// variable nor the XMPP domain is known.
std::string CVXGroupServiceAddress();

// Whether a stanza comes from the group service or one of its groups.
bool CVXIsFromGroupService(const XMPPElement& stanza);
// Whether a stanza comes from the server itself: the XMPP domain with no
// node. Passengers' addresses, the group service and its groups (which relay
// what members write), and stanzas without "from" are not.
bool CVXIsFromServer(const XMPPElement& stanza);
// Whether a stanza comes from the ship's public service account
// (STR_CORVEX_PUBLIC), whatever its resource.
bool CVXIsFromPublicAccount(const XMPPElement& stanza);
