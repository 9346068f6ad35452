// The passenger's settings for one friend: announce his messages, pin the
// conversation, black list, whether he may see the cabin number, and ending
// the friendship. Switch changes are stored at once; the removal waits for
// the server off the main queue and stays on a failure, showing its text.
// Without a friend nothing can be changed. Main queue only.
#pragma once

#include <memory>

#include "core/CVXStatusInfo.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXViewController.h"

class CVXFriend;

class CVXFriendSettingTableViewController : public CVXTableViewController, public CVXObjectTaking {
public:
    enum Tag : int64_t { kBlackListTag = 202, kTopTag = 203, kNewTag = 204 };

    CVXFriendSettingTableViewController();

    void setFriend(std::shared_ptr<CVXFriend> f) { friend_ = std::move(f); }
    const std::shared_ptr<CVXFriend>& friendObject() const { return friend_; }
    // Openers that hold a friend only as an object (the chat's settings button).
    void takeObject(std::shared_ptr<CVXObject> object) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void switchButtonAction(UISwitch& sender);
    void switchPermissionButtonAction(UISwitch& sender);
    void deleteButtonAction();
    void backAction();

    int numberOfSectionsInTableView(UITableView&) override { return 4; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    double tableViewHeightForHeaderInSection(UITableView&, int section) override {
        return section == 0 ? 0 : 10;
    }
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int) override;
    // The removal button's row stands alone, with no line under it.
    void tableViewWillDisplayCell(UITableView&, UITableViewCell& cell,
                                  const NSIndexPath& indexPath) override;

    std::shared_ptr<UISwitch> messageNewSwitch;
    std::shared_ptr<UISwitch> messageTopSwitch;
    std::shared_ptr<UISwitch> blackListSwitch;
    std::shared_ptr<UISwitch> canCabinLookedSwitch;
    std::shared_ptr<UIButton> deleteButton;

private:
    void p_showStoredValues();
    void p_removed(const CVXStatusInfo& status);

    std::shared_ptr<CVXFriend> friend_;
    bool removing_ = false;
};
