/*
 * Shows one web page under the bars: the address set earlier is read once, at load, after the web
 * view is set up.
 */
#include "ui/personal/CVXMyOrderDetailViewController.h"

#include <algorithm>

#include "platform/uikit/NavigationController.h"

using namespace platform::uikit;

void CVXShipPageDetailViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    // Below the status and navigation bars.
    Rect bounds = view()->bounds();
    // The clamp keeps a view shorter than 64 from giving a negative height.
    p_setUpWebView({0, 64, bounds.size.width, std::max(0.0, bounds.size.height - 64)});
    p_configureScrollView(false);
    p_loadLink(urlString_);
}

void CVXShipPageDetailViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
