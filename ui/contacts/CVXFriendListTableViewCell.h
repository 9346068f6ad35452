// The two rows of the contacts screen: three avatar tiles with the section's
// title over the first row of a section, and the friend-requests row with
// its unread badge. Main queue only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/CVXFourCC.h"
#include "modules/groups/CVXGroup.h"
#include "modules/roster/CVXRosterManager.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/widgets/CVXBadgeLabel.h"

class CVXFriendListTableViewCell;

class CVXFriendListTableViewCellDelegate {
public:
    virtual ~CVXFriendListTableViewCellDelegate() = default;
    // `index` is the tile, 0 to 2.
    virtual void friendListTableViewCell(CVXFriendListTableViewCell& cell,
                                         const platform::uikit::IndexPath& indexPath,
                                         int index) = 0;
};

class CVXFriendListTableViewCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXFriendListTableViewCell";
    static constexpr double kRowHeight = 140;
    // A row of tiles without the section title (the public groups).
    static constexpr double kTileRowHeight = 110;
    enum Tag : int64_t {
        kSectionViewTag = 1000,
        kSectionTitleTag = 1100,
        kTileTag = 10,
        kAvatarTag = 100,
        kNameTag = 200,
        kButtonTag = 300,
    };

    CVXFriendListTableViewCell(platform::uikit::TableViewCellStyle style, std::string reuseId);

    void setSudokuType(CVXFourCC type) { sudokuType_ = type; }
    void setDelegate(std::weak_ptr<CVXFriendListTableViewCellDelegate> d) {
        delegate_ = std::move(d);
    }
    const platform::uikit::IndexPath& cellIndexPath() const { return cellIndexPath_; }

    // The title shows over row 0 of a section only.
    void configureSctionForTitle(const std::string& title, const platform::uikit::IndexPath& ip);
    // Fills tiles 0 to count - 1 (at most three); an empty list changes nothing.
    void configureForObject(const CVXRosterManager::Items& items,
                            const platform::uikit::IndexPath& ip);
    // Group search results ('grop'): no title, each tile the group's name and
    // its logo loaded from its address over the groups' default picture.
    void configureForGroups(const std::vector<std::shared_ptr<CVXGroupSearchResultItem>>& items,
                            const platform::uikit::IndexPath& ip);
    void prepareForReuse() override;

    UIView& sectionView() const { return *sectionView_; }
    UILabel& sectionTitle() const { return *sectionTitle_; }
    UIView& tile(size_t i) const { return *tiles_.at(i); }
    UILabel& tileName(size_t i) const { return *names_.at(i); }
    UIImageView& tileAvatar(size_t i) const { return *avatars_.at(i); }
    UIButton& tileButton(size_t i) const { return *buttons_.at(i); }

private:
    void selectCellAction(UIButton& button);
    void p_attachHandlers(const platform::uikit::IndexPath& ip);

    CVXFourCC sudokuType_ = 0;
    bool handlersAttached_ = false;
    std::weak_ptr<CVXFriendListTableViewCellDelegate> delegate_;
    platform::uikit::IndexPath cellIndexPath_{0, 0};
    std::shared_ptr<UIView> sectionView_;
    std::shared_ptr<UILabel> sectionTitle_;
    std::array<std::shared_ptr<UIView>, 3> tiles_;
    std::array<std::shared_ptr<UIImageView>, 3> avatars_;
    std::array<std::shared_ptr<UILabel>, 3> names_;
    std::array<std::shared_ptr<UIButton>, 3> buttons_;
};

class CVXFriendListTableViewCellZero : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXFriendListTableViewCellZero";
    static constexpr double kRowHeight = 60;

    CVXFriendListTableViewCellZero(platform::uikit::TableViewCellStyle style, std::string reuseId);
    void configureForBadge(int64_t count, const platform::uikit::IndexPath& ip);
    CVXBadgeLabel& badgeLabel() const { return *badge_; }

private:
    std::shared_ptr<UIView> view_;
    std::shared_ptr<CVXBadgeLabel> badge_;
};
