#pragma once

#include <memory>
#include <string>

#include "value/CVXValue.h"

class CVXManagerProvider;

// Who is logged in: the XMPP address, the server's numeric user identifier,
// the login name and the session token.
class CVXAuthorizationIdentifier : public CVXObject {
public:
    std::string peer;
    std::string identifier;
    std::string loginname;
    std::string token;
};

// What core asks of the authorization module, which it may not name: who is
// logged in. Found by class name through the manager provider
// (CVXModuleService in CVXModuleServices.h).
class CVXAuthorizationService {
public:
    static constexpr const char* kModuleClassName = "CVXAuthorizationManager";

    virtual ~CVXAuthorizationService() = default;
    // The identity of the last successful login; null when nobody is logged in.
    virtual std::shared_ptr<CVXAuthorizationIdentifier> currentIdentifier() = 0;
    // Keeps the new password of the logged-in account after the server took it.
    virtual void updateStoredPassword(const std::string& password) = 0;
};

// Who is logged in, asked of the authorization module found through the
// provider; null when nobody is, or when the provider or the module is gone.
std::shared_ptr<CVXAuthorizationIdentifier> CVXCurrentIdentity(const CVXManagerProvider* provider);
std::shared_ptr<CVXAuthorizationIdentifier> CVXCurrentIdentity(
    const std::weak_ptr<CVXManagerProvider>& provider);
