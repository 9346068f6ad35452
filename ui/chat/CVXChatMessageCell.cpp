/*
 * Holds the parts of a chat row that do not depend on its bubble. configureAvatarWithMessage
 * records the message, derives from it the target whose avatar is shown, and places avatar and
 * name; avatar taps and resends later read that recorded state. The menu view is rebuilt through
 * makeMenuView for each layout, and its commands reach the cell by the action names defined in the
 * constructor. Since name and menu are not reset by every configuration, prepareForReuse has to
 * clear them between messages.
 */
#include "ui/chat/CVXChatMessageCell.h"

#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDescriptor.h"
#include "core/CorvexManager.h"
#include "platform/graphics/DisplayText.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

constexpr double kAvatarSize = 40;

// The avatar drawn 40 points wide whatever its pixels.
std::shared_ptr<UIImage> avatarImage(const CVXImageRef& avatar) {
    if (!avatar || avatar->width() <= 0 || avatar->height() <= 0) {
        return nullptr;
    }
    // The longer side becomes 40 points and the other keeps the proportion: 200 by 100 pixels give
    // a scale of 5 and a size of 40 by 20. The test above keeps zero sizes out, which would make
    // the scale 0.
    double scale = std::max(avatar->width(), avatar->height()) / kAvatarSize;
    return UIImage::withBitmap(avatar, scale);
}

}  // namespace

std::string CVXChatMessageCell::reuseIdentifierForClassName(std::string_view name) {
    return "chat.cell." + std::string(name);
}

bool CVXChatMessageCell::isOutgoing(const CVXMessage& message) {
    return message.property("isOutgoing").toBool();
}

bool CVXChatMessageCell::isReceivedGroupMessage(const CVXMessage& message) {
    const auto* chat = dynamic_cast<const CVXChatMessage*>(&message);
    // A message that is no chat message counts as not received from a group. Row height depends on
    // this answer in the voice cell, so it has to agree with the test that shows the name in
    // configureAvatarWithMessage.
    return chat && chat->isGroupMessage() && !isOutgoing(message);
}

CVXChatMessageCell::CVXChatMessageCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    // The width matters from the start, because the layouts read it from the frame; the height 44
    // is not used in placing the avatar, which takes the height passed in.
    setFrame({0, 0, c_screenWidth(), 44});
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    sendFailButton_ = std::make_shared<UIButton>(CGRectMake(0, 0, 30, 30));
    sendFailButton_->setImage(UIImage::named("message_session_fail"),
                              UIControlState::ControlStateNormal);
    sendFailButton_->setHidden(true);
    sendFailButton_->addHandler([this](UIControl&, uint32_t) { btnResendAction(); },
                                UIControlEvents::ControlEventTouchUpInside);
    addSubview(sendFailButton_);

    avatarButton_ = std::make_shared<UIButton>(CGRectMake(0, 0, kAvatarSize, kAvatarSize));
    avatarButton_->layer().setCornerRadius(kAvatarSize / 2);
    avatarButton_->layer().setMasksToBounds(true);
    avatarButton_->layer().setBorderWidth(1.5);
    avatarButton_->layer().setBorderColor(UIColor::white(1, 0.6));
    avatarButton_->addHandler([this](UIControl&, uint32_t) { p_avatarTapped(); },
                              UIControlEvents::ControlEventTouchUpInside);
    addSubview(avatarButton_);

    nicknameLabel_ = UILabel::create();
    nicknameLabel_->setFont(UIFont::systemFontOfSize(12.5));
    nicknameLabel_->setTextColor(UIColor::white(1, 0.5));
    nicknameLabel_->setBackgroundColor(UIColor::clearColor());
    addSubview(nicknameLabel_);

    // The lambda calls a virtual method, so a subclass that overrides CVXCopyAction gets the
    // command without defining the action again.
    defineAction(kCVXCopyActionName, [this](UIResponder* sender) { CVXCopyAction(sender); });
    defineAction(kCVXResendActionName, [this](UIResponder* sender) { CVXResendAction(sender); });
}

void CVXChatMessageCell::prepareForReuse() {
    UITableViewCell::prepareForReuse();
    // configureAvatarWithMessage writes the name only for a received group message; without this a
    // row reused for another kind would keep the earlier sender's name.
    nicknameLabel_->setText("");
    if (foreGroundView_) {
        foreGroundView_->removeFromSuperview();
        foreGroundView_.reset();
    }
    sendFailButton_->setHidden(true);
}

std::shared_ptr<CVXMenuView> CVXChatMessageCell::makeMenuView(std::vector<std::string> menus) {
    // Without the removal, each new configuration would leave one more menu view on the row, still
    // bound to the earlier commands.
    if (foreGroundView_) {
        foreGroundView_->removeFromSuperview();
    }
    // Uses shared_from_this, so the cell must already be owned by a shared_ptr; a call from a
    // constructor would fail. The caller has to set the frame of the returned view.
    foreGroundView_ = CVXMenuView::menuViewWithMenus(
        std::move(menus), std::static_pointer_cast<UIResponder>(shared_from_this()));
    addSubview(foreGroundView_);
    return foreGroundView_;
}

std::shared_ptr<CVXMenuView> CVXChatMessageCell::makeCopyMenuView(const CVXMessage& message,
                                                                  CGRect bubble) {
    const bool failed = isOutgoing(message) && message.status() == kCVXMessageStatusUnsent;
    auto menu = failed ? makeMenuView({"复制", "重发"}) : makeMenuView({"复制"});
    // Action names stand in the order of the menu titles, so a change to one list needs the same
    // change in the other.
    menu->addGesture(0, failed ? std::vector<std::string>{kCVXCopyActionName, kCVXResendActionName}
                               : std::vector<std::string>{kCVXCopyActionName});
    hideFailButton(!failed);
    if (failed) {
        // The button is 30 wide, so starting 35 left of the bubble leaves a gap of 5, and their
        // bottom edges align: a bubble from x 150 with its bottom at 40.5 puts it at 115, 10.5.
        configureFailButtonForSent({bubble.minX() - 35, bubble.maxY() - 30});
    }
    menu->setFrame(bubble);
    return menu;
}

std::shared_ptr<UIImage> CVXChatMessageCell::bubbleImage(bool sent) {
    // Read once: received (tail left), sent (tail right).
    static const std::shared_ptr<UIImage> images[2] = {
        [] {
            // The caps keep the edges unstretched while the middle grows with the bubble; the left
            // cap is wider here, 22 against 14, as the tail is on that side. An image that is
            // missing on the first call stays null for later calls too.
            auto image = UIImage::named("message_session_bubble2");
            return image ? image->stretchableWithLeftCapWidth(22, 14) : nullptr;
        }(),
        [] {
            auto image = UIImage::named("message_session_bubble1");
            return image ? image->stretchableWithLeftCapWidth(14, 14) : nullptr;
        }()};
    return images[sent ? 1 : 0];
}

void CVXChatMessageCell::configureAvatarWithMessage(const std::shared_ptr<CVXMessage>& message,
                                                    double cellHeight) {
    comMessage_ = message;
    // Cleared before the null test, so after a null message an avatar tap finds no target and does
    // nothing.
    messageTarget_.reset();
    if (!message) {
        return;
    }
    const auto* chat = dynamic_cast<const CVXChatMessage*>(message.get());
    const bool sent = isOutgoing(*message);
    // The order of the cases matters: one's own message shows one's own avatar even in a group, so
    // it is tested first. In a group the sender is taken from "memberPeer" and not from peer().
    // Without a current identity the target has no identifier.
    if (sent) {
        auto me = CVXCurrentIdentity(CorvexManager::sharedInstance().get());
        messageTarget_.emplace(kCVXTargetTypeUser,
                               me ? std::optional<std::string>(me->peer) : std::nullopt);
    } else if (chat && chat->isGroupMessage()) {
        messageTarget_.emplace(kCVXTargetTypeUser, message->property("memberPeer").toString());
    } else if (chat && chat->isPublicMessage()) {
        messageTarget_.emplace(kCVXTargetTypePublic, message->peer());
    } else {
        messageTarget_.emplace(kCVXTargetTypeUser, message->peer());
    }
    auto descriptor = CVXDescriptorFacade::facade()->descriptorForType(
        messageTarget_->type(), messageTarget_->identifier());
    auto avatar = descriptor ? avatarImage(descriptor->avatar()) : nullptr;
    avatarButton_->setImage(avatar, UIControlState::ControlStateNormal);

    const double width = frame().size.width;
    if (sent) {
        // Counted from the row's bottom: a height of 53 puts the avatar from 0.5 to 40.5, level
        // with the bottom of a voice bubble, and a height of 73 moves it down to 20.5.
        avatarButton_->setFrame({width - 50, cellHeight - 52.5, kAvatarSize, kAvatarSize});
        return;
    }
    avatarButton_->setFrame({10, cellHeight - 52.5, kAvatarSize, kAvatarSize});
    if (chat && chat->isGroupMessage()) {
        nicknameLabel_->setText(
            platform::graphics::displayName(descriptor ? descriptor->name().value_or("") : ""));
        // Starts 18 points above the avatar's bottom edge, so the avatar's frame has to be set
        // first. A sender without a descriptor or name gets an empty text.
        nicknameLabel_->setFrame({60, avatarButton_->frame().maxY() - 18, width - 120, 24});
    }
}

void CVXChatMessageCell::hideFailButton(bool hidden) {
    sendFailButton_->setHidden(hidden);
}

void CVXChatMessageCell::configureFailButtonForSent(CGPoint point) {
    sendFailButton_->setFrame({point.x, point.y, 30, 30});
}

void CVXChatMessageCell::p_avatarTapped() {
    // Taps on a public account's avatar are ignored; only user targets are reported.
    if (!messageTarget_ || messageTarget_->type() != kCVXTargetTypeUser) {
        return;
    }
    auto delegate = delegate_.lock();
    if (delegate && delegate->answers(kCVXDidClickAvatarOperation)) {
        delegate->messageCellDidClickAvatarForUserIdentifier(
            *this, messageTarget_->identifier().value_or(std::string()));
    }
}

// Empty on purpose of the base row, which has nothing to copy; a subclass with copyable content
// overrides it.
void CVXChatMessageCell::CVXCopyAction(UIResponder*) {}

void CVXChatMessageCell::CVXResendAction(UIResponder*) {
    // Sends without asking. The menu command comes straight here, while the failure button passes
    // through the question in btnResendAction.
    auto delegate = delegate_.lock();
    if (delegate && delegate->answers(kCVXResendActionName)) {
        delegate->CVXResendAction(comMessage_);
    }
}

void CVXChatMessageCell::btnResendAction() {
    auto* presenter = c_topPresentedViewController();
    if (!presenter) {
        return;
    }
    auto alert = UIAlertController::alertControllerWithTitle("", "重发该消息？",
                                                             UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
    // The alert can outlive the row, so its action holds the cell weakly and does nothing once the
    // cell is gone.
    std::weak_ptr<UIView> weak = ptr();
    alert->addAction(
        UIAlertAction::actionWithTitle("重发", UIAlertActionStyle::Default, [weak](UIAlertAction&) {
            if (auto self = std::static_pointer_cast<CVXChatMessageCell>(weak.lock())) {
                self->CVXResendAction(nullptr);
            }
        }));
    presenter->presentViewController(alert, true);
}
