/*
 * Shows the ship's activity page and loads it again after a login or a change of bookings. The web
 * view has to exist before the first load, which configures its scroll view without a null test.
 */
#include "ui/personal/CVXTodayViewController.h"

#include "modules/cruise/CVXWebLinkManager.h"

using namespace platform::uikit;
using platform::foundation::NotificationCenter;

CVXTodayViewController::~CVXTodayViewController() {
    if (observer_ != 0) {
        NotificationCenter::defaultCenter().removeObserver(observer_);
    }
}

void CVXTodayViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    // Under the status bar, above the tab bar.
    Rect bounds = view()->bounds();
    // 69 is the 20 points above plus 49 below: a view 568 high gives a page from 20 to 519.
    p_setUpWebView({0, 20, bounds.size.width, bounds.size.height - 69});
    p_loadWebContent();
    p_subscribeEvents();
    startListenNotifications();
}

void CVXTodayViewController::p_loadWebContent() {
    p_loadLinkFrom(&CVXWebLinkManager::activityLink);
}

void CVXTodayViewController::startListenNotifications() {
    std::weak_ptr<CVXTodayViewController> weak =
        std::static_pointer_cast<CVXTodayViewController>(shared_from_this());
    // The token is kept for the destructor; 0 means not registered.
    observer_ = NotificationCenter::defaultCenter().addObserver(
        kCVXMyScheduleChangedNotification, [weak](const platform::foundation::Notification&) {
            CVXOnMainWhileAlive<CVXTodayViewController>(
                weak, [](CVXTodayViewController& self) { self.p_loadWebContent(); });
        });
}
