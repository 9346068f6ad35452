// The time row the history puts between messages more than two minutes apart:
// a small rounded stamp centred in a 35-point row. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "ui/chat/CVXMessageCellManager.h"

class CVXNotificationTimeCell : public UITableViewCell, public CVXMessageCell {
public:
    static constexpr const char* kClassName = "CVXNotificationTimeCell";
    static std::string reuseIdentifier() { return "message.notification.time.cell"; }
    static double heightWithMessage(const CVXMessage&) { return 35; }
    // The stamp's text, against the current date in the device's zone and
    // locale: " HH:mm" today, "昨天 " and " HH:mm" yesterday, the weekday in
    // this week of this month, else the full date.
    static std::string timeTextForDate(CVXValue::Date date);

    CVXNotificationTimeCell(UITableViewCellStyle style, std::string reuseIdentifier);

    // The message's "messageTime" is the date shown.
    void configureWithMessage(const std::shared_ptr<CVXMessage>& message, UITableView& tableView,
                              const NSIndexPath& indexPath) override;

    const std::shared_ptr<UILabel>& timeLabel() const { return timeLabel_; }

private:
    std::shared_ptr<UILabel> timeLabel_;
};
