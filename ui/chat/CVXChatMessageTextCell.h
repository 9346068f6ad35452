// A chat text in a stretchable bubble that grows with it: emotion tokens drawn
// as pictures, the text wrapped at the screen width less 118 points; a long
// press offers "复制", and "重发" for a failed message. Measured sizes are kept
// in the shared cache under the message's identifier. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "ui/chat/CVXChatMessageCell.h"
#include "ui/widgets/ZELEmotionLabel.h"

class CVXChatMessageTextCell : public CVXChatMessageCell {
public:
    static constexpr const char* kClassName = "CVXChatMessageTextCell";
    static std::string reuseIdentifier() { return reuseIdentifierForClassName(kClassName); }
    // The text's height + 39, + 59 for a received group message.
    static double heightWithMessage(const CVXMessage& message);

    static const UIFont& textFont();
    // The one label that measures every text cell's text.
    static ZELEmotionLabel& calcSizeLabel();
    // The size of the message's text within the width; cached.
    static CGSize textSizeWithMessage(const CVXMessage& message);
    static std::string cacheKeyForMessage(const CVXMessage& message);

    CVXChatMessageTextCell(UITableViewCellStyle style, std::string reuseIdentifier);

    void configureWithMessage(const std::shared_ptr<CVXMessage>& message, UITableView& tableView,
                              const NSIndexPath& indexPath) override;
    // Puts the text, tokens as typed, on the general pasteboard.
    void CVXCopyAction(UIResponder* sender) override;

    const std::shared_ptr<UIImageView>& bubbleImageView() const { return bubbleImageView_; }
    const std::shared_ptr<ZELEmotionLabel>& bodyLabel() const { return bodyLabel_; }

private:
    std::shared_ptr<UIImageView> bubbleImageView_;
    std::shared_ptr<ZELEmotionLabel> bodyLabel_;
};
