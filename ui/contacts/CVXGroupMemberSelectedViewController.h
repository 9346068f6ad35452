// Invites friends into a group: the passenger's friends who are not members
// yet (members read off the main queue, matched by their exact
// identifiers), ticked and confirmed in one invitation; the screen then
// closes. A failure shows the service's text and keeps the ticks. Presented
// inside a navigation controller by a group's page, which gives the group.
// Main queue only.
#pragma once

#include <memory>

#include "ui/contacts/CVXFriendPickerViewController.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenHelpers.h"

class CVXGroupMemberSelectedViewController : public CVXFriendPickerViewController,
                                             public CVXGroupTaking {
public:
    static constexpr const char* kHideNotice = "note.hide.maskview.addgroupmember.edgelist";

    void setGroup(std::shared_ptr<CVXGroup> group) override { group_ = std::move(group); }
    std::shared_ptr<CVXGroup> group() const override { return group_; }

    void viewDidLoad() override;
    void cancelAction() override;
    void confirmButtonAction() override;

    // The friends who are not among the members (by exact identifier).
    static std::vector<CVXPickerFriend> withoutMembers(std::vector<CVXPickerFriend> friends,
                                                       const std::vector<std::string>& members);

protected:
    Geometry p_geometry() const override;
    const char* p_hideNotice() const override { return kHideNotice; }
    Filter p_filter() const override;

private:
    std::shared_ptr<CVXGroup> group_;
    bool busy_ = false;
    CVXProgressPtr overlay_;
};
