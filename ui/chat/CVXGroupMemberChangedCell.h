// A group's membership notice ("gmiv", "gmjd", "gmed", "gmkd") as one
// centred translucent tip between the messages: "你邀请A、B加入了群聊",
// "A加入了群聊", "A退出了群聊", "A被踢出了群聊". Members are named by the name
// stored for them, else by the nickname the notice carries; the passenger is
// "你" in invitations. Each text is made once and kept in the shared cache
// under the notice's identifier. An inviter whose profile is not stored is
// named at once by what is known of him; his profile is fetched off the
// main queue, after which the text is made again and the row reloads.
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "ui/chat/CVXMessageCellManager.h"

class CVXGroupMemberChangedCell : public UITableViewCell, public CVXMessageCell {
public:
    static constexpr const char* kClassName = "CVXGroupMemberChangedCell";
    // Posted on the main queue with {"identifier": the notice} when a text
    // was dropped from the cache because a profile arrived.
    static constexpr const char* kTextChangedNotice = "CVXGroupMemberChangedCell.textChanged";
    static std::string reuseIdentifier() {
        return "message.notification.group.member.changed.cell";
    }

    // What the texts learn of the passenger and of a user: the passenger's
    // address, whether a user's profile is stored, and the fetch of it
    // (which waits for its end; never on the main queue). The logged-in
    // account's and the users module's by default; tests may set their own
    // (nothing restores the default).
    struct Profiles {
        std::function<std::string()> currentPeer;
        std::function<bool(const std::string& identifier)> isStored;
        std::function<void(const std::string& identifier)> fetch;
    };
    static void setProfiles(std::optional<Profiles> profiles);

    static std::string textForNotification(const CVXMessage& notice);
    static std::string textForInvitedNotification(const CVXNotificationMessage& notice);
    static std::string textForJoinedNotification(const CVXNotificationMessage& notice);
    static std::string textForExitedNotification(const CVXNotificationMessage& notice);
    static std::string textForKickedNotification(const CVXNotificationMessage& notice);
    // System font 12, word wrapped within the screen width less 120.
    static CGSize sizeForText(const std::string& text);
    static double heightWithMessage(const CVXMessage& notice);

    CVXGroupMemberChangedCell(UITableViewCellStyle style, std::string reuseIdentifier);
    ~CVXGroupMemberChangedCell() override;

    void configureWithMessage(const std::shared_ptr<CVXMessage>& message, UITableView& tableView,
                              const NSIndexPath& indexPath) override;

    const std::shared_ptr<UILabel>& tipLabel() const { return tipLabel_; }

private:
    void p_textChanged(const std::string& identifier);

    std::shared_ptr<UILabel> tipLabel_;
    std::string shownIdentifier_;
    std::weak_ptr<UITableView> tableView_;
    platform::foundation::NotificationCenter::Token token_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
