/*
 * Shows public groups as tiles, three to a table row, and loads them page by page.
 * p_groupSearchResult asks search_ for a page, and the answer is taken to the main queue, appended
 * to groups_ and shown; displaying the last row then asks for the next page, until a short one
 * ends the list. Row count, cells, the last-row test and taps share the same three-per-row
 * arithmetic and have to change together. A tapped tile is looked up in the group manager, which
 * decides the segue, and prepareForSegue passes the group on.
 */
#include "ui/contacts/CVXSearchGroupTableViewController.h"

#include "core/CorvexManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenHelpers.h"

using platform::uikit::IndexPath;

CVXSearchGroupTableViewController::CVXSearchGroupTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Plain) {}

void CVXSearchGroupTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    CVXSetUpContactTable(tableView());
    tableView().setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    navigationItem().setTitle("公共群");
    if (auto manager = CorvexManager::sharedInstance()) {
        groupManager_ = manager->groupManager();
    }
    // A source given through setSearch is kept. The default holds the manager weakly and answers
    // with a failure once it is gone; without any answer loading_ would stay set and the overlay
    // would stay up.
    if (!search_) {
        std::weak_ptr<CVXGroupManager> groups = groupManager_;
        search_ = [groups](uint64_t start, uint64_t count, CVXGroupManager::SearchCallback done) {
            if (auto g = groups.lock()) {
                g->searchGroupWithKeyword("", start, count, std::move(done));
            } else {
                done(CVXStatusInfo::failedWithInfo("操作失败，请稍后再试"), std::nullopt);
            }
        };
    }
    // Counts groups, not pages: successful requests start at 0, 25, 50. It has to be set before
    // the first request reads it.
    indexPage_ = 0;
    pageCount_ = 25;
    p_groupSearchResult();
}

void CVXSearchGroupTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

void CVXSearchGroupTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXSearchGroupTableViewController::p_groupSearchResult() {
    // One page at a time: a last row shown again while a page loads would
    // otherwise append that page twice and skip the next.
    if (loading_ || lastPage_ || !search_) {
        return;
    }
    loading_ = true;
    auto overlay = c_progressShowView(*view(), false);
    std::weak_ptr<CVXSearchGroupTableViewController> weak =
        std::static_pointer_cast<CVXSearchGroupTableViewController>(shared_from_this());
    const uint64_t start = indexPage_;
    search_(start, pageCount_,
            [weak, overlay, start](const CVXStatusInfo& status, const std::optional<Items>& items) {
                // The block copies status and items, since the references may no longer be valid
                // when the main queue runs it. The overlay is removed before the screen is
                // checked, so it goes even if the screen is gone.
                platform::dispatch::mainQueue()->async([weak, overlay, start, status, items] {
                    if (overlay) {
                        overlay->removeFromSuperview();
                    }
                    auto self = weak.lock();
                    if (!self) {
                        return;
                    }
                    // Cleared before the error test, so a failed page can be requested again;
                    // indexPage_ has not moved then, and the next request has the same start.
                    self->loading_ = false;
                    if (status.isError()) {
                        c_showAlertWithMessage(*self, status.errorInfo());
                        return;
                    }
                    const Items page = items.value_or(Items{});
                    self->indexPage_ = start + self->pageCount_;
                    // Fewer than 25 groups end the list. With exactly 50 in total, the third
                    // request brings an empty page and ends it; a success without items counts as
                    // empty too.
                    self->lastPage_ = page.size() < self->pageCount_;
                    self->groups_.insert(self->groups_.end(), page.begin(), page.end());
                    self->loadedOnce_ = true;
                    self->tableView().reloadData();
                });
            });
}

int CVXSearchGroupTableViewController::tableViewNumberOfRowsInSection(UITableView&, int section) {
    // Rounds up: 25 groups give (25 + 2) / 3 = 9 rows, the last with one tile, and an empty list
    // gives none.
    return section == 0 ? int((groups_.size() + 2) / 3) : 0;
}

std::shared_ptr<UITableViewCell> CVXSearchGroupTableViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<CVXFriendListTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CVXFriendListTableViewCell::kReuseIdentifier));
    if (!cell) {
        cell = std::make_shared<CVXFriendListTableViewCell>(
            platform::uikit::TableViewCellStyle::Default,
            CVXFriendListTableViewCell::kReuseIdentifier);
    }
    cell->setSudokuType(kCVXTargetTypeGroup);
    cell->setDelegate(
        std::static_pointer_cast<CVXSearchGroupTableViewController>(shared_from_this()));
    const size_t first = size_t(ip.row) * 3;
    Items row;
    for (size_t i = first; i < first + 3 && i < groups_.size(); ++i) {
        row.push_back(groups_[i]);
    }
    cell->configureForGroups(row, ip);
    return cell;
}

double CVXSearchGroupTableViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                           const IndexPath&) {
    return CVXFriendListTableViewCell::kTileRowHeight;
}

void CVXSearchGroupTableViewController::tableViewWillDisplayCell(UITableView&, UITableViewCell&,
                                                                 const IndexPath& ip) {
    if (!lastPage_ && ip.section == 0 && ip.row == int((groups_.size() + 2) / 3) - 1) {
        p_groupSearchResult();
    }
}

void CVXSearchGroupTableViewController::friendListTableViewCell(CVXFriendListTableViewCell&,
                                                                const IndexPath& indexPath,
                                                                int index) {
    const size_t position = size_t(indexPath.row) * 3 + size_t(index);
    // The index needs its own test: index 3 in row 0 would give position 3, which is the first
    // tile of row 1. With 25 groups, row 8 and index 1 give 25, an empty place, and the tap is
    // ignored.
    if (index < 0 || index > 2 || position >= groups_.size() || !groupManager_) {
        return;
    }
    auto group = groupManager_->groupForIdentifier(groups_[position]->groupIdentifier());
    if (!group) {
        return;
    }
    // Ownership is tested first, so an owner who also counts as joined gets the owner's page.
    const char* segue =
        group->isOwner() ? kOwnerSegue : (group->isJoined() ? kMemberSegue : kVisitorSegue);
    performSegueWithIdentifier(segue, std::any(group));
}

void CVXSearchGroupTableViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                        UIResponder*) {
    // This form of any_cast gives null instead of throwing when the sender is something else, so
    // such a segue passes untouched. It matches the exact type, so the tap handler has to pack a
    // shared_ptr to CVXGroup.
    const auto* group = std::any_cast<std::shared_ptr<CVXGroup>>(&segue.senderObject());
    if (group && segue.destinationViewController()) {
        CVXGiveGroup(*segue.destinationViewController(), *group);
    }
}
