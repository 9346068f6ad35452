/*
 * Shows a picture message as a thumbnail cut to the bubble's outline and fills it in when the file
 * arrives. Measuring comes first: one size gives the row its height, the bubble its frame and the
 * thumbnail its dimensions, so the three agree. Configuring a cell then starts a load, which
 * leaves the main queue to fetch, decode and scale, and returns to it to set the result. The
 * configuration counter ties that result to the request behind it. Zooming and copying read the
 * stored file again, because the views hold only the thumbnail.
 */
#include "ui/chat/CVXChatMessageImageCell.h"

#include <cmath>

#include "core/CVXCache.h"
#include "platform/dispatch/Queue.h"
#include "platform/graphics/ImageContext.h"
#include "platform/log/Log.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/Screen.h"
#include "ui/chat/CVXChatFileRequests.h"
#include "ui/chat/CVXImageViewer.h"
#include "ui/chat/UIView+QuartzShapes.h"
#include "ui/widgets/CVXImageExtensions.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

const CVXMessageCellRegistrar registrarOfCVXChatMessageImageCell(
    CVXMessageCellRegistrar::Map::Content, kCVXContentTypeImage,
    CVXMessageCellClassOf<CVXChatMessageImageCell>());

constexpr const char* kZoomActionName = "CVXZoomAction:";

// Null covers both a message that is no chat message and one with another kind of content; such a
// message measures as zero and no file is requested for it.
std::shared_ptr<CVXImageContent> imageContentOf(const CVXMessage& message) {
    const auto* chat = dynamic_cast<const CVXChatMessage*>(&message);
    return chat ? std::dynamic_pointer_cast<CVXImageContent>(chat->content()) : nullptr;
}

}  // namespace

CGSize CVXChatMessageImageCell::imageSizeWithMessage(const CVXMessage& message) {
    auto measure = [&message] {
        auto content = imageContentOf(message);
        const double scale = platform::uikit::Screen::mainScreen().scale();
        // Pixels become points, then the height is capped before the width, each cap keeping the
        // proportions. On a 320 x 568 screen at scale 2 the box is 215 x 113.6: a picture of 2000
        // x 400 pixels is 1000 x 200 points, shrinks to 568 x 113.6 and then to 215 x 43.
        double w = content ? static_cast<float>(content->width()) / scale : 0;
        double h = content ? static_cast<float>(content->height()) / scale : 0;
        const double maxHeight = 0.2 * c_screenHeight();
        const double maxWidth = c_screenWidth() - 105;
        if (h > maxHeight) {
            w = w * maxHeight / h;
            h = maxHeight;
        }
        if (w > maxWidth) {
            h = h * maxWidth / w;
            w = maxWidth;
        }
        // Sizes from a peer may be anything: nothing below zero or beyond reason.
        if (!(w > 0) || !(h > 0)) {
            // One bad side clears both, so no size with a single usable dimension gets into the
            // cache.
            w = 0;
            h = 0;
        }
        return CVXValue::list({w, h});
    };
    // Messages with an empty identifier would share one cache key and so one size; they are
    // measured on each call.
    CVXValue size =
        message.identifier().empty()
            ? measure()
            : CVXCache::tryForKey("message.image.size." + message.identifier(), measure);
    // A cached value of another shape gives a zero size instead of an index past the end of the
    // list.
    if (!size.isList() || size.asList().size() != 2) {
        return CGSizeZero;
    }
    return {size.asList()[0].toDouble(), size.asList()[1].toDouble()};
}

double CVXChatMessageImageCell::heightWithMessage(const CVXMessage& message) {
    // The bubble starts 12.5 points down, so 25 leaves the same space below it. A picture 113.6
    // high makes a row of 138.6, or 158.6 when received in a group.
    return imageSizeWithMessage(message).height +
           (CVXChatMessageCell::isReceivedGroupMessage(message) ? 45 : 25);
}

std::shared_ptr<UIImage> CVXChatMessageImageCell::clippedThumbnail(std::shared_ptr<UIImage> picture,
                                                                   CGSize size, bool fromSelf) {
    // Halved while at least twice the size in both directions: each half is
    // an exact 2 x 2 average, cheap however large the picture; the last,
    // smaller step is left to the clip's own filtered draw.
    while (picture && picture->imageOrientation() == platform::graphics::ImageOrientation::Up) {
        // For a target of 85.2 x 113.6, a 1200 x 1600 bitmap goes to 600 x 800, 300 x 400 and 150
        // x 200. The next half, 75 x 100, would be smaller than the target, so the loop stops and
        // the final draw shrinks from 150 x 200.
        const auto& bitmap = picture->bitmap();
        const double w = std::floor(bitmap->width() / 2.0), h = std::floor(bitmap->height() / 2.0);
        if (w < size.width || h < size.height) {
            break;
        }
        platform::graphics::ImageContext half({w, h});
        if (!half.context()) {
            break;
        }
        half.context()->drawImage(*picture, {0, 0, w, h});
        picture = half.image();
    }
    // The loop above compares raw bitmap sides, which need not be the displayed ones when the
    // picture is turned; such pictures take this path instead.
    if (picture && picture->imageOrientation() != platform::graphics::ImageOrientation::Up) {
        picture = c_thumbnailWithSize(picture, size);
    }
    return getClipImage(picture, size, fromSelf);
}

std::shared_ptr<UIImage> CVXChatMessageImageCell::getClipImage(
    const std::shared_ptr<UIImage>& image, CGSize size, bool fromSelf) {
    const CGRect rect{0, 0, size.width, size.height};
    platform::graphics::ImageContext imageContext(size);
    auto* context = imageContext.context();
    if (!context || !image) {
        return nullptr;
    }
    // A clip affects only what is drawn after it, so it has to be set before the image.
    context->clip(fromSelf ? rightTailpathwithFrame(rect, kBubbleRadius)
                           : leftTailpathwithFrame(rect, kBubbleRadius));
    context->drawImage(*image, rect);
    return imageContext.image();
}

CVXChatMessageImageCell::CVXChatMessageImageCell(UITableViewCellStyle style,
                                                 std::string reuseIdentifier)
    : CVXChatMessageCell(style, std::move(reuseIdentifier)) {
    bubbleImageView_ = UIImageView::create();
    bubbleImageView_->setUserInteractionEnabled(true);
    addSubview(bubbleImageView_);
    setBackgroundColor(std::nullopt);
    // The name must match the one given to addGesture in configureWithMessage. The handler holds a
    // plain `this`, so it must not be called once the cell is gone.
    defineAction(kZoomActionName, [this](UIResponder* sender) { CVXZoomAction(sender); });
}

void CVXChatMessageImageCell::prepareForReuse() {
    CVXChatMessageCell::prepareForReuse();
    // The picture view is detached before its last reference here is dropped. With otherViews_
    // empty the next configuration builds new views and starts with both load flags false, and the
    // new number shuts out a load still under way.
    if (otherViews_.imageView) {
        otherViews_.imageView->removeFromSuperview();
    }
    otherViews_ = OtherViews{};
    ++configuration_;
}

std::shared_ptr<UIImageView> CVXChatMessageImageCell::p_imageView() {
    // Built on first use after construction or reuse. The spinner takes the bounds of a view that
    // has no size yet and relies on the autoresizing mask to follow when configureWithMessage sets
    // the frame.
    if (!otherViews_.imageView) {
        auto imageView = UIImageView::create();
        imageView->setClipsToBounds(true);
        auto spinner = UIActivityIndicatorView::withStyle(UIActivityIndicatorViewStyle::White);
        spinner->setFrame(imageView->bounds());
        spinner->setAutoresizingMask(UIViewAutoresizing::FlexibleWidth |
                                     UIViewAutoresizing::FlexibleHeight);
        imageView->addSubview(spinner);
        otherViews_.imageView = imageView;
        otherViews_.indicatorView = spinner;
    }
    return otherViews_.imageView;
}

void CVXChatMessageImageCell::configureWithMessage(const std::shared_ptr<CVXMessage>& message,
                                                   UITableView&, const NSIndexPath&) {
    if (!message) {
        return;
    }
    imageContent_ = imageContentOf(*message);
    const CGSize size = imageSizeWithMessage(*message);
    const double height = heightWithMessage(*message);
    const double width = frame().size.width;
    const auto* chat = dynamic_cast<const CVXChatMessage*>(message.get());
    // Loops over a copy, since removing a view changes the list of subviews.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(bubbleImageView_->subviews())) {
        sub->removeFromSuperview();
    }
    const bool sent = isOutgoing(*message);
    if (sent) {
        // A sent bubble ends 50 points from the row's right edge: a picture 85.2 wide in a row of
        // 320 starts at 184.8 and ends at 270. The row's frame must therefore have its width
        // before this runs.
        const CGRect bubble{width - size.width - 50, 12.5, size.width, size.height};
        bubbleImageView_->setFrame(bubble);
        makeCopyMenuView(*message, bubble)->addGesture(1, {kZoomActionName});
    } else {
        const CGRect bubble{chat && chat->isGroupMessage() ? 60.0 : 50.0, 12.5, size.width,
                            size.height};
        bubbleImageView_->setFrame(bubble);
        makeCopyMenuView(*message, bubble)->addGesture(1, {kZoomActionName});
    }
    auto imageView = p_imageView();
    imageView->setFrame({0, 0, size.width, size.height});
    // A new configuration: whatever an earlier one still waits for is dropped.
    ++configuration_;
    p_loadImage(size, sent);
    configureAvatarWithMessage(message, height);
    bubbleImageView_->addSubview(imageView);
}

// Needs a cell owned by a shared_ptr, because shared_from_this is used. The request holds the cell
// only weakly, so a slow download does not keep a discarded cell alive.
void CVXChatMessageImageCell::p_loadImage(CGSize size, bool sent) {
    otherViews_.indicatorView->startAnimating();
    if (otherViews_.isLoaded) {
        otherViews_.indicatorView->stopAnimating();
    }
    if (otherViews_.isRequesting || otherViews_.isLoaded || !imageContent_) {
        return;
    }
    otherViews_.isRequesting = true;
    std::weak_ptr<CVXChatMessageImageCell> weak =
        std::static_pointer_cast<CVXChatMessageImageCell>(shared_from_this());
    const uint64_t token = configuration_;
    const std::string resource = imageContent_->resource();
    // Runs on the main queue: only for the configuration that asked.
    auto land = [weak, token](std::shared_ptr<UIImage> clipped, std::filesystem::path path) {
        auto self = weak.lock();
        if (!self || self->configuration_ != token) {
            return;
        }
        auto& views = self->otherViews_;
        views.isRequesting = false;
        views.indicatorView->stopAnimating();
        if (!clipped) {
            // Failed: the next configuration asks again.
            return;
        }
        views.isLoaded = true;
        // Stored together with isLoaded, which the zoom and copy actions test before they use the
        // path.
        views.filepath = std::move(path);
        views.imageView->setImage(std::move(clipped));
    };
    // Everything the background work needs is captured by value; it never reads the cell's fields,
    // which belong to the main queue.
    platform::dispatch::globalQueue()->async([resource, size, sent, land] {
        cvxchatfiles::requestImage(
            resource, [size, sent, land](bool failed, std::optional<std::filesystem::path> path) {
                // Stays null when the request fails, the file is no picture or the clipping fails;
                // `land` treats these alike.
                std::shared_ptr<UIImage> clipped;
                if (failed || !path) {
                    platform::log::info(platform::log::App, "get image file error");
                } else if (auto picture = UIImage::withContentsOfFile(*path)) {
                    // Decoded, scaled and clipped here, off the main queue.
                    clipped = clippedThumbnail(std::move(picture), size, sent);
                } else {
                    platform::log::info(platform::log::App, "get image file error: not a picture");
                }
                platform::dispatch::mainQueue()->async(
                    [land, clipped, at = path.value_or(std::filesystem::path())] {
                        land(clipped, at);
                    });
            });
    });
}

void CVXChatMessageImageCell::CVXZoomAction(UIResponder*) {
    if (!otherViews_.isLoaded) {
        return;
    }
    auto picture = UIImage::withContentsOfFile(otherViews_.filepath);
    if (!picture) {
        return;
    }
    // Converting to a null view gives window coordinates, so the viewer gets the bubble's place on
    // the screen and not its place in the row.
    const CGRect start = bubbleImageView_->convertRectToView(bubbleImageView_->bounds(), nullptr);
    CVXImageViewer::defaultViewer()->showWithImage(picture, start);
}

void CVXChatMessageImageCell::CVXCopyAction(UIResponder*) {
    if (!otherViews_.isLoaded) {
        return;
    }
    if (auto picture = UIImage::withContentsOfFile(otherViews_.filepath)) {
        UIPasteboard::generalPasteboard().setImage(std::move(picture));
    }
}
