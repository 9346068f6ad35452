// A row of the call screens' two tables: a friend with his cabin number, or
// one call of the history (peer, direction, missed or not, time). It shows
// what it is given and keeps nothing. Main queue only.
#pragma once

#include <memory>

#include "messaging/calls/CVXCallFriends.h"
#include "messaging/calls/CVXCallHistoryItem.h"
#include "platform/uikit/UIKitNames.h"

class CVXCallTableViewCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXCallTableViewCell";
    static constexpr double kRowHeight = 64;
    // The tag of the friends table: its rows show no time.
    static constexpr int64_t kFriendsTableTag = 2000;

    explicit CVXCallTableViewCell(
        platform::uikit::TableViewCellStyle style = platform::uikit::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);

    // A null object changes nothing but the time label's visibility.
    void configureForObject(const CVXCallFriendRow* row, UITableView& table,
                            const platform::uikit::IndexPath& indexPath);
    void configureForObject(const std::shared_ptr<CVXCallHistoryItem>& item, UITableView& table,
                            const platform::uikit::IndexPath& indexPath);

    UIImageView& headImageView() const { return *headImageView_; }
    UIImageView& callTypeImageView() const { return *callTypeImageView_; }
    UILabel& titleLabel() const { return *titleLabel_; }
    UILabel& contentLabel() const { return *contentLabel_; }
    UILabel& timeLabel() const { return *timeLabel_; }

    void layoutSubviews() override;

private:
    void p_showTime(const UITableView& table);

    std::shared_ptr<UIImageView> headImageView_, callTypeImageView_;
    std::shared_ptr<UILabel> titleLabel_, contentLabel_, timeLabel_;
};
