/*
 * Scrolls by moving the origin of its own bounds, so the content offset and the bounds origin are
 * one value. Pan, wheel, programmatic and zoom changes all end in setContentOffset, which tells
 * the delegate. Drags run from begin through moves to a settling step that picks the resting
 * offset, and pinches scale the delegate's view about a fixed point. Callers clamp offsets before
 * passing them on, except where a drag may stretch past the edge. Delegates are looked up again
 * after callbacks, since those may change them.
 */
#include "platform/uikit/ScrollView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/PanGestureRecognizer.h"
#include "platform/uikit/PinchGestureRecognizer.h"

namespace platform::uikit {

namespace {
constexpr double kAnimationSeconds = 0.3;
// How far past the last page a drag must go, as a share of a page, to turn it.
constexpr double kPageTurn = 0.2;
}  // namespace

ScrollView::ScrollView(const Rect& frame)
    : View(frame), pan_(PanGestureRecognizer::create()), pinch_(PinchGestureRecognizer::create()) {
    setClipsToBounds(true);
    pan_->setCancelsTouchesInView(true);
    pan_->addHandler([this](GestureRecognizer&) { handlePan(); });
    pinch_->addHandler([this](GestureRecognizer&) { handlePinch(); });
    // Recognizers are shared: the view they are attached to must outlive
    // their handlers' use of `this`, which it does, as the view owns them.
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);
}

ScrollView::~ScrollView() = default;

void ScrollView::setContentSize(Size size) {
    contentSize_ = size;
    setNeedsLayout();
}

// Takes the offset as given, without clamping. An unchanged offset returns early and sends no
// callbacks, not even the end notice of an animated call.
void ScrollView::setContentOffset(Point offset, bool animated) {
    Rect b = bounds();
    if (b.origin == offset) {
        return;
    }
    b.origin = offset;
    setBounds(b);
    contentOffsetDidChange();
    if (auto d = delegate()) {
        d->scrollViewDidScroll(*this);
    }
    // The offset has already changed in full; animated only adds a later end notice.
    if (animated) {
        scheduleAnimationEnd(&ScrollViewDelegate::scrollViewDidEndScrollingAnimation);
    }
}

void ScrollView::scheduleAnimationEnd(void (ScrollViewDelegate::*end)(ScrollView&)) {
    std::weak_ptr<View> weak = ptr();
    auto delay = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(kAnimationSeconds));
    // The weak pointer lets the view go away during the wait, and the delegate is looked up when
    // the timer fires, so one set meanwhile gets the notice.
    dispatch::mainQueue()->after(delay, [weak, end] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) {
            return;
        }
        if (auto d = self->delegate()) {
            ((*d).*end)(*self);
        }
    });
}

void ScrollView::setContentInset(EdgeInsets inset) {
    contentInset_ = inset;
    setNeedsLayout();
}

Point ScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

// Never below the minimum, which clamped relies on, since std::clamp needs ordered limits. Content
// 300 high in a 480-point view without insets gives max(0, -180) = 0, so it cannot scroll.
Point ScrollView::maximumContentOffset() const {
    Point min = minimumContentOffset();
    Size s = bounds().size;
    return {std::max(min.x, contentSize_.width + contentInset_.right - s.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - s.height)};
}

bool ScrollView::scrollByWheel(double dx, double dy) {
    if (!scrollEnabled_ || !isUserInteractionEnabled()) {
        return false;
    }
    Point from = contentOffset();
    Point to = clamped({from.x + dx, from.y + dy});
    // Already beyond the content (pulled by a finger): the wheel does not
    // snap it back on its own.
    if (std::abs(to.x - from.x) < 0.01 && std::abs(to.y - from.y) < 0.01) {
        return false;
    }
    setContentOffset(to);
    return true;
}

Point ScrollView::clamped(Point p) const {
    Point min = minimumContentOffset(), max = maximumContentOffset();
    return {std::clamp(p.x, min.x, max.x), std::clamp(p.y, min.y, max.y)};
}

// Moves as little as needed. The far edge is handled first and the near edge last, so a rect
// larger than the view shows its start: in a view 100 wide at 0, a rect from 150 to 300 first
// gives 200, then 150.
void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Rect vis = bounds();
    Point o = vis.origin;
    if (rect.maxX() > vis.maxX()) {
        o.x = rect.maxX() - vis.width();
    }
    if (rect.minX() < o.x) {
        o.x = rect.minX();
    }
    if (rect.maxY() > vis.maxY()) {
        o.y = rect.maxY() - vis.height();
    }
    if (rect.minY() < o.y) {
        o.y = rect.minY();
    }
    setContentOffset(clamped(o), animated);
}

void ScrollView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    // Pinching is not switched off by this.
    pan_->setEnabled(e);
}

void ScrollView::handlePan() {
    Point t = pan_->translationInView(this);
    switch (pan_->state()) {
        case GestureState::Began: {
            Point start = pan_->locationInView(this);
            // Taking the translation off the present location gives where the finger went down,
            // which beginOwnDrag gets to decide whether the subclass takes the drag over.
            start = {start.x - t.x, start.y - t.y};
            // Once taken, later moves are ignored here and the end goes to endOwnDrag; the
            // delegate hears of no dragging.
            if (beginOwnDrag(t, start)) {
                ownDrag_ = true;
                return;
            }
            dragging_ = true;
            dragStartOffset_ = contentOffset();
            if (auto d = delegate()) {
                d->scrollViewWillBeginDragging(*this);
            }
            // The first movement is applied at once rather than waiting for the next event.
            [[fallthrough]];
        }
        case GestureState::Changed: {
            if (ownDrag_ || !dragging_) {
                return;
            }
            Size s = bounds().size;
            // An axis moves if its content with insets exceeds the view or if bouncing is forced
            // for it; otherwise it stays at its starting offset.
            bool canX =
                bounceH_ || contentSize_.width + contentInset_.left + contentInset_.right > s.width;
            bool canY = bounceV_ ||
                        contentSize_.height + contentInset_.top + contentInset_.bottom > s.height;
            // Computed from the offset at the start, not the last one, so the halving past an edge
            // does not build up. Pulling to -40 where the minimum is 0 shows -20.
            Point want{canX ? dragStartOffset_.x - t.x : dragStartOffset_.x,
                       canY ? dragStartOffset_.y - t.y : dragStartOffset_.y};
            Point inside = clamped(want);
            // Past the edges a bouncing view follows the finger at half speed.
            Point next = bounces_ ? Point{inside.x + (want.x - inside.x) / 2,
                                          inside.y + (want.y - inside.y) / 2}
                                  : inside;
            setContentOffset(next);
            return;
        }
        case GestureState::Ended:
        case GestureState::Cancelled:
            if (ownDrag_) {
                ownDrag_ = false;
                endOwnDrag(t);
                return;
            }
            if (dragging_) {
                settleAfterDrag(t);
            }
            return;
        default:
            return;
    }
}

// Finds the resting offset after a drag: the chosen page when paging, else the nearest offset
// inside the limits. The delegate hears the end of the drag, then the deceleration calls only if
// the offset still has to move. That move happens in one step.
void ScrollView::settleAfterDrag(Point) {
    Point now = contentOffset();
    Point target = now;
    Size s = bounds().size;
    if (paging_ && s.width > 0 && s.height > 0) {
        auto page = [](double start, double at, double size, double content) {
            double first = std::round(start / size);
            // The small subtraction keeps rounding noise from adding a page: content 960 wide in a
            // 320-point view gives ceil(2.999…) - 1 = 2, the last index.
            double last = std::max(0.0, std::ceil(content / size - 1e-9) - 1);
            double moved = (at - start) / size;
            double p = std::round(at / size);
            if (p == first) {
                // A short drag still turns the page. From 0 to 80 in a 320-point view rounds to
                // page 0, but 0.25 exceeds 0.2, so page 1 at 320 is chosen; 50 points would return
                // to 0.
                p = moved > kPageTurn ? first + 1 : moved < -kPageTurn ? first - 1 : first;
            }
            return std::clamp(p, 0.0, last) * size;
        };
        target = {page(dragStartOffset_.x, now.x, s.width, contentSize_.width),
                  page(dragStartOffset_.y, now.y, s.height, contentSize_.height)};
    }
    target = clamped(target);
    bool decelerate = target != now;
    // Cleared before the delegate is told, so its callback finds the drag already over.
    dragging_ = false;
    auto d = delegate();
    if (d) {
        d->scrollViewDidEndDragging(*this, decelerate);
    }
    if (!decelerate) {
        return;
    }
    if (d) {
        d->scrollViewWillBeginDecelerating(*this);
    }
    setContentOffset(target);
    if (auto after = delegate()) {
        after->scrollViewDidEndDecelerating(*this);
    }
}

void ScrollView::userScrollTo(Point offset) {
    if (!scrollEnabled_) {
        return;
    }
    // Holds the view, as a delegate callback could release it midway.
    auto keep = ptr();
    dragging_ = true;
    // Paging measures the distance moved from here, so this must be stored before the offset
    // changes.
    dragStartOffset_ = contentOffset();
    if (auto d = delegate()) {
        d->scrollViewWillBeginDragging(*this);
    }
    setContentOffset(clamped(offset));
    settleAfterDrag({});
}

void ScrollView::handlePinch() {
    auto d = delegate();
    std::shared_ptr<View> view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    // An empty zoom range or no view to zoom turns pinching off.
    if (!view || maxZoom_ <= minZoom_) {
        return;
    }
    switch (pinch_->state()) {
        case GestureState::Began:
            zooming_ = true;
            pinchStartScale_ = zoomScale_;
            d->scrollViewWillBeginZooming(*this, view.get());
            [[fallthrough]];
        case GestureState::Changed:
            // The gesture's scale is relative to its start, so it multiplies the zoom held then:
            // starting at 2 with fingers 1.5 times as far apart asks for 3.
            zoomAbout(pinchStartScale_ * pinch_->scale(), pinch_->locationInView(this));
            return;
        case GestureState::Ended:
        case GestureState::Cancelled:
            zooming_ = false;
            if (auto now = delegate()) {
                now->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
            }
            return;
        default:
            return;
    }
}

// Zooms while keeping the content under anchor at the same place on screen. The anchor is in
// bounds coordinates, so it includes the current offset. Does nothing without a view from the
// delegate.
void ScrollView::zoomAbout(double scale, Point anchor) {
    auto d = delegate();
    std::shared_ptr<View> view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!view) {
        return;
    }
    scale = std::clamp(scale, std::min(minZoom_, maxZoom_), std::max(minZoom_, maxZoom_));
    // Taken before zoomScale_ is overwritten; it tells how far the anchor's content point moves.
    double ratio = zoomScale_ > 0 ? scale / zoomScale_ : 1;
    Point offset = contentOffset();
    Point inViewport{anchor.x - offset.x, anchor.y - offset.y};
    Size base = view->bounds().size;
    view->setTransform(AffineTransform::scale(scale, scale));
    // Puts the scaled view's top left corner at the content origin. The bounds size is used
    // because the transform does not alter it.
    view->setCenter({base.width * scale / 2, base.height * scale / 2});
    // Must precede the clamping below, which takes its limits from this size.
    contentSize_ = {base.width * scale, base.height * scale};
    const bool changed = scale != zoomScale_;
    zoomScale_ = scale;
    // With offset 100 and anchor 260 the point sits 160 into the view; doubling the scale moves it
    // to 520, so the offset becomes 360, limits permitting.
    setContentOffset(clamped({anchor.x * ratio - inViewport.x, anchor.y * ratio - inViewport.y}));
    if (changed) {
        if (auto now = delegate()) {
            now->scrollViewDidZoom(*this);
        }
    }
}

void ScrollView::setZoomScale(double scale, bool animated) {
    Rect b = bounds();
    // The middle of the visible bounds is the fixed point. The zoom applies immediately, and
    // animated only delays the end notice.
    zoomAbout(scale, {b.midX(), b.midY()});
    if (animated) {
        std::weak_ptr<View> weak = ptr();
        auto delay = std::chrono::duration_cast<dispatch::Duration>(
            std::chrono::duration<double>(kAnimationSeconds));
        dispatch::mainQueue()->after(delay, [weak] {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!self) {
                return;
            }
            if (auto d = self->delegate()) {
                d->scrollViewDidEndZooming(*self, d->viewForZoomingInScrollView(*self).get(),
                                           self->zoomScale_);
            }
        });
    }
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    Size s = bounds().size;
    if (rect.isEmpty() || s.width <= 0 || s.height <= 0) {
        return;
    }
    // The smaller ratio makes the whole rect fit: 160 × 160 in a 320 × 480 view gives min(2, 3) =
    // 2. An empty rect or view was turned away above, so neither division is by zero.
    double scale = std::clamp(std::min(s.width / rect.width(), s.height / rect.height()),
                              std::min(minZoom_, maxZoom_), std::max(minZoom_, maxZoom_));
    setZoomScale(scale, animated);
    // The rect is in unscaled coordinates, so its middle is scaled before being centred; near an
    // edge clamping wins over centring.
    Point mid{rect.midX() * scale, rect.midY() * scale};
    setContentOffset(clamped({mid.x - s.width / 2, mid.y - s.height / 2}));
}

}  // namespace platform::uikit
