// A row of the friend picker: the friend's round avatar, his name and the
// tick button (tag 50). A tap on the tick tells the delegate, which treats it
// as a tap on the row. Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/IndexPath.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXLaunchCellManager.h"

class CVXLaunchGroupTableViewCell;

class CVXLaunchGroupTableViewCellDelegate {
public:
    virtual ~CVXLaunchGroupTableViewCellDelegate() = default;
    virtual void launchGroupTableViewCell(CVXLaunchGroupTableViewCell& cell,
                                          const std::shared_ptr<CVXFriend>& item,
                                          const platform::uikit::IndexPath& selectedIndexPath) = 0;
};

class CVXLaunchGroupTableViewCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "LaunchGroupTableViewCell";
    static constexpr int64_t kSelectedButtonTag = 50;
    static constexpr double kRowHeight = 60;

    CVXLaunchGroupTableViewCell(platform::uikit::TableViewCellStyle style, std::string reuseId);

    void setDelegate(std::weak_ptr<CVXLaunchGroupTableViewCellDelegate> d) {
        delegate_ = std::move(d);
    }
    // A row without a friend changes nothing. The name shows as plain text.
    void configureForObject(const CVXPickerFriend* item, const platform::uikit::IndexPath& ip);
    void selectedButtonAction();

    const std::shared_ptr<CVXFriend>& friendItem() const { return friend_; }
    const platform::uikit::IndexPath& indexPathItem() const { return indexPathItem_; }

    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UIButton> selectedButton;

private:
    std::weak_ptr<CVXLaunchGroupTableViewCellDelegate> delegate_;
    std::shared_ptr<CVXFriend> friend_;
    platform::uikit::IndexPath indexPathItem_;
};
