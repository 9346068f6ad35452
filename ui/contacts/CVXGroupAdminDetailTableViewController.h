// A group's page as its owner sees it: the member grid with the add and
// delete cells (delete mode survives the grid's rebuilds), the logo, name
// and summary (the last two edited in the text editor), the QR code, the
// new-message and openness switches, and the button that dissolves the
// group. Every change goes to the group and comes back through its events;
// the page changes none of its fields on success. The member list is read
// off the main queue. Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXGroupPages.h"
#include "ui/contacts/CVXGroupSettingViewController.h"
#include "ui/contacts/widgets/CVXUserListView.h"
#include "ui/photos/CVXCustomImagePickerController.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXCustomActionSheet.h"

class CVXGroupAdminDetailTableViewController : public CVXTableViewController,
                                               public CVXGroupTaking,
                                               public CVXUserListViewDelegate,
                                               public CVXGroupSettingViewControllerDelegate,
                                               public CVXCustomActionSheetDelegate,
                                               public CVXCustomImagePickerControllerDelegate {
public:
    static constexpr const char* kSettingSegue = "AdminDetailSegueToGroupSetting";
    static constexpr const char* kInviteSegue = "AdminDetailSegueToGroupMemberSelected";
    enum Tag : int64_t {
        kNameCaptionTag = 2,
        kSummaryCaptionTag = 3,
        kNameFieldTag = 20,
        kSummaryFieldTag = 30,
        kNotifySwitchTag = 501,
        kOpennessSwitchTag = 502,
    };
    // The longest name the service takes, in UTF-16 units.
    static constexpr size_t kNameLimit = 20;

    CVXGroupAdminDetailTableViewController();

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
    void viewControllerDidEditWithText(CVXGroupSettingViewController& editor,
                                       const std::optional<std::string>& text) override;
    void customActionSheet(CVXCustomActionSheet& sheet, long index) override;
    void customImagePickerControllerDidFinishPickingMediaWithImage(
        CVXCustomImagePickerController&,
        const std::shared_ptr<platform::graphics::Image>& image) override;

    // The logo as it goes to the server: upright, 200 points wide at the
    // screen's scale (never enlarged).
    static std::shared_ptr<platform::graphics::Image> logoFromPicked(
        const std::shared_ptr<platform::graphics::Image>& image);

    // A member list read (off the main queue) arrives: a new grid in the
    // remembered delete mode, the title's count, the grid's section reloaded.
    void showMembers(const CVXUserListMembers& members);

    const std::shared_ptr<CVXUserListView>& userListView() const { return userListView_; }
    bool userListViewIsEdit() const { return userListViewIsEdit_; }
    const std::shared_ptr<CVXCustomActionSheet>& customActionSheet() const { return actionSheet_; }

    // The outlets, as the scene makes them.
    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UITextField> titltTextField;
    std::shared_ptr<UITextField> descriptTextField;
    std::shared_ptr<UISwitch> messageNewSwitch;
    std::shared_ptr<UISwitch> opennessSwitch;
    std::shared_ptr<UIButton> dissolutionGroupButton;

private:
    void p_subscribleEvents();
    void p_groupUpdated();
    void p_initViewData();
    void p_buildGrid(const std::optional<CVXUserListMembers>& members);
    void p_readMembers();
    void p_setTitle();
    std::weak_ptr<UIViewController> p_weak();

    std::shared_ptr<CVXGroup> group_;
    std::shared_ptr<CVXUserListView> userListView_;
    bool userListViewIsEdit_ = false;
    std::shared_ptr<CVXCustomActionSheet> actionSheet_;
    CVXPageEvents events_;
};
