// The second tab, today's activities: the ship's activity page for the
// logged-in passenger, reloaded with the new token at each login and after
// a booking was cancelled ("NTMyScheduleChanged", from any thread). Lives as
// long as the main tabs. Main queue only.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "ui/personal/CVXScheduleNotices.h"
#include "ui/personal/web/CVXShipPageViewController.h"

class CVXTodayViewController : public CVXShipPageViewController {
public:
    ~CVXTodayViewController() override;
    void viewDidLoad() override;

    void startListenNotifications();
    void p_loadWebContent() override;

private:
    platform::foundation::NotificationCenter::Token observer_ = 0;
};
