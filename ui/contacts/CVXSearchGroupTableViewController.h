// The ship's public groups, three to a row, loaded 25 at a time as the
// passenger scrolls to the last row; a tapped group opens on the page of the
// passenger's role (owner, member, or the page that asks to join). One page
// request runs at a time; a failed page is asked again at the next scroll.
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "modules/groups/CVXGroupManager.h"
#include "ui/contacts/CVXFriendListTableViewCell.h"
#include "ui/shell/CVXViewController.h"

class CVXSearchGroupTableViewController : public CVXTableViewController,
                                          public CVXFriendListTableViewCellDelegate {
public:
    static constexpr const char* kOwnerSegue = "SearchGroupSegueToAdminGroupDetail";
    static constexpr const char* kMemberSegue = "SearchGroupSegueToUserGroupDetail";
    static constexpr const char* kVisitorSegue = "SearchGroupSegueToGroupDetail";
    using Items = std::vector<std::shared_ptr<CVXGroupSearchResultItem>>;
    // Asks for `count` groups from position `start`; the callback may come on
    // any queue.
    using Search =
        std::function<void(uint64_t start, uint64_t count, CVXGroupManager::SearchCallback)>;

    CVXSearchGroupTableViewController();

    // Where the pages come from: the group module unless set (before the
    // view loads).
    void setSearch(Search search) { search_ = std::move(search); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;
    void backAction();

    int numberOfSectionsInTableView(UITableView&) override { return loadedOnce_ ? 1 : 0; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView&, const platform::uikit::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(UITableView&,
                                            const platform::uikit::IndexPath&) override;
    double tableViewHeightForHeaderInSection(UITableView&, int) override { return 0; }
    void tableViewWillDisplayCell(UITableView&, UITableViewCell&,
                                  const platform::uikit::IndexPath&) override;
    void friendListTableViewCell(CVXFriendListTableViewCell& cell,
                                 const platform::uikit::IndexPath& indexPath, int index) override;

    const Items& groups() const { return groups_; }
    uint64_t indexPage() const { return indexPage_; }
    bool lastPage() const { return lastPage_; }
    bool isLoading() const { return loading_; }

private:
    void p_groupSearchResult();

    std::shared_ptr<CVXGroupManager> groupManager_;
    Search search_;
    Items groups_;
    bool loadedOnce_ = false;
    uint64_t indexPage_ = 0;
    uint64_t pageCount_ = 25;
    bool lastPage_ = false;
    bool loading_ = false;
};
