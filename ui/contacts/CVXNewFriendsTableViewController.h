// The friend requests the passenger received, in the friend-request module's
// order: avatar, name, reason and an accept button per row. While the list
// exists new requests are not counted as unread. Accepting waits for the
// server off the main queue; a failure shows the server's text. Main queue
// only.
#pragma once

#include <memory>
#include <vector>

#include "core/CVXStatusInfo.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/shell/CVXViewController.h"

class CVXFriendApply;
class CVXFriendApplyManager;
class CVXNewFriendsListTableViewCell;

class CVXNewFriendsListTableViewCellDelegate {
public:
    virtual ~CVXNewFriendsListTableViewCellDelegate() = default;
    virtual void newFriendTableViewCell(CVXNewFriendsListTableViewCell& cell, long index) = 0;
};

class CVXNewFriendsListTableViewCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXNewFriendsListTableViewCell";
    static constexpr double kRowHeight = 72;

    CVXNewFriendsListTableViewCell(platform::uikit::TableViewCellStyle style, std::string reuseId);

    void setDelegate(std::weak_ptr<CVXNewFriendsListTableViewCellDelegate> d) {
        delegate_ = std::move(d);
    }
    // A null request changes nothing.
    void configureForObject(const std::shared_ptr<CVXFriendApply>& apply,
                            const platform::uikit::IndexPath& indexPath);
    void acceptButtonTouchedAction();

    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UILabel> contentLabel;
    std::shared_ptr<UIButton> acceptButton;

private:
    std::weak_ptr<CVXNewFriendsListTableViewCellDelegate> delegate_;
};

class CVXNewFriendsTableViewController : public CVXTableViewController,
                                         public CVXNewFriendsListTableViewCellDelegate {
public:
    static constexpr const char* kDetailSegue = "NewFriendsListSegueToFriendDetail";

    CVXNewFriendsTableViewController();
    ~CVXNewFriendsTableViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;
    void backAction();

    const std::vector<std::shared_ptr<CVXFriendApply>>& arrayCellData() const {
        return arrayCellData_;
    }

    int numberOfSectionsInTableView(UITableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& table, const platform::uikit::IndexPath& ip) override;
    double tableViewHeightForRowAtIndexPath(UITableView&,
                                            const platform::uikit::IndexPath&) override {
        return CVXNewFriendsListTableViewCell::kRowHeight;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView& table,
                                          const platform::uikit::IndexPath& ip) override;

    void newFriendTableViewCell(CVXNewFriendsListTableViewCell& cell, long index) override;

private:
    void p_reloadTabelView();
    void p_accepted(const std::shared_ptr<CVXFriendApply>& apply, const CVXStatusInfo& status);

    std::shared_ptr<CVXFriendApplyManager> friendApplyManager_;
    std::vector<std::shared_ptr<CVXFriendApply>> arrayCellData_;
    CVXProgressPtr progress_;
    CVXEventSubscriptions events_;
    // Requesters whose acceptance is on its way: their buttons stay off.
    std::vector<std::string> accepting_;
};
