// A group's page as an ordinary member sees it: the group's header, the
// member grid with its add cell, the group's QR code, the new-message
// switch, and the button that leaves the group. Three events keep it
// current; the member list is read off the main queue (the grid shows the
// members loaded so far until it comes). It leaves when the group is
// announced removed. Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXGroupPages.h"
#include "ui/contacts/widgets/CVXGroupDescriptView.h"
#include "ui/contacts/widgets/CVXUserListView.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXViewController.h"

class CVXGroupUserDetailTableViewController : public CVXTableViewController,
                                              public CVXGroupTaking,
                                              public CVXUserListViewDelegate {
public:
    static constexpr const char* kInviteSegue = "UserDetailSegueToGroupMemberSelected";

    CVXGroupUserDetailTableViewController();

    void setGroup(std::shared_ptr<CVXGroup> group) override { group_ = std::move(group); }
    std::shared_ptr<CVXGroup> group() const override { return group_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;
    void swithButtonAction(UISwitch& sender);
    void createButtonAction();
    void backAction();

    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    double tableViewHeightForHeaderInSection(UITableView&, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const platform::uikit::IndexPath&) override;

    void UserListView(CVXUserListView&, int64_t selectedIndex,
                      const std::string& selectedIdentifier) override;
    void userListView(CVXUserListView&, const std::shared_ptr<CVXGroupMember>& member,
                      int64_t selectedBadgeIndex) override;
    void UserListViewAddDelete(CVXUserListView&, int64_t selectedIndex) override;

    const std::shared_ptr<CVXUserListView>& userListView() const { return userListView_; }
    const std::shared_ptr<CVXGroupDescriptView>& descriptView() const { return descriptView_; }

    // The outlets, as the scene makes them.
    std::shared_ptr<UIButton> loginOutGroupButton;
    std::shared_ptr<UISwitch> messageNewSwitch;

private:
    void p_subscribleEvents();
    void p_groupUpdated();
    void p_buildGrid(const std::optional<CVXUserListMembers>& members);
    void p_readMembers();
    void p_setTitle();
    void p_refillHeader();

    std::shared_ptr<CVXGroup> group_;
    std::shared_ptr<CVXUserListView> userListView_;
    std::shared_ptr<CVXGroupDescriptView> descriptView_;
    CVXPageEvents events_;
};
