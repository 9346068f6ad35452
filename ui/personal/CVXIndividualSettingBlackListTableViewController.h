// The black list: the users whose messages are dropped both ways, each row
// with avatar and name; a swipe's "解除" takes the user off the list. The
// list is read once per visit. Main queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modules/users/CVXUser.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXViewController.h"

// One row of the list, built wholly in code. Its views are created in the constructor, so
// configureForObject can use them without null checks.
class CVXIndividualSettingBlackListTableViewCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXIndividualSettingBlackListTableViewCell";
    // Serves both the cell's own layout and the table's row height, so the two cannot drift apart.
    // The avatar's offset is a fixed number and would need changing along with it.
    static constexpr double kHeight = 60;

    CVXIndividualSettingBlackListTableViewCell(
        platform::uikit::TableViewCellStyle style = platform::uikit::TableViewCellStyle::Default,
        const std::string& identifier = kReuseIdentifier);
    // Must be called after each dequeue, as the cell may still carry another user's data.
    void configureForObject(const std::shared_ptr<CVXUser>& user);

    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UIView> lineView;
};

// Table screen that acts as its own data source, answering from blacklist_ alone.
class CVXIndividualSettingBlackListTableViewController : public CVXTableViewController {
public:
    static constexpr const char* kScene = "IndividualSettingBlackListTableViewController";

    CVXIndividualSettingBlackListTableViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(UITableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& table, const platform::uikit::IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(UITableView&,
                                            const platform::uikit::IndexPath&) override {
        return CVXIndividualSettingBlackListTableViewCell::kHeight;
    }
    // Every row may be swiped; the deletion itself is handled in tableViewCommitEditingStyle.
    bool tableViewCanEditRowAtIndexPath(UITableView&, const platform::uikit::IndexPath&) override {
        return true;
    }
    // Replaces the standard delete title, since the action unblocks a user and deletes nobody.
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
        UITableView&, const platform::uikit::IndexPath&) override {
        return "解除";
    }
    void tableViewCommitEditingStyle(UITableView& table,
                                     platform::uikit::TableViewCellEditingStyle style,
                                     const platform::uikit::IndexPath& path) override;
    void backButtonAction();

    const std::vector<std::shared_ptr<CVXUser>>& blacklist() const { return blacklist_; }

private:
    // This screen's own copy, in row order. Any change to it must go with the matching table
    // update.
    std::vector<std::shared_ptr<CVXUser>> blacklist_;
};
