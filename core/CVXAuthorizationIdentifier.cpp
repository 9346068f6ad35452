/*
 * Looks up the logged-in identity through the module provider; the weak overload passes null for
 * an expired provider and keeps a live one locked during the call.
 */
#include "core/CVXAuthorizationIdentifier.h"

#include "core/CVXModuleServices.h"

std::shared_ptr<CVXAuthorizationIdentifier> CVXCurrentIdentity(const CVXManagerProvider* provider) {
    auto authorization = CVXModuleService<CVXAuthorizationService>(provider);
    return authorization ? authorization->currentIdentifier() : nullptr;
}

std::shared_ptr<CVXAuthorizationIdentifier> CVXCurrentIdentity(
    const std::weak_ptr<CVXManagerProvider>& provider) {
    return CVXCurrentIdentity(provider.lock().get());
}
