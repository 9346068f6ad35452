/*
 * Lists the blocked users and lets a swipe take one off. The screen copies the account's list into
 * its own vector when it loads, and from then on the row number is the index into that vector.
 * Removing a user therefore touches three things in turn: the user, the vector and the table row.
 */
#include "ui/personal/CVXIndividualSettingBlackListTableViewController.h"

#include "core/CVXDescriptor.h"
#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "platform/graphics/DisplayText.h"
#include "ui/shell/CVXBarsTableLayout.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

// The registrar's constructor runs during static initialisation and ties the class to this string;
// the variable itself is not used afterwards.
const platform::uikit::ClassRegistrar<CVXIndividualSettingBlackListTableViewController>
    blackListClass("CVXIndividualSettingBlackListTableViewController");

}  // namespace

// Lays the row out once from the screen width, without a scene. On a screen 320 wide the name runs
// from 72 to 302 and the separator from 15 to the right edge. The avatar's top of 8 centres its 44
// points in the 60 point row.
CVXIndividualSettingBlackListTableViewCell::CVXIndividualSettingBlackListTableViewCell(
    platform::uikit::TableViewCellStyle style, const std::string& identifier)
    : UITableViewCell(style, identifier) {
    setBackgroundColor(UIColor::clearColor());
    setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    const double w = c_screenWidth();
    headImageView = UIImageView::create({15, 8, 44, 44});
    CVXSetAvatarRim(*headImageView, 1);
    titleLabel = UILabel::create({72, 0, w - 90, kHeight});
    titleLabel->setTextColor(UIColor::whiteColor());
    titleLabel->setFont(UIFont::systemFontOfSize(16));
    lineView = UIView::create({15, kHeight - 0.5, w - 15, 0.5});
    lineView->setBackgroundColor(UIColor::white(1, 0.3));
    contentView().addSubview(headImageView);
    contentView().addSubview(titleLabel);
    contentView().addSubview(lineView);
}

// Sets both the picture and the name on every call, because a reused cell still shows its last
// user. A null user, or one without a descriptor, gets the default avatar and an empty name.
void CVXIndividualSettingBlackListTableViewCell::configureForObject(
    const std::shared_ptr<CVXUser>& user) {
    auto descriptor = user ? user->target().descriptor() : nullptr;
    headImageView->setImage(descriptor && descriptor->avatar()
                                ? UIImage::withBitmap(descriptor->avatar(), 2)
                                : UIImage::named("user_avatar_default"));
    titleLabel->setText(platform::graphics::displayName(
        descriptor && descriptor->name() ? *descriptor->name() : ""));
}

CVXIndividualSettingBlackListTableViewController::CVXIndividualSettingBlackListTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Plain) {}

void CVXIndividualSettingBlackListTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    setTitle("黑名单");
    CVXSetUpBarsTable(tableView());
    // The cell class has to be registered before the table asks for its first cell, since
    // tableViewCellForRowAtIndexPath only dequeues.
    tableView().registerClassForCellReuseIdentifier<CVXIndividualSettingBlackListTableViewCell>(
        CVXIndividualSettingBlackListTableViewCell::kReuseIdentifier);
    if (auto accounts = CorvexManager::sharedInstance()->accountManager()) {
        blacklist_ = accounts->blacklist();
    }
    tableView().reloadData();
}

void CVXIndividualSettingBlackListTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

int CVXIndividualSettingBlackListTableViewController::tableViewNumberOfRowsInSection(UITableView&,
                                                                                     int) {
    return int(blacklist_.size());
}

std::shared_ptr<UITableViewCell>
CVXIndividualSettingBlackListTableViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const platform::uikit::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<CVXIndividualSettingBlackListTableViewCell>(
        table.dequeueReusableCellWithIdentifier(
            CVXIndividualSettingBlackListTableViewCell::kReuseIdentifier));
    // The bounds check guards the vector access; a row outside the list returns the cell without
    // configuring it.
    if (cell && path.row >= 0 && size_t(path.row) < blacklist_.size()) {
        cell->configureForObject(blacklist_[size_t(path.row)]);
    }
    return cell;
}

void CVXIndividualSettingBlackListTableViewController::tableViewCommitEditingStyle(
    UITableView& table, platform::uikit::TableViewCellEditingStyle style,
    const platform::uikit::IndexPath& path) {
    // Only a delete for a row that still exists goes on; an insert or a stale path changes
    // nothing.
    if (style != platform::uikit::TableViewCellEditingStyle::Delete || path.row < 0 ||
        size_t(path.row) >= blacklist_.size()) {
        return;
    }
    auto user = blacklist_[size_t(path.row)];
    // A null entry has nobody to unblock, but its row is still removed below.
    if (user) {
        user->removeFromBlacklist();
    }
    // The vector must shrink before the table deletes the row. UITableView compares the new row
    // count with the old one less the deletions, so with 5 users it expects 4 here and raises an
    // exception otherwise.
    blacklist_.erase(blacklist_.begin() + path.row);
    table.deleteRowsAtIndexPaths({path}, platform::uikit::TableViewRowAnimation::Fade);
}

void CVXIndividualSettingBlackListTableViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
