/*
 * Lays out a row of the picker and reports taps on its tick button. The constructor places the
 * views once; configureForObject fills them and remembers the friend and the index path, which
 * selectedButtonAction passes to the delegate. It does not touch the button's selected state, so
 * whoever holds the picks has to set that when a row is reused.
 */
#include "ui/contacts/CVXLaunchGroupTableViewCell.h"

#include "core/CVXDescriptor.h"
#include "modules/friends/CVXFriend.h"
#include "platform/graphics/DisplayText.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::uikit::ControlStateNormal;
using platform::uikit::ControlStateSelected;

namespace {
constexpr double kAvatarSide = 40;
constexpr double kTickSide = 30;
}  // namespace

CVXLaunchGroupTableViewCell::CVXLaunchGroupTableViewCell(platform::uikit::TableViewCellStyle style,
                                                         std::string reuseId)
    : UITableViewCell(style, std::move(reuseId)) {
    setBackgroundColor(UIColor::clearColor());
    const double w = UIScreen::mainScreen().bounds().size.width;
    // Centred in the row: (60 - 40) / 2 leaves 10 points above and below. It ends at 55, 10 points
    // before the title.
    headImageView =
        UIImageView::create({15, (kRowHeight - kAvatarSide) / 2, kAvatarSide, kAvatarSide});
    CVXSetAvatarRim(*headImageView, 1);
    // On a width of 320 the title runs from 65 to 240, and the tick button starts at 250.
    titleLabel = UILabel::create({65, 0, w - 65 - 80, kRowHeight});
    titleLabel->setFont(UIFont::systemFontOfSize(16));
    titleLabel->setTextColor(UIColor::whiteColor());
    titleLabel->setNumberOfLines(1);
    selectedButton = UIButton::buttonWithType(UIButtonType::Custom);
    // Left of the index bar, which lies over the screen's right edge.
    selectedButton->setFrame(
        {w - 40 - kTickSide, (kRowHeight - kTickSide) / 2, kTickSide, kTickSide});
    selectedButton->setTag(kSelectedButtonTag);
    selectedButton->setImage(UIImage::named("photo_select0"), ControlStateNormal);
    selectedButton->setImage(UIImage::named("photo_select"), ControlStateSelected);
    // Captures the plain this pointer: the cell holds the button, so a strong pointer to the cell
    // would close a cycle.
    selectedButton->addHandler([this](UIControl&, uint32_t) { selectedButtonAction(); },
                               platform::uikit::ControlEventTouchUpInside);
    contentView().addSubview(headImageView);
    contentView().addSubview(titleLabel);
    contentView().addSubview(selectedButton);
}

void CVXLaunchGroupTableViewCell::configureForObject(const CVXPickerFriend* item,
                                                     const platform::uikit::IndexPath& ip) {
    if (!item || !item->item) {
        return;
    }
    friend_ = item->item;
    indexPathItem_ = ip;
    auto descriptor = friend_->target().descriptor();
    // A friend without an avatar clears the image, or a reused row would go on showing the
    // previous friend's.
    headImageView->setImage(descriptor && descriptor->avatar()
                                ? UIImage::withBitmap(descriptor->avatar(), 2)
                                : nullptr);
    // Takes the name from the list entry, not from the descriptor, so that it agrees with the
    // letter the row is filed under.
    titleLabel->setText(platform::graphics::displayName(item->name));
}

void CVXLaunchGroupTableViewCell::selectedButtonAction() {
    // The delegate decides the tick: it follows the picks, so a tap here
    // cannot leave the look and the picks apart.
    if (auto delegate = delegate_.lock()) {
        delegate->launchGroupTableViewCell(*this, friend_, indexPathItem_);
    } else {
        // Without a delegate nobody else would set the tick, so the button toggles itself.
        selectedButton->setSelected(!selectedButton->isSelected());
    }
}
