// Starts a group chat: the passenger ticks friends and confirms; a private
// group named after him and the first four ticked is created, every ticked
// friend invited, the screen closes and the group's chat opens on the
// selected tab. The create-group button (tag 30) leads to the full form
// instead. Presented inside a navigation controller of its own. Confirming
// does nothing while a creation or invitation runs; after a failed
// invitation, confirming again invites into the group already made. Main
// queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/contacts/CVXFriendPickerViewController.h"
#include "ui/shell/CVXScreenHelpers.h"

class CVXLaunchGroupTableViewController : public CVXFriendPickerViewController {
public:
    static constexpr const char* kCreateSegue = "LaunchGroupSegueToCreateGroup";
    static constexpr const char* kHideNotice = "note.hide.maskview.launchgroup.edgelist";
    static constexpr int64_t kCreateButtonTag = 30;
    // How many ticked friends name the group.
    static constexpr size_t kNamedFriends = 4;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void cancelAction() override;
    void confirmButtonAction() override;
    // Tag 30 leaves for the create form and clears the ticks; others nothing.
    void buttonAction(UIButton& sender);

    // The passenger's name, then "、" and each of the first four names, as
    // they stand (no pattern is applied to them).
    static std::string groupName(const std::string& own, const std::vector<std::string>& picked);

    // While a creation or invitation runs.
    bool isBusy() const { return busy_; }
    // The group made by an earlier confirmation whose invitation failed.
    const std::optional<std::string>& createdGroup() const { return createdGroup_; }

    std::shared_ptr<UIButton> createButton;

protected:
    Geometry p_geometry() const override;
    const char* p_hideNotice() const override { return kHideNotice; }

private:
    void p_invite(const std::string& group, std::vector<std::shared_ptr<CVXFriend>> picks);
    void p_failed(const std::string& text);
    void p_navigateToConversationDetailViewWithGroupIdentifier(const std::string& identifier);

    bool busy_ = false;
    std::optional<std::string> createdGroup_;
    CVXProgressPtr overlay_;
};
