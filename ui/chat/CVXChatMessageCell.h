// What every chat message row (text, picture, voice) shares: the sender's
// round avatar at the row's bottom corner, the sender's name under the bubble
// of a received group message, the failure button beside a failed bubble with
// its confirmation before a resend, and the hand-off of avatar taps and menu
// commands to the delegate (the chat screen). A subclass lays out its bubble,
// puts a menu view over it and calls configureAvatarWithMessage. Main queue only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/CVXInteractionTarget.h"
#include "ui/chat/CVXMenuView.h"
#include "ui/chat/CVXMessageCellManager.h"

class CVXChatMessageCell : public UITableViewCell, public CVXMessageCell {
public:
    static constexpr const char* kClassName = "CVXChatMessageCell";
    // "chat.cell." followed by a class's registered name.
    static std::string reuseIdentifierForClassName(std::string_view name);
    static std::string reuseIdentifier() { return reuseIdentifierForClassName(kClassName); }
    static double heightWithMessage(const CVXMessage&) { return 0; }

    CVXChatMessageCell(UITableViewCellStyle style, std::string reuseIdentifier);

    void configureWithMessage(const std::shared_ptr<CVXMessage>&, UITableView&,
                              const NSIndexPath&) override {}
    void prepareForReuse() override;
    bool answersSetDelegate() const override { return true; }
    void setDelegate(std::weak_ptr<CVXMessageCellDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<CVXMessageCellDelegate> delegate() const { return delegate_.lock(); }

    // Commands, reached by name through the menu view or a button.
    virtual void CVXCopyAction(UIResponder* sender);
    void CVXResendAction(UIResponder* sender);
    // The failure button: asks "重发该消息？" first.
    void btnResendAction();

    const std::shared_ptr<UIButton>& sendFailButton() const { return sendFailButton_; }
    const std::shared_ptr<UIButton>& avatarButton() const { return avatarButton_; }
    const std::shared_ptr<UILabel>& nicknameLabel() const { return nicknameLabel_; }
    const std::shared_ptr<CVXMenuView>& foreGroundView() const { return foreGroundView_; }
    const std::shared_ptr<CVXMessage>& comMessage() const { return comMessage_; }
    const std::optional<CVXInteractionTarget>& messageTarget() const { return messageTarget_; }

    // Whether the archiver marked the message as sent by this passenger.
    static bool isOutgoing(const CVXMessage& message);
    // A group's message that someone else sent: its cell shows the sender.
    static bool isReceivedGroupMessage(const CVXMessage& message);

protected:
    // Keeps the message, works out whose avatar shows and lays it out (and
    // the name of a received group message's sender).
    void configureAvatarWithMessage(const std::shared_ptr<CVXMessage>& message, double cellHeight);
    void hideFailButton(bool hidden);
    // The failure button's top-left corner, 30 by 30.
    void configureFailButtonForSent(CGPoint point);
    // A new menu view over the bubble, on top of everything; the old one goes.
    std::shared_ptr<CVXMenuView> makeMenuView(std::vector<std::string> menus);
    // The menu view of a text or picture bubble: a long press offers "复制",
    // and "重发" for a failed sent message, whose failure button then shows
    // beside the bubble's bottom left (hidden otherwise).
    std::shared_ptr<CVXMenuView> makeCopyMenuView(const CVXMessage& message, CGRect bubble);
    // The chat bubble's background: tail right for a sent message.
    static std::shared_ptr<UIImage> bubbleImage(bool sent);

private:
    void p_avatarTapped();

    std::shared_ptr<UIButton> sendFailButton_;
    std::shared_ptr<UIButton> avatarButton_;
    std::shared_ptr<UILabel> nicknameLabel_;
    std::shared_ptr<CVXMenuView> foreGroundView_;
    std::shared_ptr<CVXMessage> comMessage_;
    std::optional<CVXInteractionTarget> messageTarget_;
    std::weak_ptr<CVXMessageCellDelegate> delegate_;
};
