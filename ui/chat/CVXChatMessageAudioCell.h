// A voice message: a bubble whose length grows with the recording's
// duration, a speaker icon that animates while this message plays, the
// duration in seconds beside it and, for a received message not yet played,
// a red dot. A tap fetches the file and plays it through the shared player
// and, for a received message, tells the delegate at once (the chat screen
// marks it played). A failed sent one offers "重发". The icon follows the
// player's start and stop notices for this message's identifier only. Views
// on the main queue only; the notices may come from any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "ui/chat/CVXChatMessageCell.h"

class ZELAmrPlayer;

class CVXChatMessageAudioCell : public CVXChatMessageCell {
public:
    static constexpr const char* kClassName = "CVXChatMessageAudioCell";
    static std::string reuseIdentifier() { return reuseIdentifierForClassName(kClassName); }
    // 53, 73 for a received group message.
    static double heightWithMessage(const CVXMessage& message);
    // The bubble's length for a duration on the main screen's width.
    static int bubbleLengthForDuration(double duration);

    CVXChatMessageAudioCell(UITableViewCellStyle style, std::string reuseIdentifier);
    ~CVXChatMessageAudioCell() override;

    void configureWithMessage(const std::shared_ptr<CVXMessage>& message, UITableView& tableView,
                              const NSIndexPath& indexPath) override;
    // Hides the dot and stops the icon: a reused cell never animates for
    // the message it showed before.
    void prepareForReuse() override;
    int p_bubbleLength() const;
    void CVXPlayAction(UIResponder* sender);

    const std::shared_ptr<UIImageView>& voiceImageView() const { return voiceImageView_; }
    const std::shared_ptr<UILabel>& durationLabel() const { return durationLabel_; }
    const std::shared_ptr<UIButton>& bubbleButton() const { return bubbleButton_; }
    const std::shared_ptr<UILabel>& unReadMarkLabel() const { return unReadMarkLabel_; }
    const std::shared_ptr<CVXAudioContent>& audioContent() const { return audioContent_; }

private:
    void p_layoutSent(const CVXMessage& message);
    void p_layoutReceived(const CVXMessage& message);
    // The width of the duration text in the label's font within its frame.
    double p_durationTextWidth() const;
    void p_animation(const platform::foundation::Notification& notice, bool play);

    std::shared_ptr<UIImageView> voiceImageView_;
    std::shared_ptr<UILabel> durationLabel_;
    std::shared_ptr<UIButton> bubbleButton_;
    std::shared_ptr<UILabel> unReadMarkLabel_;
    std::shared_ptr<ZELAmrPlayer> audioPlayer_;
    std::shared_ptr<CVXAudioContent> audioContent_;
    platform::foundation::NotificationCenter::Token playToken_{};
    platform::foundation::NotificationCenter::Token stopToken_{};
    // Notices are handled on the main queue, where the cell dies: one that
    // arrives after it finds this gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
