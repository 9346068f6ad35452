/*
 * Builds one table row and fills it for either of two tables. The constructor creates the subviews
 * once, each configureForObject overload writes a friend or a history item into them, and
 * layoutSubviews places them. Filling and placing are linked through the time label: its hidden
 * flag and its text decide how much width the name gets, so p_showTime asks for a new layout on
 * each fill. Cells are reused, so a fill must also clear what an earlier row may have left.
 */
#include "ui/chat/calls/CVXCallTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "core/CVXFoundationEX.h"
#include "platform/graphics/DisplayText.h"
#include "platform/graphics/Image.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::graphics::Image;

namespace {
// The divisor is written 255.0 because 80 / 255 in integers would be 0; this gives about 0.31.
const UIColor kMissed = UIColor::rgba(1.0, 80 / 255.0, 80 / 255.0);

std::shared_ptr<UILabel> label(double size, UIColor colour,
                               platform::graphics::TextAlignment alignment) {
    auto l = UILabel::create();
    l->setFont(UIFont::systemFontOfSize(size));
    l->setTextColor(colour);
    l->setTextAlignment(alignment);
    l->setNumberOfLines(1);
    l->setLineBreakMode(platform::graphics::LineBreakMode::TruncateTail);
    return l;
}

// Without an avatar the result is null, which empties the image view instead of leaving the
// previous row's picture there.
std::shared_ptr<Image> imageOf(const CVXImageRef& avatar) {
    return avatar ? Image::withBitmap(avatar) : nullptr;
}
}  // namespace

CVXCallTableViewCell::CVXCallTableViewCell(platform::uikit::TableViewCellStyle style,
                                           std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::clearColor());
    headImageView_ = UIImageView::create({15, 10, 44, 44});
    c_setCornerRadiusForHeight(*headImageView_);
    headImageView_->layer().setBorderWidth(1);
    headImageView_->layer().setBorderColor(UIColor::rgba(1, 1, 1, 0.8));
    callTypeImageView_ = UIImageView::create();
    titleLabel_ = label(16, UIColor::whiteColor(), platform::graphics::TextAlignment::Left);
    contentLabel_ = label(13, UIColor::rgba(1, 1, 1, 0.7), platform::graphics::TextAlignment::Left);
    timeLabel_ = label(12, UIColor::rgba(1, 1, 1, 0.7), platform::graphics::TextAlignment::Right);
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{
             headImageView_, callTypeImageView_, titleLabel_, contentLabel_, timeLabel_}) {
        contentView().addSubview(v);
    }
}

// Works from the right edge inwards. With w = 375 and a short time, timeWidth is 80: the time
// starts at 280, the direction icon at 255, and the texts run from 70 to 250, 5 points short of
// the icon. With the time hidden they run on to 360.
void CVXCallTableViewCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const double w = bounds().size.width;
    headImageView_->setFrame({15, 10, 44, 44});
    // The time takes the room its text needs (a whole date is wider than a
    // time of day); the name gives way.
    const double timeWidth = std::max(80.0, std::ceil(timeLabel_->sizeThatFits({w / 2, 20}).width));
    timeLabel_->setFrame({w - 15 - timeWidth, 22, timeWidth, 20});
    callTypeImageView_->setFrame({w - 40 - timeWidth, 25, 14, 14});
    const double textWidth = w - 70 - (timeLabel_->isHidden() ? 15 : timeWidth + 45);
    titleLabel_->setFrame({70, 12, textWidth, 22});
    contentLabel_->setFrame({70, 34, textWidth, 18});
}

// The layout pass runs later, so it measures the time text that the caller sets after this call.
void CVXCallTableViewCell::p_showTime(const UITableView& table) {
    timeLabel_->setHidden(table.tag() == kFriendsTableTag);
    setNeedsLayout();
}

void CVXCallTableViewCell::configureForObject(const CVXCallFriendRow* row, UITableView& table,
                                              const platform::uikit::IndexPath&) {
    p_showTime(table);
    if (!row) {
        return;
    }
    headImageView_->setImage(imageOf(row->avatar));
    titleLabel_->setText(platform::graphics::displayName(row->name));
    titleLabel_->setTextColor(UIColor::whiteColor());
    contentLabel_->setText(row->roomTelephone);
    callTypeImageView_->setImage(nullptr);
}

void CVXCallTableViewCell::configureForObject(const std::shared_ptr<CVXCallHistoryItem>& item,
                                              UITableView& table,
                                              const platform::uikit::IndexPath&) {
    p_showTime(table);
    if (!item || !item->info()) {
        return;
    }
    const auto& info = *item->info();
    int64_t callType = info.property("callType").toInt64();
    // An outgoing call is never shown as missed, whatever its record says.
    bool missed = callType != kCVXCallOutgoing && info.property("missed").toBool();
    // Any type but outgoing sets a null image, so a reused cell loses its old icon.
    callTypeImageView_->setImage(
        callType == kCVXCallOutgoing ? Image::named("callmain_make_calling") : nullptr);
    // The target may have no descriptor; the row then gets no picture and an empty name.
    auto descriptor = item->target().descriptor();
    headImageView_->setImage(descriptor ? imageOf(descriptor->avatar()) : nullptr);
    std::string name = descriptor ? descriptor->name().value_or(std::string()) : std::string();
    titleLabel_->setText(platform::graphics::displayName(c_deleteFrefixPhoneNumber(name)));
    // Both colours are set explicitly, or a cell reused after a missed call would stay red.
    titleLabel_->setTextColor(missed ? kMissed : UIColor::whiteColor());
    auto when = info.property("timestamp").toDate();
    timeLabel_->setText(when ? c_description(*when) : std::string());
}
