#include "ui/personal/CVXMyOrderDetailViewController.h"

#include "platform/uikit/NavigationController.h"

using namespace platform::uikit;

void CVXShipPageDetailViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    p_setUpWebView(view()->bounds());
    p_configureScrollView(false);
    p_loadLink(urlString_);
}

void CVXShipPageDetailViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
