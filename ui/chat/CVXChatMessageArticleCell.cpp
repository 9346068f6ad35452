/*
 * Builds the whole row once in the constructor, after which only the contents change.
 * configureWithMessage replaces the title and picture and keeps the article in currentContent_,
 * which a later tap reads for its address. The picture is the slow part: the image view loads it
 * while its loading handler drives the spinner, and prepareForReuse stops that load before the row
 * serves another message. Taps land on the bubble button, since the card inside it takes no
 * touches.
 */
#include "ui/chat/CVXChatMessageArticleCell.h"

#include "ui/widgets/CVXViewExtensions.h"

namespace {

const CVXMessageCellRegistrar registrarOfCVXChatMessageArticleCell(
    CVXMessageCellRegistrar::Map::Content, kCVXContentTypeArticle,
    CVXMessageCellClassOf<CVXChatMessageArticleCell>());

bool endsWith(const std::string& text, std::string_view tail) {
    // The length test has to come first: the subtraction is unsigned, so for a text shorter than
    // the tail it would wrap and compare would throw std::out_of_range. For "a/null", 6 characters
    // long, the 4 from position 2 are compared; an empty address gives false.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail.data(), tail.size()) == 0;
}

}  // namespace

CVXChatMessageArticleCell::CVXChatMessageArticleCell(UITableViewCellStyle style,
                                                     std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    const double width = c_screenWidth();
    setFrame({0, 0, width, 263});
    setBackgroundColor(std::nullopt);
    setSelectionStyle(UITableViewCellSelectionStyle::None);

    // 12.5 points stay free above and below: 12.5 + 238 + 12.5 makes the 263 that
    // heightWithMessage returns, so these numbers have to change together.
    bubbleButton_ = std::make_shared<UIButton>(CGRectMake(36, 12.5, width - 72, 238));
    bubbleButton_->setBackgroundColor(UIColor::rgba(46 / 255.0, 174 / 255.0, 218 / 255.0, 0.6));
    bubbleButton_->layer().setCornerRadius(14.2);
    bubbleButton_->setClipsToBounds(true);
    bubbleButton_->addHandler([this](UIControl&, uint32_t) { p_handleBubbleClick(); },
                              UIControlEvents::ControlEventTouchUpInside);
    addSubview(bubbleButton_);

    const CGRect button = bubbleButton_->bounds();
    auto card = UIView::create({5, 5, button.size.width - 10, button.size.height - 10});
    card->setBackgroundColor(UIColor::whiteColor());
    card->layer().setCornerRadius(10.2);
    card->setClipsToBounds(true);
    // Touches on the card are the button's.
    card->setUserInteractionEnabled(false);
    bubbleButton_->addSubview(card);

    const double cardWidth = card->frame().size.width;
    const double cardHeight = card->frame().size.height;
    titleLabel_ = UILabel::create({10, 0, cardWidth - 20, 34});
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(13.5));
    card->addSubview(titleLabel_);

    const CGRect title = titleLabel_->frame();
    imageView_ = platform::uikit::URLImageView::create({10, title.maxY(), title.size.width, 152});
    imageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView_->setClipsToBounds(true);
    card->addSubview(imageView_);
    spinner_ = UIActivityIndicatorView::withStyle(UIActivityIndicatorViewStyle::White);
    // The spinner is a child of the picture, so its centre is taken from bounds, in the picture's
    // own coordinates, and not from frame.
    spinner_->setCenter({imageView_->bounds().midX(), imageView_->bounds().midY()});
    imageView_->addSubview(spinner_);
    imageView_->setLoadingHandler([this](bool loading) {
        if (loading) {
            spinner_->startAnimating();
        } else {
            spinner_->stopAnimating();
        }
    });

    // The title ends at 34 and the picture at 34 + 152 = 186, so in the 228-point card the text
    // starts at 196 and is 228 - 186 - 10 = 32 high.
    const CGRect picture = imageView_->frame();
    bodyLabel_ = UILabel::create(
        {15, picture.maxY() + 10, picture.size.width - 10, cardHeight - picture.maxY() - 10});
    bodyLabel_->setFont(UIFont::systemFontOfSize(11.5));
    bodyLabel_->setTextColor(UIColor::blackColor());
    bodyLabel_->setBackgroundColor(std::nullopt);
    bodyLabel_->setNumberOfLines(3);
    card->addSubview(bodyLabel_);

    auto line = UIView::create({15, picture.maxY() + 10, picture.size.width - 10, 1});
    line->setBackgroundColor(UIColor::white(0.8));
    card->addSubview(line);

    auto arrow = UILabel::create({picture.size.width - 5, picture.maxY() + 10, 15, 30});
    arrow->setText(">");
    arrow->setTextColor(UIColor::white(92 / 255.0));
    card->addSubview(arrow);
}

void CVXChatMessageArticleCell::configureWithMessage(const std::shared_ptr<CVXMessage>& message,
                                                     UITableView&, const NSIndexPath&) {
    // The cast of a null pointer gives null, so a null message, one that is no chat message and
    // one with other content all leave currentContent_ empty: the title is blank and a tap reports
    // nothing.
    const auto* chat = dynamic_cast<const CVXChatMessage*>(message.get());
    currentContent_ =
        chat ? std::dynamic_pointer_cast<CVXArticleContent>(chat->content()) : nullptr;
    titleLabel_->setText(currentContent_ ? currentContent_->title() : std::string());
    bodyLabel_->setText("阅读全文");
    const std::string url = currentContent_ ? currentContent_->imageUrl() : std::string();
    // An address ending in "null" counts as no picture. The load is cancelled before the view is
    // cleared, or a picture requested earlier could still fill it.
    if (endsWith(url, "null")) {
        imageView_->cancelImageLoad();
        imageView_->setImage(nullptr);
        return;
    }
    // Only http and https addresses load; any other leaves the picture empty.
    if (!imageView_->setImageWithURL(url)) {
        imageView_->setImage(nullptr);
    }
}

void CVXChatMessageArticleCell::prepareForReuse() {
    UITableViewCell::prepareForReuse();
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
}

void CVXChatMessageArticleCell::p_handleBubbleClick() {
    auto delegate = delegate_.lock();
    // The lock both tests that the delegate still exists and keeps it alive during the call.
    if (delegate && currentContent_ && delegate->answers(kCVXDidClickArticleOperation)) {
        delegate->messageCellDidClickArticleWithUrl(*this, currentContent_->detailUrl());
    }
}
