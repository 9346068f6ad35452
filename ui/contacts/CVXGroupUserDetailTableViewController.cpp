/*
 * Shows a group in a table whose first two sections have no rows and carry the group's description
 * and the member grid as their header views; the base class answers for the rows of the later
 * sections. viewDidLoad builds both views from what is already loaded, then p_readMembers replaces
 * the grid when the read answers. The subscribed events run the same refresh methods. The table
 * callbacks read the height and the view from the two stored fields, so a field has to be
 * refreshed before its section is reloaded.
 */
#include "ui/contacts/CVXGroupUserDetailTableViewController.h"

#include "core/CVXEvents.h"
#include "modules/groups/CVXGroup.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Log.h"
#include "platform/uikit/Storyboard.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXScreenHelpers.h"

using platform::uikit::IndexPath;

CVXGroupUserDetailTableViewController::CVXGroupUserDetailTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Grouped) {}

// The group has to be set before the view loads: setGroup only stores it, while the subscription,
// the header, the grid and the switch all read it here.
void CVXGroupUserDetailTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    CVXSetUpContactTable(tableView());
    p_subscribleEvents();
    if (loginOutGroupButton) {
        // Half the height as radius makes the ends round, and masking to the bounds cuts the
        // background image to that shape.
        loginOutGroupButton->layer().setCornerRadius(loginOutGroupButton->frame().size.height / 2);
        loginOutGroupButton->layer().setMasksToBounds(true);
        if (auto image = UIImage::named("frienddetail_button1")) {
            // The caps of 22 points keep the image's left and top edges unstretched when it grows
            // to the button's size.
            loginOutGroupButton->setBackgroundImage(image->stretchableWithLeftCapWidth(22, 22),
                                                    platform::uikit::ControlStateNormal);
        }
    }
    const double width = UIScreen::mainScreen().bounds().size.width;
    descriptView_ = CVXGroupDescriptView::create({0, 0, width, 75});
    descriptView_->setBackgroundColor(UIColor::clearColor());
    descriptView_->setStatus(kCVXDescriptStatusGroup);
    descriptView_->initViewData(group_);
    // Gives section 1 a grid with a height at once, from the members loaded so far. It has to come
    // before p_setTitle, which counts the members in the grid.
    p_buildGrid(CVXLoadedGridMembers(group_));
    if (messageNewSwitch && group_) {
        auto setting = group_->notifySettingInfo();
        // A group without a setting record shows the switch as off.
        messageNewSwitch->setOn(setting && setting->property("enableMessageNotify").toBool(),
                                false);
    }
    p_setTitle();
    p_refillHeader();
    p_readMembers();
}

void CVXGroupUserDetailTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

void CVXGroupUserDetailTableViewController::p_subscribleEvents() {
    // The first and third handlers only refresh the title and the description; the middle one
    // reads the members again and so replaces the grid.
    CVXSubscribeGroupPage<CVXGroupUserDetailTableViewController>(
        events_, *this, group_,
        {&CVXGroupUserDetailTableViewController::p_groupUpdated,
         &CVXGroupUserDetailTableViewController::p_readMembers,
         &CVXGroupUserDetailTableViewController::p_groupUpdated});
}

// The description is refilled before the reload, because the reload asks
// tableViewHeightForHeaderInSection, which takes the height from that view.
void CVXGroupUserDetailTableViewController::p_groupUpdated() {
    p_setTitle();
    p_refillHeader();
    tableView().reloadSections({0}, platform::uikit::TableViewRowAnimation::None);
}

void CVXGroupUserDetailTableViewController::p_readMembers() {
    // The read may answer after the page has closed; the weak pointer lets the page go and the
    // late answer is dropped.
    std::weak_ptr<CVXGroupUserDetailTableViewController> weak =
        std::static_pointer_cast<CVXGroupUserDetailTableViewController>(shared_from_this());
    CVXReadGridMembers(group_, [weak](std::optional<CVXUserListMembers> members) {
        // An answer without members leaves the grid as it stands.
        if (auto self = weak.lock(); self && members) {
            self->p_buildGrid(members);
            // Set after the new grid is in place, so that the title counts the new members.
            self->p_setTitle();
            self->tableView().reloadSections({1}, platform::uikit::TableViewRowAnimation::None);
        }
    });
}

// Makes a new grid view for each list and does not refill the old one. The table takes up the new
// view when section 1 is reloaded, which is left to the caller. It uses shared_from_this, so it
// cannot run in the constructor.
void CVXGroupUserDetailTableViewController::p_buildGrid(
    const std::optional<CVXUserListMembers>& members) {
    userListView_ = CVXUserListView::create();
    userListView_->setState(1);
    userListView_->setDelegate(
        std::static_pointer_cast<CVXGroupUserDetailTableViewController>(shared_from_this()));
    userListView_->p_iniViewFromArray(members);
    userListView_->setBackgroundColor(UIColor::whiteColor());
    // Comes after the filling, so that heights() answers for the members just given.
    userListView_->setFrame(
        {0, 0, UIScreen::mainScreen().bounds().size.width, userListView_->heights()});
}

void CVXGroupUserDetailTableViewController::p_setTitle() {
    CVXShowGroupTitle(*this, group_,
                      int64_t(userListView_ ? userListView_->arrayData().size() : 0));
}

void CVXGroupUserDetailTableViewController::p_refillHeader() {
    // The events are subscribed before this view is made, so a refresh has to cope with its
    // absence.
    if (!descriptView_) {
        return;
    }
    descriptView_->initViewData(group_);
    // The 10 extra points are the same as in tableViewHeightForHeaderInSection and must change
    // with them: a content height of 75 gives 85 in both places.
    descriptView_->setFrame(
        {0, 0, UIScreen::mainScreen().bounds().size.width, descriptView_->heights() + 10});
}

int CVXGroupUserDetailTableViewController::tableViewNumberOfRowsInSection(UITableView& table,
                                                                          int section) {
    // These two sections exist for their header views alone, whatever the base class would answer.
    if (section < 2) {
        return 0;
    }
    return CVXTableViewController::tableViewNumberOfRowsInSection(table, section);
}

double CVXGroupUserDetailTableViewController::tableViewHeightForHeaderInSection(UITableView&,
                                                                                int section) {
    if (section == 0) {
        return descriptView_ ? descriptView_->heights() + 10 : 10;
    }
    if (section == 1) {
        // Leaves a gap of 5 points under the grid; before there is a grid the gap alone remains.
        return userListView_ ? userListView_->heights() + 5 : 5;
    }
    return 10;
}

std::shared_ptr<UIView> CVXGroupUserDetailTableViewController::tableViewViewForHeaderInSection(
    UITableView&, int section) {
    if (section == 0) {
        return descriptView_;
    }
    if (section == 1) {
        return userListView_;
    }
    auto clear = UIView::create();
    clear->setBackgroundColor(UIColor::clearColor());
    return clear;
}

void CVXGroupUserDetailTableViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                             const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    // Only the first row of section 2 opens the QR code; other rows just lose their highlight.
    if (ip.section == 2 && ip.row == 0 && group_) {
        CVXOpenGroupQRCode(*this, group_->target());
    }
}

void CVXGroupUserDetailTableViewController::swithButtonAction(UISwitch& sender) {
    if (!group_) {
        return;
    }
    const bool on = sender.isOn();
    // Writes the same property that viewDidLoad reads for the switch's first position. The value
    // is copied into the block, so the block does not depend on the switch.
    group_->configNotifySettingUsingBlock([on](const std::shared_ptr<CVXExpandoObject>& r) {
        r->setProperty("enableMessageNotify", CVXValue(on));
    });
}

// Leaves the group, despite its name.
void CVXGroupUserDetailTableViewController::createButtonAction() {
    if (!group_) {
        return;
    }
    auto overlay = c_progressShowWindowWithMessage(
        platform::foundation::localizedString("STR_OPERATE_WAITING"));
    std::weak_ptr<UIViewController> weak =
        std::static_pointer_cast<UIViewController>(shared_from_this());
    // The overlay is held strongly and the page weakly: the overlay is taken down even if the page
    // has closed in the meantime. The work moves to the main queue because it touches views. A
    // success only removes the overlay; the page is not popped here.
    group_->exitWithReason("", [weak, overlay](const CVXStatusInfo& status) {
        platform::dispatch::mainQueue()->async([weak, overlay, status] {
            if (overlay) {
                overlay->removeFromSuperview();
            }
            CVXAlertIfFailed(weak, status);
        });
    });
}

void CVXGroupUserDetailTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

// A tap on a member opens his profile. Mind the case: UserListView and userListView are two
// different delegate methods, and userListView without arguments is the accessor of the grid.
void CVXGroupUserDetailTableViewController::UserListView(CVXUserListView&, int64_t,
                                                         const std::string& identifier) {
    CVXOpenMemberProfile(*this, identifier);
}

void CVXGroupUserDetailTableViewController::userListView(CVXUserListView&,
                                                         const std::shared_ptr<CVXGroupMember>&,
                                                         int64_t selectedBadgeIndex) {
    platform::log::info(platform::log::App,
                        "selectedBadgeIndex:" + std::to_string(selectedBadgeIndex));
}

void CVXGroupUserDetailTableViewController::UserListViewAddDelete(CVXUserListView&,
                                                                  int64_t selectedIndex) {
    // Other indexes than the add cell's are ignored.
    if (selectedIndex == CVXUserListView::kAddTag) {
        performSegueWithIdentifier(kInviteSegue, nullptr);
    }
}

void CVXGroupUserDetailTableViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                            UIResponder*) {
    // Hands the group on before the invitation screen appears; other segues pass without a change.
    if (segue.identifier() == kInviteSegue && segue.destinationViewController()) {
        CVXGiveGroup(*segue.destinationViewController(), group_);
    }
}
