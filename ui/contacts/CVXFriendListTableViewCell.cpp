/*
 * Builds the cells of the friend list: a row of up to three tiles under an optional section title,
 * for friends or for groups, and a single "新的朋友" row with a count badge. The views are made once
 * in the constructors, and the configure calls only fill, show or move them, since the table
 * reuses its cells. A tap on a tile runs from its button through a handler to the delegate, with
 * the index path of the last configure call and the tile's place in the row.
 */
#include "ui/contacts/CVXFriendListTableViewCell.h"

#include "core/CVXDescriptor.h"
#include "platform/graphics/DisplayText.h"
#include "platform/uikit/URLImageView.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::uikit::IndexPath;

namespace {
constexpr double kTitleHeight = 30;
constexpr double kAvatarSide = 64;
// Room on the right for the index bar.
constexpr double kIndexBarRoom = 34;

std::shared_ptr<UIImage> imageOf(const CVXImageRef& avatar) {
    return avatar ? UIImage::withBitmap(avatar, 2) : nullptr;
}
}  // namespace

CVXFriendListTableViewCell::CVXFriendListTableViewCell(platform::uikit::TableViewCellStyle style,
                                                       std::string reuseId)
    : UITableViewCell(style, std::move(reuseId)) {
    setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clearColor());
    double width = UIScreen::mainScreen().bounds().size.width;
    sectionView_ = UIView::create({0, 0, width, kTitleHeight});
    sectionView_->setTag(kSectionViewTag);
    sectionTitle_ = UILabel::create({15, 4, width - 30, kTitleHeight - 8});
    sectionTitle_->setTag(kSectionTitleTag);
    sectionTitle_->setFont(UIFont::boldSystemFontOfSize(14));
    sectionTitle_->setTextColor(UIColor::white(1, 0.8));
    sectionView_->addSubview(sectionTitle_);
    contentView().addSubview(sectionView_);

    // Three equal tiles share what the index bar leaves: on a screen of 320 that is (320 - 34) /
    // 3, about 95.3 each, with the 64 point avatar starting about 15.7 in.
    double tileWidth = (width - kIndexBarRoom) / 3;
    for (size_t i = 0; i < 3; ++i) {
        auto tile = UIView::create(
            {double(i) * tileWidth, kTitleHeight, tileWidth, kRowHeight - kTitleHeight});
        tile->setTag(kTileTag + int64_t(i));
        // Tiles start hidden and are shown one by one as items fill them, so a row of two has no
        // empty third tile.
        tile->setHidden(true);
        // Group logos load from their addresses; other tiles show pictures.
        std::shared_ptr<UIImageView> avatar = platform::uikit::URLImageView::create(
            {(tileWidth - kAvatarSide) / 2, 6, kAvatarSide, kAvatarSide});
        avatar->setTag(kAvatarTag + int64_t(i));
        CVXSetAvatarRim(*avatar, 2.5);
        auto name = UILabel::create({4, 6 + kAvatarSide + 6, tileWidth - 8, 20});
        name->setTag(kNameTag + int64_t(i));
        name->setFont(UIFont::systemFontOfSize(13));
        name->setTextColor(UIColor::whiteColor());
        name->setTextAlignment(NSTextAlignment::Center);
        name->setNumberOfLines(1);
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(tile->bounds());
        // The tag carries the tile's place; `selectCellAction` subtracts the base again to get it
        // back.
        button->setTag(kButtonTag + int64_t(i));
        tile->addSubview(avatar);
        tile->addSubview(name);
        // Added last, the button lies over avatar and name and takes a touch anywhere on the tile.
        tile->addSubview(button);
        contentView().addSubview(tile);
        tiles_[i] = tile;
        avatars_[i] = avatar;
        names_[i] = name;
        buttons_[i] = button;
    }
}

// Only the first row of a section bears the title. The hidden state is set on every call, because
// a reused cell may come from another row.
void CVXFriendListTableViewCell::configureSctionForTitle(const std::string& title,
                                                         const IndexPath& ip) {
    sectionView_->setHidden(ip.row != 0);
    if (ip.row == 0) {
        sectionTitle_->setText(title);
    }
}

void CVXFriendListTableViewCell::configureForObject(const CVXRosterManager::Items& items,
                                                    const IndexPath& ip) {
    // Nothing is touched for an empty row, not even the stored index path. Items beyond the third
    // are ignored.
    if (items.empty()) {
        return;
    }
    p_attachHandlers(ip);
    for (size_t i = 0; i < items.size() && i < 3; ++i) {
        tiles_[i]->setHidden(false);
        auto descriptor = items[i] ? items[i]->target().descriptor() : nullptr;
        avatars_[i]->setImage(descriptor ? imageOf(descriptor->avatar()) : nullptr);
        // A null item or a missing descriptor leaves the tile visible, with no picture and an
        // empty name.
        names_[i]->setText(
            platform::graphics::displayName(descriptor ? descriptor->name().value_or("") : ""));
    }
}

void CVXFriendListTableViewCell::configureForGroups(
    const std::vector<std::shared_ptr<CVXGroupSearchResultItem>>& items, const IndexPath& ip) {
    sectionView_->setHidden(true);
    if (items.empty()) {
        return;
    }
    p_attachHandlers(ip);
    auto placeholder = imageOf(CVXBundleImage("group_avatar_default"));
    for (size_t i = 0; i < items.size() && i < 3; ++i) {
        auto frame = tiles_[i]->frame();
        // Groups have no section title, so the tiles move up into the 30 points it would take.
        frame.origin.y = 0;
        tiles_[i]->setFrame(frame);
        tiles_[i]->setHidden(false);
        names_[i]->setText(platform::graphics::displayName(items[i] ? items[i]->groupName() : ""));
        // The cast holds because the constructor fills `avatars_` with `URLImageView` objects
        // only; another class there would make it undefined behaviour.
        auto& logo = static_cast<platform::uikit::URLImageView&>(*avatars_[i]);
        // Any earlier load is stopped before the placeholder goes in, or a late logo from the
        // cell's previous row could appear on this group. A group without an address keeps the
        // placeholder.
        logo.cancelImageLoad();
        logo.setImage(placeholder);
        if (items[i] && !items[i]->groupLogoUrl().empty()) {
            logo.setImageWithURL(items[i]->groupLogoUrl(), placeholder);
        }
    }
}

// The index path is renewed on each call but the handlers are added once. They read
// `cellIndexPath_` at the time of the tap, so they stay right after reuse; adding them again would
// report one tap several times.
void CVXFriendListTableViewCell::p_attachHandlers(const IndexPath& ip) {
    cellIndexPath_ = ip;
    // The handlers are attached here: a cell knows its own shared handle only
    // once it is in a table.
    std::weak_ptr<CVXFriendListTableViewCell> weak =
        std::static_pointer_cast<CVXFriendListTableViewCell>(ptr());
    for (size_t i = 0; i < 3 && !handlersAttached_; ++i) {
        buttons_[i]->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = weak.lock()) {
                    self->selectCellAction(static_cast<UIButton&>(sender));
                }
            },
            platform::uikit::ControlEventTouchUpInside);
    }
    // Set after the loop, since the loop's own condition tests it: set inside, only the first
    // button would get a handler.
    handlersAttached_ = true;
}

void CVXFriendListTableViewCell::prepareForReuse() {
    UITableViewCell::prepareForReuse();
    // Hides all three, so that a row of two shown after a row of three doesn't keep the old third
    // tile.
    for (auto& tile : tiles_) {
        tile->setHidden(true);
    }
}

void CVXFriendListTableViewCell::selectCellAction(UIButton& button) {
    // The delegate is held weakly; once it is gone, a tap does nothing. The last argument is 0 to
    // 2, the item's index in the configured list.
    if (auto delegate = delegate_.lock()) {
        delegate->friendListTableViewCell(*this, cellIndexPath_, int(button.tag() - kButtonTag));
    }
}

CVXFriendListTableViewCellZero::CVXFriendListTableViewCellZero(
    platform::uikit::TableViewCellStyle style, std::string reuseId)
    : UITableViewCell(style, std::move(reuseId)) {
    setBackgroundColor(UIColor::clearColor());
    double width = UIScreen::mainScreen().bounds().size.width;
    // Leaves 10 points on the left and 34 on the right, the same room the tiles leave for the
    // index bar.
    view_ = UIView::create({10, 8, width - 44, kRowHeight - 16});
    view_->setBackgroundColor(UIColor::white(1, 0.12));
    view_->layer().setCornerRadius(5);
    auto title = UILabel::create({15, 0, width - 120, kRowHeight - 16});
    title->setText("新的朋友");
    title->setFont(UIFont::systemFontOfSize(16));
    title->setTextColor(UIColor::whiteColor());
    view_->addSubview(title);
    // On a screen of 320 the view is 276 wide, so the badge runs from 236 to 256 and is centred in
    // height. The radius of 10 on a side of 20 makes it round.
    badge_ = CVXBadgeLabel::create({width - 44 - 40, (kRowHeight - 16 - 20) / 2, 20, 20});
    badge_->setBackgroundColor(UIColor::rgba(1, 59 / 255.0, 48 / 255.0));
    badge_->setTextColor(UIColor::whiteColor());
    badge_->setFont(UIFont::systemFontOfSize(12));
    badge_->setTextAlignment(NSTextAlignment::Center);
    badge_->layer().setCornerRadius(10);
    badge_->layer().setMasksToBounds(true);
    view_->addSubview(badge_);
    contentView().addSubview(view_);
}

void CVXFriendListTableViewCellZero::configureForBadge(int64_t count, const IndexPath&) {
    badge_->setText(std::to_string(count));
}
