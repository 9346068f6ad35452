// The page of one public service account: the header (avatar, name,
// "官方号", description), two switches for its conversation (pinned to the
// top, new messages announced) stored at each change, and the button that
// opens the chat with the account. Main queue only.
#pragma once

#include <memory>

#include "modules/publics/CVXPublic.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/widgets/CVXGroupDescriptView.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXViewController.h"

class CVXPublicDetailTableViewController : public CVXTableViewController, public CVXObjectTaking {
public:
    enum Tag : int64_t { kTopSwitchTag = 200, kNewSwitchTag = 201 };

    CVXPublicDetailTableViewController();

    void setPublic(std::shared_ptr<CVXPublic> account) { public_ = std::move(account); }
    const std::shared_ptr<CVXPublic>& publicAccount() const { return public_; }
    // Openers that hold the account only as an object (the chat's info button).
    void takeObject(std::shared_ptr<CVXObject> object) override;
    const std::shared_ptr<CVXGroupDescriptView>& groupDescriptView() const {
        return groupDescriptView_;
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void backAction();
    void sendMessageButtonAction();
    void swithButtonAction(UISwitch& sender);

    int numberOfSectionsInTableView(UITableView&) override { return 3; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    double tableViewHeightForHeaderInSection(UITableView&, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&,
                                          const platform::uikit::IndexPath&) override {}

    // The outlets, as the scene makes them.
    std::shared_ptr<UIButton> sendmessageButton;
    std::shared_ptr<UISwitch> messageTopSwitch;
    std::shared_ptr<UISwitch> messageNewSwitch;

private:
    void p_initView();
    void p_initViewData();
    void p_groupDescriptView();
    void p_sychronizedPublicInfo();

    std::shared_ptr<CVXPublic> public_;
    std::shared_ptr<CVXGroupDescriptView> groupDescriptView_;
};
