// The third tab, facilities and services: the ship's home page for the
// logged-in passenger, reloaded with the new token at each login. The main
// tabs' bar shows only while the page is one of the site's root pages; the
// page may call a ship telephone (`callPhoneFromNumber:`), which opens the
// in-call screen. Lives as long as the main tabs. Main queue only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/personal/web/CVXShipPageViewController.h"

class CVXMainTabBarController;

class CVXInfrastructureViewController : public CVXShipPageViewController {
public:
    // The most digits a ship telephone number has.
    static constexpr size_t kMaxNumberDigits = 20;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Dials the ship telephone `number` (1 to 20 ASCII digits; anything else
    // calls nothing) and opens the in-call screen over this one.
    void callPhoneFromNumber(const std::string& number);

    std::vector<CVXBridgeMethod> bridgeMethods() override;
    // Shows the tab bar for a root page, hides it for any other.
    bool webViewShouldLoadNativeHttpUrl(platform::uikit::WebView& webView,
                                        const std::string& url) override;

    void p_loadWebContent() override;

private:
    void p_urlCheckResources();
    void p_setWebViewHeight(double height);

    std::weak_ptr<CVXMainTabBarController> tabbarController_;
    std::vector<std::function<bool(const std::string&)>> urlCheckBlocks_;
};
