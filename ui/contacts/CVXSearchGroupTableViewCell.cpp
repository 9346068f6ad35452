/*
 * Lays out two storyboard rows in code: the base row has an avatar and a title as tall as the row,
 * and the derived row shifts that title up to fit a second line. Label widths are taken from the
 * main screen when the cell is built.
 */
#include "ui/contacts/CVXSearchGroupTableViewCell.h"

#include "ui/widgets/CVXViewExtensions.h"

namespace {

constexpr double kGroupAvatarSide = 40;

std::shared_ptr<UILabel> rowLabel(const CGRect& frame, double size, const UIColor& colour) {
    auto label = UILabel::create(frame);
    label->setFont(UIFont::systemFontOfSize(size));
    label->setTextColor(colour);
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

}  // namespace

CVXSearchGroupTableViewCellOne::CVXSearchGroupTableViewCellOne(
    platform::uikit::TableViewCellStyle style, std::string reuseId)
    : UITableViewCell(style, std::move(reuseId)) {
    setBackgroundColor(UIColor::clearColor());
    const double w = UIScreen::mainScreen().bounds().size.width;
    // The top is (60 - 40) / 2 = 10, which centres the avatar; its right edge at 55 leaves 15
    // points before the title.
    headImageView = UIImageView::create(
        {15, (kRowHeight - kGroupAvatarSide) / 2, kGroupAvatarSide, kGroupAvatarSide});
    titleLabel = rowLabel({70, 0, w - 85, kRowHeight}, 16, UIColor::whiteColor());
    contentView().addSubview(headImageView);
    contentView().addSubview(titleLabel);
}

void CVXSearchGroupTableViewCellOne::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    // The constructor sets no rim, so a cell made in code has none until this runs.
    CVXSetAvatarRim(*headImageView, 1);
}

void CVXSearchGroupTableViewCellOne::configureForObject(const std::any&,
                                                        const platform::uikit::IndexPath&) {}

CVXSearchGroupTableViewCellTwo::CVXSearchGroupTableViewCellTwo(
    platform::uikit::TableViewCellStyle style, std::string reuseId)
    : CVXSearchGroupTableViewCellOne(style, std::move(reuseId)) {
    const double w = UIScreen::mainScreen().bounds().size.width;
    // The base constructor already made the title; it now ends at 8 + 24 = 32, where the second
    // line starts.
    titleLabel->setFrame({70, 8, w - 85, 24});
    phoneLabel = rowLabel({70, 32, w - 85, 20}, 13, UIColor::white(1, 0.7));
    contentView().addSubview(phoneLabel);
}
