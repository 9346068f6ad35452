#include "messaging/filters/CVXMessageFilterSupport.h"

#include "channels/xmpp/XMPPJID.h"

std::optional<std::string> CVXFilterAddress(std::string_view address) {
    auto jid = XMPPJID::parse(address);
    if (!jid) {
        return std::nullopt;
    }
    return jid->bareString();
}
