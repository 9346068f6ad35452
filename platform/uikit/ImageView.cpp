/*
 * Chooses which image the view shows at this moment and where it lands in the view's rectangle.
 * Drawing asks displayedImage() for the image, then, unless the image is stretchable, placeImage()
 * for its rectangle. Animation is arithmetic on the clock: starting stores a time, and the running
 * state and current frame are worked out from it whenever asked.
 */
#include "platform/uikit/ImageView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/Clock.h"

namespace platform::uikit {

namespace {
double nowSeconds() {
    return std::chrono::duration<double>(dispatch::clock()->now().time_since_epoch()).count();
}
}  // namespace

std::shared_ptr<ImageView> ImageView::withImage(ImagePtr image) {
    auto view = create();
    if (image) {
        view->setFrame({{0, 0}, image->size()});
    }
    // Moved only after the frame was sized from it; the other order would leave a null pointer to
    // read the size from.
    view->setImage(std::move(image));
    return view;
}

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void ImageView::setImage(ImagePtr image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(ImagePtr image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
}

double ImageView::animationDuration() const {
    // Thirty frames a second unless a duration was set.
    return animationDuration_ > 0 ? animationDuration_ : double(animationImages_.size()) / 30.0;
}

void ImageView::startAnimating() {
    if (animationImages_.empty()) {
        return;
    }
    animating_ = true;
    startedAt_ = nowSeconds();
}

void ImageView::stopAnimating() {
    animating_ = false;
}

// The flag stays set when the repeats run out, and the clock decides. With 15 images, no set
// duration and a count of 2, the answer turns false 1 second after the start.
bool ImageView::isAnimating() const {
    if (!animating_) {
        return false;
    }
    if (repeatCount_ <= 0) {
        return true;
    }
    return nowSeconds() - startedAt_ < animationDuration() * repeatCount_;
}

ImagePtr ImageView::displayedImage() const {
    if (isAnimating()) {
        double d = animationDuration();
        size_t n = animationImages_.size();
        double elapsed = nowSeconds() - startedAt_;
        // The position in the current round scaled to an index: 4 images over 2 seconds, 2.5
        // seconds in, give 0.5 / 2 * 4 = 1, the second image. The remainder by n catches a product
        // rounded up to n.
        size_t index = d > 0 ? static_cast<size_t>(std::fmod(elapsed, d) / d * double(n)) % n : 0;
        return animationImages_[index];
    }
    if (highlighted_ && highlightedImage_) {
        return highlightedImage_;
    }
    return image_;
}

Size ImageView::sizeThatFits(Size) const {
    return image_ ? image_->size() : Size{};
}

Rect ImageView::placeImage(Size s, const Rect& b, ContentMode mode) {
    double x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // An image without area has no ratio and would divide by zero below.
            if (s.width <= 0 || s.height <= 0) {
                return b;
            }
            double fx = w / s.width, fy = h / s.height;
            // For a 200 by 100 image in 100 by 100 bounds the factors are 0.5 and 1: fit gives 100
            // by 50 at y 25, fill gives 200 by 100 at x -50, reaching past the bounds.
            double f = mode == ContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
            double iw = s.width * f, ih = s.height * f;
            return {x + (w - iw) / 2, y + (h - ih) / 2, iw, ih};
        }
        case ContentMode::Center:
            return {x + (w - s.width) / 2, y + (h - s.height) / 2, s.width, s.height};
        case ContentMode::Top:
            return {x + (w - s.width) / 2, y, s.width, s.height};
        case ContentMode::Bottom:
            return {x + (w - s.width) / 2, y + h - s.height, s.width, s.height};
        case ContentMode::Left:
            return {x, y + (h - s.height) / 2, s.width, s.height};
        case ContentMode::Right:
            return {x + w - s.width, y + (h - s.height) / 2, s.width, s.height};
        case ContentMode::TopLeft:
            return {x, y, s.width, s.height};
        case ContentMode::TopRight:
            return {x + w - s.width, y, s.width, s.height};
        case ContentMode::BottomLeft:
            return {x, y + h - s.height, s.width, s.height};
        case ContentMode::BottomRight:
            return {x + w - s.width, y + h - s.height, s.width, s.height};
    }
    return b;
}

void ImageView::draw(graphics::Context& context, const Rect& rect) {
    ImagePtr image = displayedImage();
    if (!image) {
        return;
    }
    // A stretchable image fills the view whatever the mode.
    Rect r = image->capInsets() ? rect : placeImage(image->size(), rect, contentMode());
    context.drawImage(*image, r);
}

}  // namespace platform::uikit
