// The contacts screen: the friend-requests row with its unread badge, then
// the public accounts, the joined groups and the friends by initial, three
// tiles a row. The index bar on the window's right edge jumps to a section;
// the search panel finds entries by nickname, pinyin or real name. A tile
// opens the friend's profile, the group's chat or the account's page.
// Bursts of roster and name changes cause one rebuild a quarter second
// after the last, off the main queue; the new book is swapped in whole.
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXMergedTaskQueue.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/roster/CVXRosterManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/contacts/CVXContactsBook.h"
#include "ui/contacts/CVXFriendListTableViewCell.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXEdgeListView.h"
#include "ui/widgets/CVXPopSearchView.h"

class CVXFriendListViewController : public CVXTableViewController,
                                    public CVXFriendListTableViewCellDelegate,
                                    public CVXEdgeListViewDelegate,
                                    public CVXPopSearchViewDelegate,
                                    public CVXPopSearchViewDataSource {
public:
    static constexpr double kRebuildDelay = 0.25;

    CVXFriendListViewController();
    ~CVXFriendListViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Where the entries come from: the roster module unless set (before the
    // view loads). Called off the main queue.
    using RosterSource = std::function<CVXRosterManager::Items()>;
    void setRosterSource(RosterSource source) { rosterSource_ = std::move(source); }

    void searchFriendsButtonAction();
    void backAction();

    // What the table shows; replaced whole by each rebuild.
    std::shared_ptr<const CVXContacts> contactsArray() const;
    // Rebuilds swapped in so far.
    size_t rebuildCount() const { return rebuildCount_; }
    // Rebuild requests whose wait is armed so far (a burst of them gives one
    // rebuild).
    size_t rebuildRequestCount() const { return rebuildRequests_; }
    const std::shared_ptr<CVXEdgeListView>& edgeListView() const { return edgeListview_; }
    const std::shared_ptr<CVXPopSearchView>& popSearchView() const { return popSearchView_; }
    // The entry of a tile; null outside the book.
    std::shared_ptr<CVXRosterItem> itemAt(const platform::uikit::IndexPath& ip, int tile) const;

    int numberOfSectionsInTableView(UITableView&) override;
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView&, const platform::uikit::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(UITableView&,
                                            const platform::uikit::IndexPath&) override;
    double tableViewHeightForHeaderInSection(UITableView&, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const platform::uikit::IndexPath&) override;

    void friendListTableViewCell(CVXFriendListTableViewCell& cell,
                                 const platform::uikit::IndexPath& indexPath, int index) override;
    void edgeListView(CVXEdgeListView& view, const std::string& title, int32_t index) override;
    void popSearchViewDidSelectItem(CVXPopSearchView& view, const CVXPopSearchViewItemPtr& item,
                                    size_t section) override;
    long numberOfSectionsInPopSearchView() override { return 3; }
    std::string popSearchViewTitleForSection(long section) override;
    std::vector<CVXPopSearchViewItemPtr> popSearchViewFilterWithKeyword(const std::string& keyword,
                                                                        long section) override;

private:
    void p_setupEdgeListview();
    void p_subscribleEvents();
    void p_delayReloadTableViewData();
    void p_reloadBadge();
    void p_performSegueWithRosterItem(const std::shared_ptr<CVXRosterItem>& item);
    std::string p_sectionTitle(int section) const;
    void p_setContacts(std::shared_ptr<const CVXContacts> contacts);

    std::shared_ptr<CVXMergedTaskQueue> taskQueue_;
    std::shared_ptr<CVXRosterManager> rosterManager_;
    RosterSource rosterSource_;
    std::shared_ptr<CVXFriendApplyManager> friendApplyManager_;
    // Read by the search queue too: the pointer is guarded, the book itself
    // is never changed.
    mutable std::mutex contactsMutex_;
    std::shared_ptr<const CVXContacts> contactsArray_;
    std::shared_ptr<CVXEdgeListView> edgeListview_;
    std::shared_ptr<CVXPopSearchView> popSearchView_;
    std::vector<CVXEventToken> eventTokens_;
    platform::foundation::ObserverSet observers_;
    size_t rebuildCount_ = 0;
    size_t rebuildRequests_ = 0;
};
