/*
 * Shows a message's time as a small rounded label centred in its own table row, worded more fully
 * the further back the date lies. The cell class registers itself, and configureWithMessage refits
 * the label to each new text.
 */
#include "ui/chat/CVXNotificationTimeCell.h"

#include "core/CVXFoundationEX.h"
#include "messaging/CVXMessageHistor.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

// Constructed during static initialisation, so no other call is needed to register the class.
const CVXMessageCellRegistrar registrarOfCVXNotificationTimeCell(
    CVXMessageCellRegistrar::Map::Notification, kCVXNotificationTime,
    CVXMessageCellClassOf<CVXNotificationTimeCell>());

}  // namespace

// The order of the tests matters: today can also fall in this week, so the narrower cases come
// first.
std::string CVXNotificationTimeCell::timeTextForDate(CVXValue::Date date) {
    if (c_isToday(date)) {
        return c_stringFromDataFormatter(date, " HH:mm");
    }
    if (c_isYesterday(date)) {
        return "昨天 " + c_stringFromDataFormatter(date, " HH:mm");
    }
    if (c_isThisWeek(date)) {
        return c_stringFromDataFormatter(date, "EEEE HH:mm");
    }
    return c_stringFromDataFormatter(date, "yy年MM月dd日 HH:mm");
}

CVXNotificationTimeCell::CVXNotificationTimeCell(UITableViewCellStyle style,
                                                 std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setFrame({0, 0, c_screenWidth(), 35});
    setBackgroundColor(std::nullopt);
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    timeLabel_ = UILabel::create();
    timeLabel_->setClipsToBounds(true);
    // Half the label's height of 20, giving round ends.
    timeLabel_->layer().setCornerRadius(10);
    timeLabel_->setFont(UIFont::systemFontOfSize(12));
    timeLabel_->setTextAlignment(NSTextAlignment::Center);
    timeLabel_->setTextColor(UIColor::whiteColor());
    timeLabel_->setBackgroundColor(UIColor::rgba(1.0, 1.0, 1.0, 0.4));
    addSubview(timeLabel_);
}

void CVXNotificationTimeCell::configureWithMessage(const std::shared_ptr<CVXMessage>& message,
                                                   UITableView&, const NSIndexPath&) {
    // Without a message or a readable date the text is emptied, so a reused cell keeps no old
    // time.
    auto date = message ? message->property("messageTime").toDate() : std::nullopt;
    timeLabel_->setText(date ? timeTextForDate(*date) : std::string());
    // The huge bounds keep the text from wrapping; the 20 adds 10 points on each side.
    double width =
        platform::graphics::measureText(timeLabel_->text(), timeLabel_->font(), {1e9, 1e9}).width +
        20;
    double cellWidth = frame().size.width;
    // In a 320 wide cell, a text of 40 gives a label 60 wide at x 130; 7.5 above and below the 20
    // fill the row's 35.
    timeLabel_->setFrame({(cellWidth - width) / 2, 7.5, width, 20});
}
