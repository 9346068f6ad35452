// A chat picture: scaled down to a box capped at a fifth of the screen's
// height and the screen's width less 105 points, clipped to the bubble's
// outline with its tail on the sender's side, a spinner until the file
// arrives. A tap on a loaded picture opens it full screen; a long press
// offers "复制" (and "重发" for a failed sent one). The display size is kept
// in the shared cache under the message's identifier. The file is asked
// for, decoded, scaled and clipped off the main queue; a result is dropped
// unless the cell still shows the configuration that asked for it. Views
// and load state on the main queue only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ui/chat/CVXChatMessageCell.h"

class CVXChatMessageImageCell : public CVXChatMessageCell {
public:
    static constexpr const char* kClassName = "CVXChatMessageImageCell";
    static constexpr float kBubbleRadius = 14.25f;
    static std::string reuseIdentifier() { return reuseIdentifierForClassName(kClassName); }
    // The picture's display size in points; cached.
    static CGSize imageSizeWithMessage(const CVXMessage& message);
    // The display height + 25, + 45 for a received group message.
    static double heightWithMessage(const CVXMessage& message);
    // A picture as its row shows it: scaled down to `size` and clipped as
    // getClipImage clips. Any thread.
    static std::shared_ptr<UIImage> clippedThumbnail(std::shared_ptr<UIImage> picture, CGSize size,
                                                     bool fromSelf);
    // The image drawn into the whole rectangle (0, 0, size) at scale 1
    // through the bubble outline: tail right for a sent message. Any thread.
    static std::shared_ptr<UIImage> getClipImage(const std::shared_ptr<UIImage>& image, CGSize size,
                                                 bool fromSelf);

    CVXChatMessageImageCell(UITableViewCellStyle style, std::string reuseIdentifier);

    void configureWithMessage(const std::shared_ptr<CVXMessage>& message, UITableView& tableView,
                              const NSIndexPath& indexPath) override;
    void prepareForReuse() override;
    // Opens the viewer with the whole picture read anew; nothing before it loaded.
    void CVXZoomAction(UIResponder* sender);
    // Puts the whole picture on the pasteboard; nothing before it loaded.
    void CVXCopyAction(UIResponder* sender) override;

    // The per-message views and load state, emptied on reuse.
    struct OtherViews {
        std::shared_ptr<UIImageView> imageView;
        std::shared_ptr<UIActivityIndicatorView> indicatorView;
        bool isRequesting = false;
        bool isLoaded = false;
        std::filesystem::path filepath;
    };
    const OtherViews& otherViews() const { return otherViews_; }
    const std::shared_ptr<UIImageView>& bubbleImageView() const { return bubbleImageView_; }
    const std::shared_ptr<CVXImageContent>& imageContent() const { return imageContent_; }

private:
    std::shared_ptr<UIImageView> p_imageView();
    void p_loadImage(CGSize size, bool sent);

    std::shared_ptr<UIImageView> bubbleImageView_;
    OtherViews otherViews_;
    std::shared_ptr<CVXImageContent> imageContent_;
    // Changes with every configuration and reuse: a late result of an
    // earlier one finds another number and is dropped.
    uint64_t configuration_ = 0;
};
