// All passengers: every passenger of the ship but me, three tiles a row in
// sections by the first letter of the name ("A" to "Z", then "#"), in the
// order the ship listed them; an index bar on the window's right edge jumps
// to a section, a pop-up search finds passengers by nickname, pinyin or real
// name; a tile or a result opens the passenger's profile. The list is asked
// for once, with a progress overlay that goes whatever the answer. Main
// queue only; the search reads the installed list on its own queue.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/users/CVXUserManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKitNames.h"
#include "platform/uikit/URLImageView.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXEdgeListView.h"
#include "ui/widgets/CVXPopSearchView.h"

using CVXUserSearchResultItemPtr = std::shared_ptr<CVXUserSearchResultItem>;

// The passengers by section: "A" to "Z" then "#", only sections with
// passengers, each in the order given.
class CVXCruiseUserSections {
public:
    static constexpr size_t kNotFound = size_t(-1);
    // Files each passenger under the first letter of `userName`.
    void add(const CVXUserSearchResultItemPtr& item);
    // Leaves out the empty sections; call once, after the last add.
    void finish();
    size_t sectionCount() const { return titles_.size(); }
    const std::string& titleAt(size_t section) const { return titles_[section]; }
    const std::vector<CVXUserSearchResultItemPtr>& itemsAt(size_t section) const {
        return sections_[section];
    }
    size_t sectionIndexForTitle(const std::string& title) const;

private:
    std::array<std::vector<CVXUserSearchResultItemPtr>, 27> buckets_;
    std::vector<std::string> titles_;
    std::vector<std::vector<CVXUserSearchResultItemPtr>> sections_;
};

// A list of passengers as a keyword finds them: in the nickname, the pinyin
// name or the real name, in any case; an empty keyword or name matches
// nothing. The names are folded once, when the search is made, into one text,
// so a keystroke's search reads that text through and allocates nothing per
// passenger. Immutable once made: shareable across queues.
class CVXCruiseUserSearch {
public:
    using Passengers = std::vector<CVXUserSearchResultItemPtr>;
    explicit CVXCruiseUserSearch(std::shared_ptr<const Passengers> passengers);
    const std::shared_ptr<const Passengers>& passengers() const { return passengers_; }
    // The places in the list of the passengers found, in list order.
    std::vector<size_t> find(const std::string& keyword) const;

private:
    std::shared_ptr<const Passengers> passengers_;
    // Every passenger's three names folded, one after another; where each
    // name starts (three a passenger, then the text's end).
    std::string folded_;
    std::vector<size_t> starts_;
};

class CVXCruiseUserTableViewCell;

class CVXCruiseUserTableViewCellDelegate {
public:
    virtual ~CVXCruiseUserTableViewCellDelegate() = default;
    virtual void userCellDidSelectedItem(CVXCruiseUserTableViewCell& cell,
                                         const CVXUserSearchResultItemPtr& item) = 0;
};

class CVXCruiseUserTableViewCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cruise.user.cell";
    static double cellHeight() { return 140; }

    CVXCruiseUserTableViewCell(platform::uikit::TableViewCellStyle style, std::string reuseId);
    void setDelegate(std::weak_ptr<CVXCruiseUserTableViewCellDelegate> d) {
        delegate_ = std::move(d);
    }
    // One to three passengers; the buttons past them hide.
    void configureForSearchResultItems(std::vector<CVXUserSearchResultItemPtr> items);
    void prepareForReuse() override;

    const std::vector<CVXUserSearchResultItemPtr>& searchResultItems() const { return items_; }
    UIButton& button(size_t i) const { return *buttons_[i]; }
    UILabel& nameLabel(size_t i) const { return *labels_[i]; }
    platform::uikit::URLImageView& imageView(size_t i) const { return *images_[i]; }
    void p_handleUserButtonClicked(UIButton& button);

private:
    std::array<std::shared_ptr<UIButton>, 3> buttons_;
    std::array<std::shared_ptr<platform::uikit::URLImageView>, 3> images_;
    std::array<std::shared_ptr<UILabel>, 3> labels_;
    std::vector<CVXUserSearchResultItemPtr> items_;
    std::weak_ptr<CVXCruiseUserTableViewCellDelegate> delegate_;
};

class CVXCruiseAllUserTableViewController : public CVXTableViewController,
                                            public CVXCruiseUserTableViewCellDelegate,
                                            public CVXEdgeListViewDelegate,
                                            public CVXPopSearchViewDelegate,
                                            public CVXPopSearchViewDataSource {
public:
    static constexpr const char* kUserDetailSegue = "CruiseAllUserSegueToUserDetail";
    static constexpr double kHeaderHeight = 20;

    ~CVXCruiseAllUserTableViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void backAction();
    void searchFriendsButtonAction();

    // Where the passengers come from: the users module unless set (before
    // the view loads); `iterator` and `finish` may run on any queue.
    using UsersSource =
        std::function<void(CVXUserManager::IteratorBlock iterator, std::function<void()> finish)>;
    void setUsersSource(UsersSource source) { usersSource_ = std::move(source); }

    // Null until the list arrived.
    std::shared_ptr<const CVXCruiseUserSections> resultItemArray() const;
    std::shared_ptr<const std::vector<CVXUserSearchResultItemPtr>> allObjectsArray() const;
    const std::shared_ptr<CVXEdgeListView>& edgeListView() const { return edgeListview_; }
    const std::shared_ptr<CVXPopSearchView>& popSearchView() const { return popSearchView_; }
    const CVXProgressPtr& progressOverlay() const { return progress_; }

    int numberOfSectionsInTableView(UITableView&) override;
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView&, const platform::uikit::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(UITableView&,
                                            const platform::uikit::IndexPath&) override;
    double tableViewHeightForHeaderInSection(UITableView&, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;

    void userCellDidSelectedItem(CVXCruiseUserTableViewCell& cell,
                                 const CVXUserSearchResultItemPtr& item) override;
    void edgeListView(CVXEdgeListView& view, const std::string& title, int32_t index) override;
    void popSearchViewDidSelectItem(CVXPopSearchView& view, const CVXPopSearchViewItemPtr& item,
                                    size_t section) override;
    long numberOfSectionsInPopSearchView() override { return 1; }
    std::string popSearchViewTitleForSection(long) override { return "default"; }
    std::vector<CVXPopSearchViewItemPtr> popSearchViewFilterWithKeyword(const std::string& keyword,
                                                                        long section) override;

private:
    void p_setupEdgeListView();
    void p_setupPopSearchView();
    void p_prepareAllItems();
    void p_openProfile(const CVXUserSearchResultItemPtr& item);

    UsersSource usersSource_;
    mutable std::mutex listMutex_;
    std::shared_ptr<const CVXCruiseUserSections> resultItemArray_;
    std::shared_ptr<const std::vector<CVXUserSearchResultItemPtr>> allObjectsArray_;
    // The search over the installed list and the result rows made for it,
    // each kept once made; installed with the list.
    struct SearchRows;
    std::shared_ptr<SearchRows> searchRows_;
    std::shared_ptr<CVXEdgeListView> edgeListview_;
    std::shared_ptr<CVXPopSearchView> popSearchView_;
    CVXProgressPtr progress_;
    bool asked_ = false;
    platform::foundation::ObserverSet observers_;
};
