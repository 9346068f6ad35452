/*
 * Lists the friend requests the passenger received and lets him accept them row by row. A reload
 * copies the requests from the friend-apply manager into arrayCellData_; the rows, the detail
 * segue and the accept taps all index into that copy. A tap goes from the cell through its weak
 * delegate to the controller, which talks to the server on a global queue and comes back to the
 * main queue with the status. Meanwhile accepting_ holds the request's identifier, so a reload in
 * between can't switch its button on again.
 */
#include "ui/contacts/CVXNewFriendsTableViewController.h"

#include "platform/graphics/DisplayText.h"

#include <algorithm>

#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "modules/friends/CVXFriendApply.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/dispatch/Queue.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/contacts/CVXFriendDetailTableViewController.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::uikit::ControlStateDisabled;
using platform::uikit::ControlStateNormal;
using platform::uikit::IndexPath;

namespace {
constexpr double kRequestAvatarSide = 50;
}  // namespace

// ---- Cell ----

CVXNewFriendsListTableViewCell::CVXNewFriendsListTableViewCell(
    platform::uikit::TableViewCellStyle style, std::string reuseId)
    : UITableViewCell(style, std::move(reuseId)) {
    setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clearColor());
    const double w = UIScreen::mainScreen().bounds().size.width;
    // With a row height of 72 the avatar starts at y = (72 - 50) / 2 = 11. Its right edge is at
    // 65, ten points before the texts at x = 75.
    headImageView = UIImageView::create(
        {15, (kRowHeight - kRequestAvatarSide) / 2, kRequestAvatarSide, kRequestAvatarSide});
    CVXSetAvatarRim(*headImageView, 1);
    // Both labels end at w - 90, ten points before the button at w - 80. On a screen 375 wide they
    // are 210 wide and end at 285, and the button runs from 295 to 361.
    titleLabel = UILabel::create({75, 12, w - 75 - 90, 24});
    titleLabel->setFont(UIFont::systemFontOfSize(16));
    titleLabel->setTextColor(UIColor::whiteColor());
    titleLabel->setNumberOfLines(1);
    contentLabel = UILabel::create({75, 38, w - 75 - 90, 20});
    contentLabel->setFont(UIFont::systemFontOfSize(13));
    contentLabel->setTextColor(UIColor::white(1, 0.7));
    contentLabel->setNumberOfLines(1);
    acceptButton = UIButton::buttonWithType(UIButtonType::Custom);
    acceptButton->setFrame({w - 80, (kRowHeight - 30) / 2, 66, 30});
    acceptButton->layer().setCornerRadius(15);
    acceptButton->layer().setMasksToBounds(true);
    acceptButton->layer().setBorderColor(UIColor::whiteColor());
    acceptButton->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
    acceptButton->setTitleColor(UIColor::white(1, 0.6), ControlStateDisabled);
    acceptButton->titleLabel().setFont(UIFont::systemFontOfSize(14));
    // The plain this pointer is enough because the cell holds the button; a shared pointer to the
    // cell in here would be a cycle.
    acceptButton->addHandler([this](UIControl&, uint32_t) { acceptButtonTouchedAction(); },
                             platform::uikit::ControlEventTouchUpInside);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{headImageView, titleLabel,
                                                              contentLabel, acceptButton}) {
        contentView().addSubview(v);
    }
}

// Cells are reused, so whatever a request lacks is written as a null image, an empty name or the
// default reason. Skipping a write would leave the previous row's content showing. Acceptances
// under way are unknown here; the controller applies them afterwards.
void CVXNewFriendsListTableViewCell::configureForObject(
    const std::shared_ptr<CVXFriendApply>& apply, const IndexPath& indexPath) {
    if (!apply) {
        return;
    }
    bool agreed = apply->isAgreed();
    acceptButton->layer().setBorderWidth(agreed ? 0 : 1);
    acceptButton->setEnabled(!agreed);
    acceptButton->setTitle(agreed ? "已接受" : "接受", ControlStateNormal);
    // The tag carries the row to acceptButtonTouchedAction, which passes it on as the index into
    // the controller's list.
    acceptButton->setTag(indexPath.row);
    auto descriptor = apply->target().descriptor();
    headImageView->setImage(descriptor && descriptor->avatar()
                                ? UIImage::withBitmap(descriptor->avatar(), 2)
                                : nullptr);
    // Peer texts show as they stand (plain text, no pattern).
    titleLabel->setText(descriptor && descriptor->name()
                            ? platform::graphics::displayName(*descriptor->name())
                            : "");
    auto info = apply->applyInfo();
    // The conditional yields a temporary, and binding it to a const reference keeps it alive until
    // the method ends.
    const CVXValue& reason = info ? info->property("reason") : CVXValue();
    // The default text stands in for a reason that is absent or not a string. A reason that is an
    // empty string is shown empty.
    contentLabel->setText(reason.isString() ? reason.toString() : "请求添加你为好友");
}

// The delegate is held weakly, so a tap after the controller has gone does nothing.
void CVXNewFriendsListTableViewCell::acceptButtonTouchedAction() {
    if (auto delegate = delegate_.lock()) {
        delegate->newFriendTableViewCell(*this, long(acceptButton->tag()));
    }
}

// ---- Screen ----

CVXNewFriendsTableViewController::CVXNewFriendsTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Plain) {}

// Pairs with the deactivation in viewDidLoad. If the view never loaded, friendApplyManager_ is
// still null and the counter is left alone.
CVXNewFriendsTableViewController::~CVXNewFriendsTableViewController() {
    events_.cancel();
    if (friendApplyManager_) {
        friendApplyManager_->activateUnreadCounter();
    }
}

void CVXNewFriendsTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    setTitle("新的朋友");
    auto& table = tableView();
    CVXSetUpContactTable(table);
    table.setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    table.registerClassForCellReuseIdentifier<CVXNewFriendsListTableViewCell>(
        CVXNewFriendsListTableViewCell::kReuseIdentifier);
    // Stays up until the first p_reloadTabelView, at the end of this method, takes it down.
    progress_ = c_progressShowWindow();
    // The handlers are stored in events_, a member of this object. A shared pointer in them would
    // keep the controller alive, and its destructor, which turns the unread counter back on, would
    // not run.
    std::weak_ptr<CVXNewFriendsTableViewController> weak =
        std::static_pointer_cast<CVXNewFriendsTableViewController>(shared_from_this());
    auto reload = [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<CVXNewFriendsTableViewController>(
            weak, [](CVXNewFriendsTableViewController& self) { self.p_reloadTabelView(); });
    };
    // Subscribing comes before the first load, so a change that arrives in between still leads to
    // a reload.
    events_.subscribe(CVXEvent::DescriptorUpdated, reload);
    events_.subscribe(CVXEvent::FriendApplyChanged, reload);
    auto manager = CorvexManager::sharedInstance();
    friendApplyManager_ = manager ? manager->friendApplyManager() : nullptr;
    if (friendApplyManager_) {
        friendApplyManager_->deactivateUnreadCounter();
    }
    p_reloadTabelView();
}

void CVXNewFriendsTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

// The list and the table are renewed together, so row numbers and button tags keep matching
// arrayCellData_. Without a manager the list is empty. Later calls find progress_ null and only
// reload.
void CVXNewFriendsTableViewController::p_reloadTabelView() {
    arrayCellData_ = friendApplyManager_ ? friendApplyManager_->friendApplys()
                                         : std::vector<std::shared_ptr<CVXFriendApply>>{};
    tableView().reloadData();
    if (progress_) {
        progress_->removeFromSuperview();
        progress_ = nullptr;
    }
}

int CVXNewFriendsTableViewController::tableViewNumberOfRowsInSection(UITableView&, int) {
    return int(arrayCellData_.size());
}

std::shared_ptr<UITableViewCell> CVXNewFriendsTableViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<CVXNewFriendsListTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CVXNewFriendsListTableViewCell::kReuseIdentifier));
    if (!cell || ip.row < 0 || size_t(ip.row) >= arrayCellData_.size()) {
        return cell;
    }
    cell->setDelegate(
        std::static_pointer_cast<CVXNewFriendsTableViewController>(shared_from_this()));
    const auto& apply = arrayCellData_[size_t(ip.row)];
    cell->configureForObject(apply, ip);
    // Has to follow configureForObject, which enables the button of every request not yet agreed.
    // If a descriptor update reloads the table while an acceptance is running, this check keeps
    // that row's button off.
    if (std::find(accepting_.begin(), accepting_.end(), apply->identifier()) != accepting_.end()) {
        cell->acceptButton->setEnabled(false);
    }
    return cell;
}

void CVXNewFriendsTableViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                        const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.row >= 0 && size_t(ip.row) < arrayCellData_.size()) {
        // The any must hold exactly a shared_ptr to CVXFriendApply, the type prepareForSegue asks
        // for.
        performSegueWithIdentifier(kDetailSegue, std::any(arrayCellData_[size_t(ip.row)]));
    }
}

void CVXNewFriendsTableViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                       UIResponder*) {
    if (segue.identifier() != kDetailSegue) {
        return;
    }
    auto detail = std::dynamic_pointer_cast<CVXFriendDetailTableViewController>(
        segue.destinationViewController());
    // The pointer form of any_cast gives null for another type instead of throwing, so a segue
    // with a different sender leaves the detail screen unset.
    const auto* apply = std::any_cast<std::shared_ptr<CVXFriendApply>>(&segue.senderObject());
    if (detail && apply) {
        detail->setDetailItemType(CVXFriendDetailItemTypeApply);
        detail->setDetailItem(*apply);
    }
}

void CVXNewFriendsTableViewController::newFriendTableViewCell(CVXNewFriendsListTableViewCell& cell,
                                                              long index) {
    if (index < 0 || size_t(index) >= arrayCellData_.size()) {
        return;
    }
    // A copy of the pointer, not a reference: a reload may replace arrayCellData_ while the server
    // call is still running.
    auto apply = arrayCellData_[size_t(index)];
    if (apply->isAgreed() ||
        std::find(accepting_.begin(), accepting_.end(), apply->identifier()) != accepting_.end()) {
        return;
    }
    // Noted before the work is queued, so a second tap on the same request stops at the check
    // above. p_accepted takes the entry out again.
    accepting_.push_back(apply->identifier());
    cell.acceptButton->setEnabled(false);
    std::weak_ptr<CVXNewFriendsTableViewController> weak =
        std::static_pointer_cast<CVXNewFriendsTableViewController>(shared_from_this());
    // The acceptance waits for the server: never on the main queue.
    platform::dispatch::globalQueue()->async([weak, apply] {
        // Blocks until the answer is there. The background part uses only apply and the managers,
        // so the acceptance goes through even if the screen has closed meanwhile.
        CVXStatusInfo status = apply->agreeApply();
        if (!status.isError()) {
            // The cabin grant between the two, now that they are friends.
            auto manager = CorvexManager::sharedInstance();
            auto identity = manager && manager->authorizationManager()
                                ? manager->authorizationManager()->currentIdentifier()
                                : nullptr;
            auto users = manager ? manager->userManager() : nullptr;
            if (identity && users) {
                users->userForIdentifier(identity->peer)->getPermissionSetting(apply->target());
            }
        }
        // The controller is locked only here, on the main queue, where its list and views may be
        // touched. If it has gone, the status is dropped.
        platform::dispatch::mainQueue()->async([weak, apply, status] {
            if (auto self = weak.lock()) {
                self->p_accepted(apply, status);
            }
        });
    });
}

void CVXNewFriendsTableViewController::p_accepted(const std::shared_ptr<CVXFriendApply>& apply,
                                                  const CVXStatusInfo& status) {
    // Must come before the reload below, or the cell would find the identifier still listed and
    // keep its button off.
    accepting_.erase(std::remove(accepting_.begin(), accepting_.end(), apply->identifier()),
                     accepting_.end());
    if (status.isError()) {
        c_showAlertWithMessage(
            *this, status.errorInfo().empty() ? "操作失败，请稍后再试" : status.errorInfo());
        // Configures the rows afresh, which enables the button of the request that failed so it
        // can be tried again.
        tableView().reloadData();
    }
    // On success the row changes when the new friend is announced.
}

void CVXNewFriendsTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
