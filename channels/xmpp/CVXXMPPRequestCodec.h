// The interface between requests and stanzas that the XMPP request channel
// uses and the stanza codec implements; neither needs the other's header.
// Implementations are used from any thread at once.
#pragma once

#include <memory>

#include "channels/request/CVXRequest.h"
#include "channels/xmpp/XMPPElement.h"

// Turns requests into stanzas and replies into responses.
class CVXXMPPRequestCodec {
public:
    virtual ~CVXXMPPRequestCodec() = default;
    // The stanza of a request, fresh for the caller; null when the codec has none.
    virtual XMPPElementPtr toElement(const CVXRequestPtr& request) = 0;
    // The response a reply stands for; null when the codec does not read it.
    // The reply is shared with the stream's other delegates: read it only.
    virtual CVXResponsePtr fromElement(const XMPPElementPtr& reply,
                                       const CVXRequestPtr& request) = 0;
};
