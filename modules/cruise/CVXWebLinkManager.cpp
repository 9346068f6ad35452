/*
 * Builds page addresses by joining the base address from the environment with a route after
 * "h5/#". The order and help links need no login, while the home and activity links share one
 * helper that adds the current token.
 */
#include "modules/cruise/CVXWebLinkManager.h"

#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXModuleServices.h"

CVX_REGISTER_MODULE(CVXWebLinkManager)

CVXWebLinkManager::CVXWebLinkManager(const CVXModuleArgs& args) : CVXModule(args) {}

std::string CVXWebLinkManager::appH5BaseUrl() {
    return platformInfrastructure->environmentVariables()["URL_H5_APP"].toString();
}

std::string CVXWebLinkManager::orderDetailLinkForOrderNumber(const std::string& orderNumber) {
    return appH5BaseUrl() + "h5/#orderdetail/" + orderNumber;
}

std::string CVXWebLinkManager::infrastructureLink() {
    return p_tokenLink("home");
}

std::string CVXWebLinkManager::activityLink() {
    return p_tokenLink("activity");
}

std::string CVXWebLinkManager::appHelpLink() {
    return appH5BaseUrl() + "h5/#help";
}

std::string CVXWebLinkManager::p_tokenLink(const char* page) {
    auto identity = CVXCurrentIdentity(managerProvider);
    if (!identity || identity->token.empty()) {
        return {};
    }
    // With page "home" and token "T1" the base is followed by "h5/#home/T1".
    return appH5BaseUrl() + "h5/#" + page + "/" + identity->token;
}
