/*
 * Adapts the friend picker to inviting people into one group. It supplies the title, the layout
 * numbers and a filter that leaves out present members, then sends the ticked friends as a single
 * invitation. busy_ and overlay_ cover the time from confirming until the answer, and are reset
 * before the outcome is handled.
 */
#include "ui/contacts/CVXGroupMemberSelectedViewController.h"

#include <unordered_set>

#include "modules/friends/CVXFriend.h"
#include "modules/groups/CVXGroup.h"
#include "platform/foundation/Bundle.h"

void CVXGroupMemberSelectedViewController::viewDidLoad() {
    CVXFriendPickerViewController::viewDidLoad();
    setTitle("邀请好友");
}

CVXFriendPickerViewController::Geometry CVXGroupMemberSelectedViewController::p_geometry() const {
    const double w = UIScreen::mainScreen().bounds().size.width;
    // The first rectangle is 31 wide and sits against the right edge: on a screen 320 wide it
    // starts at 289.
    return {{w - 31, 70, 31, 455}, std::nullopt, 320, 275};
}

// Keeps the order of the friends who remain: from a, b, c with member b it returns a, c. Entries
// without an item are dropped too. A missing identifier is compared as an empty string, so a
// member without one also removes friends without one.
std::vector<CVXPickerFriend> CVXGroupMemberSelectedViewController::withoutMembers(
    std::vector<CVXPickerFriend> friends, const std::vector<std::string>& members) {
    const std::unordered_set<std::string> set(members.begin(), members.end());
    std::erase_if(friends, [&](const CVXPickerFriend& f) {
        return !f.item || set.count(f.item->target().identifier().value_or("")) > 0;
    });
    return friends;
}

CVXFriendPickerViewController::Filter CVXGroupMemberSelectedViewController::p_filter() const {
    // Captures the group and not the screen, so the filter can run on another queue without
    // touching the screen. If the members cannot be had, the list stays empty and no friend is
    // left out as a member.
    return [group = group_](std::vector<CVXPickerFriend> friends) {
        std::vector<std::string> members;
        // Off the main queue: the group may ask the service for them.
        if (auto loaded = group ? group->members() : std::nullopt) {
            for (const auto& m : *loaded) {
                members.push_back(m->target().identifier().value_or(""));
            }
        }
        return withoutMembers(std::move(friends), members);
    };
}

void CVXGroupMemberSelectedViewController::cancelAction() {
    dismissViewControllerAnimated(true);
}

void CVXGroupMemberSelectedViewController::confirmButtonAction() {
    if (busy_ || !group_) {
        return;
    }
    busy_ = true;
    overlay_ =
        c_progressShowView(*view(), platform::foundation::localizedString("STR_OPERATE_WAITING"));
    const auto& picks = launchCellManager()->selectedItems();
    // The picks are copied into a vector of their own, as selectedItems() gives only a reference
    // to the manager's container.
    std::vector<std::shared_ptr<CVXTargetObject>> friends(picks.begin(), picks.end());
    std::weak_ptr<CVXGroupMemberSelectedViewController> weak =
        std::static_pointer_cast<CVXGroupMemberSelectedViewController>(shared_from_this());
    group_->inviteFriends(friends, [weak](const CVXStatusInfo& status) {
        CVXOnMainWhileAlive<CVXGroupMemberSelectedViewController>(
            weak, [status](CVXGroupMemberSelectedViewController& self) {
                // Released before the status is looked at, so that after a failure the screen is
                // usable and the same picks can be confirmed again.
                self.busy_ = false;
                if (self.overlay_) {
                    self.overlay_->removeFromSuperview();
                    self.overlay_ = nullptr;
                }
                if (status.isError()) {
                    // An error without text gets a general message, so the alert is not blank.
                    c_showAlertWithMessage(self, status.errorInfo().empty() ? "操作失败，请稍后再试"
                                                                            : status.errorInfo());
                    return;
                }
                self.dismissViewControllerAnimated(true);
            });
    });
}
