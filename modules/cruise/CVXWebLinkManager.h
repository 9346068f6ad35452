// The addresses of the ship's web pages that the screens show. Keeps no
// state. The home and activity addresses carry the login token: they are
// never written to the log.
#pragma once

#include <string>

#include "core/CVXModule.h"

class CVXWebLinkManager : public CVXModule {
    CVX_MODULE(CVXWebLinkManager)

public:
    explicit CVXWebLinkManager(const CVXModuleArgs& args);

    // The environment variable URL_H5_APP, which ends in "/".
    std::string appH5BaseUrl();
    // The parts are inserted as they are.
    std::string orderDetailLinkForOrderNumber(const std::string& orderNumber);
    // Empty while nobody is logged in: without a token there is no page.
    std::string infrastructureLink();
    std::string activityLink();
    std::string appHelpLink();

private:
    std::string p_tokenLink(const char* page);
};
