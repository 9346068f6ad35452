/*
 * Shows one picture in a window of its own, growing from a given rectangle to the screen and
 * shrinking back into it. showWithImage resets the state left by the last picture, then animates
 * the window and the image view together. Taps work through two flags: one marks a close that is
 * waiting, the other a zoom made by double tap. Since the single viewer is reused, each opening
 * must clear both flags and the zoom before it sets new frames.
 */
#include "ui/chat/CVXImageViewer.h"

#include "platform/dispatch/Queue.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TapGestureRecognizer.h"

namespace {

constexpr double kAnimation = 0.25;

// The wait after a single tap, as the dispatch queue's own duration type. It repeats the value of
// kAnimation, so changing one leaves the other as it was.
const platform::dispatch::Duration kAnimationDuration =
    std::chrono::duration_cast<platform::dispatch::Duration>(std::chrono::duration<double>(0.25));

CGRect screenBounds() {
    return platform::uikit::Screen::mainScreen().bounds();
}

}  // namespace

std::shared_ptr<CVXImageViewer> CVXImageViewer::defaultViewer() {
    // Main queue only, so made once without a lock; kept for the whole run.
    static const std::shared_ptr<CVXImageViewer> viewer = [] {
        auto made = std::make_shared<CVXImageViewer>();
        // Set up only after make_shared returns: p_setUp needs shared_from_this, which has no
        // owner to give inside the constructor.
        made->p_setUp();
        return made;
    }();
    return viewer;
}

CVXImageViewer::CVXImageViewer() : UIWindow(screenBounds()) {}

CVXImageViewer::~CVXImageViewer() = default;

std::shared_ptr<CVXImageViewer> CVXImageViewer::p_self() {
    return std::static_pointer_cast<CVXImageViewer>(shared_from_this());
}

void CVXImageViewer::p_setUp() {
    // showWithImage calls this too, for a viewer made directly; the flag keeps views and
    // recognizers from being added twice.
    if (setUp_) {
        return;
    }
    setUp_ = true;
    setWindowLevel(kStatusBarWindowLevel + 1);
    setAutoresizesSubviews(true);
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(true);
    setHidden(true);

    scrollView_ = UIScrollView::create(frame());
    scrollView_->setDelegate(std::shared_ptr<UIScrollViewDelegate>(p_self()));
    scrollView_->setMaximumZoomScale(2);
    scrollView_->setMinimumZoomScale(1);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setAutoresizingMask(UIViewAutoresizing::FlexibleWidth |
                                     UIViewAutoresizing::FlexibleHeight);
    addSubview(scrollView_);

    imageView_ = UIImageView::create();
    imageView_->setUserInteractionEnabled(true);
    // The recognizers belong to a view this viewer owns, so a strong pointer in their handlers
    // would form a cycle and the viewer would never be freed.
    std::weak_ptr<CVXImageViewer> weak = p_self();
    auto single = platform::uikit::TapGestureRecognizer::create();
    single->setNumberOfTapsRequired(1);
    single->addHandler([weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) {
            self->p_handleSingleTap();
        }
    });
    auto twice = platform::uikit::TapGestureRecognizer::create();
    twice->setNumberOfTapsRequired(2);
    twice->addHandler([weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) {
            self->p_handleDoubleTap();
        }
    });
    // Nothing ties the two recognizers together, so a single tap may be reported at the start of a
    // double one. The delay in p_handleSingleTap sorts that out.
    imageView_->addGestureRecognizer(single);
    imageView_->addGestureRecognizer(twice);
    scrollView_->addSubview(imageView_);
}

CGRect CVXImageViewer::p_defaultFrameForImage(const UIImage& image) {
    const CGRect screen = screenBounds();
    const double W = screen.size.width, H = screen.size.height;
    const double scale = platform::uikit::Screen::mainScreen().scale();
    // Turns the image's own points into screen points through pixels; a screen scale of zero
    // counts as 1 to avoid dividing by it.
    const double pointScale = image.scale() / (scale > 0 ? scale : 1);
    double w = image.size().width * pointScale;
    double h = image.size().height * pointScale;
    if (w <= 0 || h <= 0) {
        return CGRectZero;
    }
    // The first two steps enlarge to cover the screen, the last two shrink to fit, keeping the
    // proportions. On a 300 by 600 screen, a picture of 200 by 100 points grows to 1200 by 600,
    // then shrinks to 300 by 150 and is placed at (0, 225).
    if (h < H) {
        w = w * H / h;
        h = H;
    }
    if (w < W) {
        h = h * W / w;
        w = W;
    }
    if (h > H) {
        w = w * H / h;
        h = H;
    }
    if (w > W) {
        h = h * W / w;
        w = W;
    }
    return {(W - w) / 2, (H - h) / 2, w, h};
}

bool CVXImageViewer::showWithImage(const std::shared_ptr<UIImage>& image, CGRect initialFrame) {
    p_setUp();
    // A picture without pixels has no frame to fit: it never opens.
    if (!image || image->size().width <= 0 || image->size().height <= 0) {
        return false;
    }
    initialFrame_ = initialFrame;
    // A close still waiting from the last picture finds this false in p_hide and does nothing.
    tapFlag_ = false;
    tapDoubleFlag_ = false;
    // Must come before the frames are set, or they would be applied to a view still zoomed from
    // the last picture.
    scrollView_->setZoomScale(1, false);
    scrollView_->setBackgroundColor(std::nullopt);
    // The window takes the thumbnail's rectangle, so the image view inside it starts at the
    // origin.
    imageView_->setFrame({0, 0, initialFrame.size.width, initialFrame.size.height});
    imageView_->setImage(image);
    setFrame(initialFrame);
    setHidden(false);
    std::weak_ptr<CVXImageViewer> weak = p_self();
    const CGRect fitted = p_defaultFrameForImage(*image);
    UIView::animateWithDuration(
        kAnimation,
        [this, fitted] {
            setFrame(screenBounds());
            imageView_->setFrame(fitted);
        },
        [weak](bool) {
            if (auto self = weak.lock()) {
                // The black background and content size come only once the growth has ended; until
                // then what lies behind stays visible around the picture.
                self->scrollView_->setBackgroundColor(UIColor::blackColor());
                self->scrollView_->setContentSize(self->imageView_->frame().size);
            }
        });
    return true;
}

void CVXImageViewer::p_handleSingleTap() {
    // Marks a close as waiting. A double tap within the delay clears the mark, and p_hide then
    // returns at once.
    tapFlag_ = true;
    std::weak_ptr<CVXImageViewer> weak = p_self();
    platform::dispatch::mainQueue()->after(kAnimationDuration, [weak] {
        if (auto self = weak.lock()) {
            self->p_hide();
        }
    });
}

void CVXImageViewer::p_handleDoubleTap() {
    // A pending close is called off.
    tapFlag_ = false;
    // The flag tells whether the last double tap zoomed in: the first goes to 2, the next back to
    // 1. Zooming by pinch does not change it.
    scrollView_->setZoomScale(tapDoubleFlag_ ? 1 : 2, true);
    tapDoubleFlag_ = !tapDoubleFlag_;
}

void CVXImageViewer::p_hide() {
    if (!tapFlag_) {
        return;
    }
    tapFlag_ = false;
    // Undoes any zoom, so the picture shrinks from its fitted size into the thumbnail.
    scrollView_->setZoomScale(1, true);
    tapDoubleFlag_ = false;
    scrollView_->setBackgroundColor(std::nullopt);
    std::weak_ptr<CVXImageViewer> weak = p_self();
    const CGRect back = initialFrame_;
    UIView::animateWithDuration(
        kAnimation,
        [this, back] {
            setFrame(back);
            imageView_->setFrame({0, 0, back.size.width, back.size.height});
        },
        [weak](bool) {
            if (auto self = weak.lock()) {
                // Hidden only after the animation, or the shrinking would not be seen.
                self->setHidden(true);
            }
        });
}

// Keeps the picture centred while it is smaller than the view. With bounds of 300 by 600 and
// content of 300 by 150, the gap is 225 above and the centre (150, 300); zoomed to 600 by 300, the
// centre is (300, 300). A side larger than the view gets no gap and scrolls.
void CVXImageViewer::scrollViewDidZoom(UIScrollView& scrollView) {
    const CGSize bounds = scrollView.bounds().size;
    const CGSize content = scrollView.contentSize();
    const double gapX = content.width < bounds.width ? (bounds.width - content.width) / 2 : 0;
    const double gapY = content.height < bounds.height ? (bounds.height - content.height) / 2 : 0;
    imageView_->setCenter({content.width / 2 + gapX, content.height / 2 + gapY});
}
