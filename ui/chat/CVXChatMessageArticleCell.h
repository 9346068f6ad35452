// A public account's article as a card: title, picture (loaded from its http
// or https address), "阅读全文"; a tap on the card reports the article's
// address to the delegate. Always 263 points high. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "ui/chat/CVXMessageCellManager.h"

class CVXChatMessageArticleCell : public UITableViewCell, public CVXMessageCell {
public:
    static constexpr const char* kClassName = "CVXChatMessageArticleCell";
    static std::string reuseIdentifier() { return "chat.cell.article"; }
    static double heightWithMessage(const CVXMessage&) { return 263; }

    CVXChatMessageArticleCell(UITableViewCellStyle style, std::string reuseIdentifier);

    void configureWithMessage(const std::shared_ptr<CVXMessage>& message, UITableView& tableView,
                              const NSIndexPath& indexPath) override;
    // Also stops a picture still loading, so a reused card never shows a
    // late picture of an earlier article.
    void prepareForReuse() override;
    bool answersSetDelegate() const override { return true; }
    void setDelegate(std::weak_ptr<CVXMessageCellDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

    const std::shared_ptr<UIButton>& bubbleButton() const { return bubbleButton_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::uikit::URLImageView>& pictureView() const { return imageView_; }
    const std::shared_ptr<UILabel>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<UIActivityIndicatorView>& loadingIndicator() const { return spinner_; }
    const std::shared_ptr<CVXArticleContent>& currentContent() const { return currentContent_; }

private:
    void p_handleBubbleClick();

    std::shared_ptr<UIButton> bubbleButton_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<platform::uikit::URLImageView> imageView_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    std::shared_ptr<UILabel> bodyLabel_;
    std::shared_ptr<CVXArticleContent> currentContent_;
    std::weak_ptr<CVXMessageCellDelegate> delegate_;
};
