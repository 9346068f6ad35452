/*
 * Turns a group's members into sorted display records and lays them out as a grid of tappable
 * cells. The list is sorted before any view is made, so a member's index in `arrayData_` is also
 * its cell position, its index in the parallel button and label vectors, and the offset in its
 * button tags. A tap handler recovers the member by subtracting the tag base, then reports to the
 * delegate. The number of command cells and the delete mode are read while the grid is built, so
 * both must be set before `p_iniViewFromArray`, while the delegate is looked up at each tap and
 * may be set later.
 */
#include "ui/contacts/widgets/CVXUserListView.h"

#include <algorithm>

#include "modules/groups/CVXGroup.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/DisplayText.h"

// A null member gives a default record with an empty identifier and no name, so callers get a
// usable value in either case. Without a descriptor, the name and avatar stay unset but the
// identifier and role flags are still filled in.
CVXUserListMember CVXUserListMember::of(const std::shared_ptr<CVXGroupMember>& member) {
    CVXUserListMember m;
    if (!member) {
        return m;
    }
    m.member = member;
    m.identifier = member->target().identifier().value_or("");
    if (auto descriptor = member->target().descriptor()) {
        m.name = descriptor->name();
        m.avatar = descriptor->avatar();
    }
    m.isMe = member->isMe();
    m.isOwner = member->isOwner();
    return m;
}

CVXUserListOrderKey CVXUserListOrderKey::of(const CVXUserListMember& m) {
    // Being me outranks being the owner: a user who owns the group gets rank 0, not 1. A missing
    // name sorts as the empty string.
    return {m.isMe ? 0 : (m.isOwner ? 1 : 2), CVXPhoneticKey(m.name.value_or(""))};
}

// Sorts pairs of key and original index, then moves the members into a new vector in that order.
// The stable sort keeps members with equal keys, such as two of the same name, in their incoming
// order.
void CVXSortUserListMembers(CVXUserListMembers& members) {
    // Keys worked out once per member, not once per comparison.
    std::vector<std::pair<CVXUserListOrderKey, size_t>> keys;
    keys.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        keys.emplace_back(CVXUserListOrderKey::of(members[i]), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    CVXUserListMembers sorted;
    sorted.reserve(members.size());
    for (const auto& k : keys) {
        // Each index occurs once in `keys`, so no member is moved from twice.
        sorted.push_back(std::move(members[k.second]));
    }
    members = std::move(sorted);
}

unsigned CVXUserListView::rows() const {
    size_t cells = arrayData_.size() + state_;
    // Rounds up to whole rows of four: 5 members and 2 commands make 7 cells, and (7 + 3) / 4 = 2
    // rows. No cells give 0 rows.
    return unsigned((cells + 3) / 4);
}

// Splits the screen width into four columns and centres the cell in its column. On a 320 wide
// screen a column is 80 and the left margin 2.5, so position 5 lands at x = 82.5, y = 88. The
// width comes from the screen, not from this view's frame.
CGRect CVXUserListView::p_cellFrame(size_t position) const {
    const float column = float(UIScreen::mainScreen().bounds().size.width) / 4;
    const double left = (column - kCellWidth) / 2;
    // `position / 4` must stay an integer division, as it yields the row number; dividing as
    // doubles would give each cell of a row a different height on the screen.
    return {left + double(column) * double(position % 4), kCellHeight * double(position / 4),
            kCellWidth, kCellHeight};
}

namespace {
std::shared_ptr<UIButton> roundButton(int64_t tag) {
    auto b = UIButton::buttonWithType(UIButtonType::Custom);
    // The corner radius is half of the 55 point side, which makes the square button a circle;
    // masking to bounds clips the background image to it.
    b->setFrame({10, 10, 55, 55});
    b->setTag(tag);
    b->setBackgroundColor(UIColor::clearColor());
    b->layer().setCornerRadius(55.0 / 2);
    b->layer().setMasksToBounds(true);
    return b;
}
}  // namespace

void CVXUserListView::p_iniViewFromArray(const std::optional<CVXUserListMembers>& members) {
    if (!members || built_) {
        return;
    }
    // Set before the work starts, so later calls return at the guard above. A call without a list
    // leaves the flag alone, and a later call with one can still build the grid.
    built_ = true;
    arrayData_ = *members;
    CVXSortUserListMembers(arrayData_);
    // The handlers hold the grid weakly because the grid itself owns the buttons they are attached
    // to; a strong reference here would keep both alive in a cycle. `ptr()` also means the grid
    // must already be owned by a shared pointer, as `create()` arranges.
    std::weak_ptr<CVXUserListView> weak = std::static_pointer_cast<CVXUserListView>(ptr());
    auto on = [weak](void (CVXUserListView::*tap)(UIButton&)) {
        return [weak, tap](UIControl& sender, uint32_t) {
            if (auto self = weak.lock()) {
                ((*self).*tap)(static_cast<UIButton&>(sender));
            }
        };
    };
    const auto me = platform::foundation::localizedString("我");
    // Read from the bundle once per grid, not once per member.
    const auto master = UIImage::named("group_master");
    const auto remove = UIImage::named("group_prsondelete");
    for (size_t i = 0; i < arrayData_.size(); ++i) {
        const auto& m = arrayData_[i];
        auto cell = UIView::create(p_cellFrame(i));
        cell->setBackgroundColor(UIColor::clearColor());
        auto avatar = roundButton(kAvatarTag + int64_t(i));
        avatar->setBackgroundImage(m.avatar ? UIImage::withBitmap(m.avatar, 2) : nullptr,
                                   platform::uikit::ControlStateNormal);
        avatar->addHandler(on(&CVXUserListView::p_avatarTap),
                           platform::uikit::ControlEventTouchUpInside);
        auto name = UILabel::create({0, 68, kCellWidth, 20});
        name->setText(m.isMe ? me : platform::graphics::displayName(m.name.value_or("")));
        name->setTextColor(UIColor::blackColor());
        name->setFont(UIFont::systemFontOfSize(12));
        name->setTextAlignment(NSTextAlignment::Center);
        name->setNumberOfLines(1);
        auto badge = UIButton::buttonWithType(UIButtonType::Custom);
        badge->setFrame({50, 3, 25, 25});
        badge->setTag(kBadgeTag + int64_t(i));
        badge->setBackgroundColor(UIColor::clearColor());
        // One button serves as both the owner's mark and the removal badge, so its image depends
        // on the role. The owner's mark shows in either mode.
        badge->setImage(m.isOwner ? master : remove, platform::uikit::ControlStateNormal);
        badge->setHidden(!m.isOwner && !isEidt_);
        badge->addHandler(on(&CVXUserListView::p_badgeTap),
                          platform::uikit::ControlEventTouchUpInside);
        cell->addSubview(avatar);
        cell->addSubview(name);
        cell->addSubview(badge);
        addSubview(cell);
        avatars_.push_back(avatar);
        names_.push_back(name);
        badges_.push_back(badge);
    }
    // Command cells continue the position count after the last member: with 5 members they take
    // positions 5 and 6. Their tags are `kAddTag` plus 0 or 1, and the second equals `kDeleteTag`,
    // so those two constants must stay consecutive.
    for (unsigned j = 0; j < state_ && j < 2; ++j) {
        auto cell = UIView::create(p_cellFrame(arrayData_.size() + j));
        cell->setBackgroundColor(UIColor::clearColor());
        auto command = roundButton(kAddTag + int64_t(j));
        command->setBackgroundImage(
            UIImage::named(j == 0 ? "group_addperson" : "group_deleteperson"),
            platform::uikit::ControlStateNormal);
        command->addHandler(on(&CVXUserListView::p_commandTap),
                            platform::uikit::ControlEventTouchUpInside);
        cell->addSubview(command);
        addSubview(cell);
        commands_.push_back(command);
    }
}

UIButton* CVXUserListView::avatarButton(size_t position) const {
    return position < avatars_.size() ? avatars_[position].get() : nullptr;
}
UIButton* CVXUserListView::badgeButton(size_t position) const {
    return position < badges_.size() ? badges_[position].get() : nullptr;
}
UIButton* CVXUserListView::commandButton(size_t index) const {
    return index < commands_.size() ? commands_[index].get() : nullptr;
}
UILabel* CVXUserListView::nameLabel(size_t position) const {
    return position < names_.size() ? names_[position].get() : nullptr;
}

void CVXUserListView::p_deleteButton(bool hide) {
    for (size_t i = 0; i < arrayData_.size(); ++i) {
        // The owner's badge is a permanent mark and my own is no removal target, so neither is
        // switched here. Indexing `badges_` by member position relies on the build having pushed
        // one badge per member.
        if (!arrayData_[i].isOwner && !arrayData_[i].isMe) {
            badges_[i]->setHidden(hide);
        }
    }
    isEidt_ = !hide;
}

void CVXUserListView::p_avatarTap(UIButton& b) {
    // A tag of 10003 gives position 3. A tag below the base would wrap to a huge unsigned value,
    // which the range check then rejects.
    size_t i = size_t(b.tag() - kAvatarTag);
    if (auto d = delegate_.lock(); d && i < arrayData_.size()) {
        d->UserListView(*this, b.tag(), arrayData_[i].identifier);
    }
}

void CVXUserListView::p_badgeTap(UIButton& b) {
    size_t i = size_t(b.tag() - kBadgeTag);
    if (i == 0 || i >= arrayData_.size()) {
        return;
    }
    if (auto d = delegate_.lock()) {
        d->userListView(*this, arrayData_[i].member, int64_t(i));
    }
}

void CVXUserListView::p_commandTap(UIButton& b) {
    if (b.tag() == kAddTag) {
        isEidt_ = false;
    } else {
        // The button's selected flag records whether the badges are showing. The first tap finds
        // it false, so `hide` is false and the badges appear; the next finds it true and hides
        // them. The flag must be flipped after this call, since the call needs the old value.
        p_deleteButton(b.isSelected());
        b.setSelected(!b.isSelected());
    }
    if (auto d = delegate_.lock()) {
        d->UserListViewAddDelete(*this, b.tag());
    }
}

void CVXUserListView::touchesBegan(const platform::uikit::TouchSet&,
                                   const platform::uikit::Event&) {
    p_deleteButton(true);
}
