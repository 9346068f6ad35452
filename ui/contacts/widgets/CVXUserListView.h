// The members of one group as a grid of avatars with names, four to a row,
// followed by up to two command cells (add members, delete members), with
// the removal badges of delete mode. It knows nothing of servers: taps go to
// its delegate. Members come prepared (`CVXUserListMember::of`, which reads
// the member's role and descriptor and so belongs off the main queue); the
// grid sorts them once, me first, then the owner, then by name. A changed
// member list gets a new grid. Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXDescriptor.h"
#include "core/CVXPhoneticName.h"
#include "platform/uikit/UIKitNames.h"

class CVXGroupMember;
class CVXUserListView;

// One member as the grid shows it.
struct CVXUserListMember {
    std::shared_ptr<CVXGroupMember> member;
    std::string identifier;
    std::optional<std::string> name;
    CVXImageRef avatar;
    bool isMe = false;
    bool isOwner = false;

    // Reads the member's role (the group's stored record, the account) and
    // descriptor: not on the main queue when it may wait.
    static CVXUserListMember of(const std::shared_ptr<CVXGroupMember>& member);
};
using CVXUserListMembers = std::vector<CVXUserListMember>;

// Display order: me, then the owner, then names starting with an ASCII
// letter before the others, each lower-cased. A strict weak order.
struct CVXUserListOrderKey {
    int rank = 2;
    CVXPhoneticSortKey name;
    static CVXUserListOrderKey of(const CVXUserListMember& m);
    friend bool operator<(const CVXUserListOrderKey& a, const CVXUserListOrderKey& b) {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        return a.name < b.name;
    }
};
void CVXSortUserListMembers(CVXUserListMembers& members);

class CVXUserListViewDelegate {
public:
    virtual ~CVXUserListViewDelegate() = default;
    // An avatar: its tag (10000 + position) and the member's identifier.
    virtual void UserListView(CVXUserListView&, int64_t /*selectedIndex*/,
                              const std::string& /*selectedIdentifier*/) {}
    // A badge other than position 0's.
    virtual void userListView(CVXUserListView&, const std::shared_ptr<CVXGroupMember>& /*member*/,
                              int64_t /*selectedBadgeIndex*/) {}
    // A command cell (30000 add, 30001 delete), after the delete mode changed.
    virtual void UserListViewAddDelete(CVXUserListView&, int64_t /*selectedIndex*/) {}
};

class CVXUserListView : public UIView {
public:
    static constexpr double kCellWidth = 75;
    static constexpr double kCellHeight = 88;
    enum Tag : int64_t {
        kAvatarTag = 10000,
        kBadgeTag = 20000,
        kAddTag = 30000,
        kDeleteTag = 30001
    };

    static std::shared_ptr<CVXUserListView> create() { return std::make_shared<CVXUserListView>(); }
    CVXUserListView() : UIView(CGRect{}) {}

    // Command cells after the members: 0 none, 1 add, 2 add and delete.
    unsigned state() const { return state_; }
    void setState(unsigned s) { state_ = s; }
    bool isEidt() const { return isEidt_; }
    void setIsEidt(bool e) { isEidt_ = e; }
    void setDelegate(std::weak_ptr<CVXUserListViewDelegate> d) { delegate_ = std::move(d); }

    // Builds the grid once; nothing at all for no list.
    void p_iniViewFromArray(const std::optional<CVXUserListMembers>& members);
    const CVXUserListMembers& arrayData() const { return arrayData_; }
    unsigned rows() const;
    float heights() const { return float(rows()) * float(kCellHeight); }

    UIButton* avatarButton(size_t position) const;
    UIButton* badgeButton(size_t position) const;
    UIButton* commandButton(size_t index) const;
    UILabel* nameLabel(size_t position) const;

    // A touch on the grid outside its buttons ends delete mode.
    void touchesBegan(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;

private:
    void p_deleteButton(bool hide);
    void p_avatarTap(UIButton& b);
    void p_badgeTap(UIButton& b);
    void p_commandTap(UIButton& b);
    CGRect p_cellFrame(size_t position) const;

    unsigned state_ = 0;
    bool isEidt_ = false;
    bool built_ = false;
    std::weak_ptr<CVXUserListViewDelegate> delegate_;
    CVXUserListMembers arrayData_;
    std::vector<std::shared_ptr<UIButton>> avatars_;
    std::vector<std::shared_ptr<UIButton>> badges_;
    std::vector<std::shared_ptr<UILabel>> names_;
    std::vector<std::shared_ptr<UIButton>> commands_;
};
