// A row of the conversation list: the peer's avatar and name, the time of
// the last message, the last message or the draft, the unread count and a
// tag for group and public-account conversations. It shows what the record
// holds and keeps nothing. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "core/CVXConversationInfo.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/widgets/CVXBadgeLabel.h"

class CVXConversationCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ConversationCell";
    static constexpr double kRowHeight = 70;

    explicit CVXConversationCell(
        platform::uikit::TableViewCellStyle style = platform::uikit::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);

    // A null record leaves the row as it is.
    void configureForConversationInfo(const std::shared_ptr<CVXConversationInfo>& info,
                                      bool isLast);
    // "[草稿]" in red and the draft when the draft holds more than white
    // space; otherwise the last message.
    static platform::graphics::AttributedString p_lastMessage(const std::string& lastMessage,
                                                              const std::string& draft);

    UIImageView& headImageView() const { return *headImageView_; }
    UILabel& usernameLabel() const { return *usernameLabel_; }
    UILabel& recentTimeLabel() const { return *recentTimeLabel_; }
    UILabel& recentMessageLabel() const { return *recentMessageLabel_; }
    CVXBadgeLabel& badgeLabel() const { return *badgeLabel_; }
    UILabel& typeLabel() const { return *typeLabel_; }
    UIView& lineView() const { return *lineView_; }

    void layoutSubviews() override;

private:
    std::shared_ptr<UIImageView> headImageView_;
    std::shared_ptr<UILabel> usernameLabel_, recentTimeLabel_, recentMessageLabel_, typeLabel_;
    std::shared_ptr<CVXBadgeLabel> badgeLabel_;
    std::shared_ptr<UIView> lineView_;
};
