// One page of the ship's web server shown through the bridge, its address
// given by the opener before the view loads: an order's page (scene
// "MyOrderDetailViewController") and a booked activity's page (scene
// "MyTripDetailViewController", both of "Individual"). Without an address
// the page stays empty. Pages reach none of the screen's methods. Main
// queue only.
#pragma once

#include <string>

#include "ui/personal/web/CVXShipPageViewController.h"

class CVXShipPageDetailViewController : public CVXShipPageViewController {
public:
    void viewDidLoad() override;

    const std::string& urlString() const { return urlString_; }
    void setUrlString(std::string urlString) { urlString_ = std::move(urlString); }

    // Back to the previous screen, animated.
    void backButtonAction();

private:
    std::string urlString_;
};

class CVXMyOrderDetailViewController : public CVXShipPageDetailViewController {};

class CVXMyTripDetailViewController : public CVXShipPageDetailViewController {};
