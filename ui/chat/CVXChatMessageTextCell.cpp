/*
 * Shows a chat text in a bubble sized to fit it. One shared label measures the text, the result is
 * cached per message, and both the row height and the bubble frame are derived from it, so the
 * fixed paddings in the height and in the frames have to change together. Configuring a cell fills
 * in the same bubble and label each time, with the colours, insets and menu that fit a sent or a
 * received message.
 */
#include "ui/chat/CVXChatMessageTextCell.h"

#include "core/CVXCache.h"
#include "ui/widgets/CVXEmotionProvider.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

const CVXMessageCellRegistrar registrarOfCVXChatMessageTextCell(
    CVXMessageCellRegistrar::Map::Content, kCVXContentTypeText,
    CVXMessageCellClassOf<CVXChatMessageTextCell>());

// Anything but a text message gives an empty string, so measuring, showing and copying need no
// check of their own.
std::string bodyOf(const CVXMessage& message) {
    const auto* chat = dynamic_cast<const CVXChatMessage*>(&message);
    const auto* text = chat ? dynamic_cast<const CVXTextContent*>(chat->content().get()) : nullptr;
    return text ? text->body() : std::string();
}

const UIColor kSentTextColor = UIColor::rgba(0, 90 / 255.0, 152 / 255.0);

}  // namespace

const UIFont& CVXChatMessageTextCell::textFont() {
    static const UIFont font = UIFont::systemFontOfSize(15);
    return font;
}

// Built on the first call and shared by all measurements. Each one overwrites the label's text, so
// two must not run at the same time.
ZELEmotionLabel& CVXChatMessageTextCell::calcSizeLabel() {
    static const std::shared_ptr<ZELEmotionLabel> label = [] {
        auto made = ZELEmotionLabel::initWithProvider(CVXEmotionProvider::sharedProvider());
        made->setFont(textFont());
        made->setLineBreakMode(NSLineBreakMode::WordWrap);
        return made;
    }();
    return *label;
}

std::string CVXChatMessageTextCell::cacheKeyForMessage(const CVXMessage& message) {
    return "message.text.size." + message.identifier();
}

CGSize CVXChatMessageTextCell::textSizeWithMessage(const CVXMessage& message) {
    auto measure = [&message] {
        auto& label = calcSizeLabel();
        label.setText(bodyOf(message));
        // The bubble adds 38 points to the text, so the widest one is 80 points narrower than the
        // screen: on 320 points the text wraps at 202 and the bubble ends up at most 240 wide.
        CGSize s = label.preferredSizeWithMaxWidth(c_screenWidth() - 118);
        return CVXValue::list({s.width, s.height});
    };
    // Messages without an identifier would all share one key: measured each time.
    CVXValue size = message.identifier().empty()
                        ? measure()
                        : CVXCache::tryForKey(cacheKeyForMessage(message), measure);
    if (!size.isList() || size.asList().size() != 2) {
        return CGSizeZero;
    }
    return {size.asList()[0].toDouble(), size.asList()[1].toDouble()};
}

double CVXChatMessageTextCell::heightWithMessage(const CVXMessage& message) {
    return textSizeWithMessage(message).height +
           (CVXChatMessageCell::isReceivedGroupMessage(message) ? 59 : 39);
}

CVXChatMessageTextCell::CVXChatMessageTextCell(UITableViewCellStyle style,
                                               std::string reuseIdentifier)
    : CVXChatMessageCell(style, std::move(reuseIdentifier)) {
    bubbleImageView_ = UIImageView::create();
    bubbleImageView_->setUserInteractionEnabled(true);
    bodyLabel_ = ZELEmotionLabel::initWithProvider(CVXEmotionProvider::sharedProvider());
    // Font and wrapping must equal those of calcSizeLabel; otherwise the text would break
    // differently from how it was measured and no longer fit its frame.
    bodyLabel_->setFont(textFont());
    bodyLabel_->setLineBreakMode(NSLineBreakMode::WordWrap);
    bodyLabel_->setNumberOfLines(0);
    bodyLabel_->setBackgroundColor(std::nullopt);
    bubbleImageView_->addSubview(bodyLabel_);
    addSubview(bubbleImageView_);
    setBackgroundColor(std::nullopt);
}

void CVXChatMessageTextCell::configureWithMessage(const std::shared_ptr<CVXMessage>& message,
                                                  UITableView&, const NSIndexPath&) {
    if (!message) {
        return;
    }
    const CGSize size = textSizeWithMessage(*message);
    const double height = heightWithMessage(*message);
    const double width = frame().size.width;
    const auto* chat = dynamic_cast<const CVXChatMessage*>(message.get());
    if (isOutgoing(*message)) {
        bubbleImageView_->setImage(bubbleImage(true));
        // A text of 100 x 18 in a row 320 wide gets a bubble of 138 x 32 at x = 132, ending 50
        // points from the right edge. Its row is 18 + 39 = 57 high: the bubble's 32 with 12.5
        // above and below.
        CGRect bubble{width - (size.width + 38) - 50, 12.5, size.width + 38, size.height + 14};
        bubbleImageView_->setFrame(bubble);
        makeCopyMenuView(*message, bubble);
        bodyLabel_->setText(bodyOf(*message));
        bodyLabel_->setTextColor(kSentTextColor);
        bodyLabel_->setFrame({15, 7, size.width, size.height});
    } else {
        auto menu = makeMenuView({"复制"});
        menu->addGesture(0, {kCVXCopyActionName});
        bubbleImageView_->setImage(bubbleImage(false));
        CGRect bubble{chat && chat->isGroupMessage() ? 60.0 : 50.0, 12.5, size.width + 38,
                      size.height + 14};
        bubbleImageView_->setFrame(bubble);
        menu->setFrame(bubble);
        // The cell may have shown a failed sent message before, so the button is hidden
        // explicitly.
        hideFailButton(true);
        bodyLabel_->setText(bodyOf(*message));
        bodyLabel_->setTextColor(UIColor::whiteColor());
        // The insets mirror those of a sent text: 23 before and 15 after, against 15 before and 23
        // after.
        bodyLabel_->setFrame({23, 7, size.width, size.height});
    }
    configureAvatarWithMessage(message, height);
}

void CVXChatMessageTextCell::CVXCopyAction(UIResponder*) {
    if (comMessage()) {
        UIPasteboard::generalPasteboard().setString(bodyOf(*comMessage()));
    }
}
