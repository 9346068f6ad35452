#pragma once

#include <string>

#include "core/CVXValue.h"

// Who is logged in: the XMPP address, the server's numeric user identifier,
// the login name and the session token.
class CVXAuthorizationIdentifier : public CVXObject {
public:
    std::string peer;
    std::string identifier;
    std::string loginname;
    std::string token;
};
