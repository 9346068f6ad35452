// A view whose bounds origin (the content offset) moves over a larger content:
// dragged by a finger (paging and bouncing as set), scrolled in code, and
// zoomed by two fingers or in code about the view its delegate names. The
// delegate hears of every real change of the offset and the zoom. Main queue
// only; the delegate is held weakly.
#pragma once

#include <memory>

#include "platform/uikit/View.h"

namespace platform::uikit {

class ScrollView;
class PanGestureRecognizer;
class PinchGestureRecognizer;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    // The view that zooms; null (the default) turns zooming off.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View*) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View*, double /*scale*/) {}
};

class ScrollView : public View {
public:
    static std::shared_ptr<ScrollView> create(const Rect& frame = {}) {
        return std::make_shared<ScrollView>(frame);
    }
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return scrollDelegate_.lock(); }

    Size contentSize() const { return contentSize_; }
    virtual void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    // Takes effect at once; animated, the delegate also hears the scrolling
    // animation end after its duration on the main queue's clock.
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets inset);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets inset) { indicatorInsets_ = inset; }
    // Scrolls the least distance that shows `rect` (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The offsets a finger may leave the content at: top-left and bottom-right.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return bounceV_; }
    void setAlwaysBounceVertical(bool b) { bounceV_ = b; }
    bool alwaysBounceHorizontal() const { return bounceH_; }
    void setAlwaysBounceHorizontal(bool b) { bounceH_ = b; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    bool delaysContentTouches() const { return delaysTouches_; }
    void setDelaysContentTouches(bool d) { delaysTouches_ = d; }
    bool isDragging() const { return dragging_; }
    bool isTracking() const { return dragging_; }
    bool isDecelerating() const { return false; }

    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double s) { minZoom_ = s; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double s) { maxZoom_ = s; }
    // Zooms so that `rect` (in the zooming view's coordinates) fills the view.
    void zoomToRect(const Rect& rect, bool animated);
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return false; }

    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }

    // A person's scroll to `offset`: dragging begins, the offset moves (kept
    // to the content), dragging ends, and a paging view settles on a page.
    void userScrollTo(Point offset);
    // A mouse wheel or touchpad turned over the view by (dx, dy) points: the
    // offset moves, kept to the content; false when it could not move that
    // way (so a scroll view further out may).
    bool scrollByWheel(double dx, double dy);

protected:
    // Between the offset's change and the delegate's did-scroll; subclasses
    // lay out what the new offset shows.
    virtual void contentOffsetDidChange() {}
    // A horizontal or vertical drag the subclass takes for itself (a table
    // row's swipe); true keeps the scroll view from moving.
    virtual bool beginOwnDrag(Point /*translation*/, Point /*startInView*/) { return false; }
    virtual void endOwnDrag(Point /*translation*/) {}

private:
    void handlePan();
    void handlePinch();
    void zoomAbout(double scale, Point anchorInView);
    void settleAfterDrag(Point translation);
    Point clamped(Point offset) const;
    void scheduleAnimationEnd(void (ScrollViewDelegate::*end)(ScrollView&));

    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    bool paging_ = false;
    bool bounces_ = true;
    bool bounceV_ = false;
    bool bounceH_ = false;
    bool scrollEnabled_ = true;
    bool showsH_ = true;
    bool showsV_ = true;
    bool scrollsToTop_ = true;
    bool delaysTouches_ = true;
    bool dragging_ = false;
    bool ownDrag_ = false;
    bool zooming_ = false;
    double zoomScale_ = 1;
    double minZoom_ = 1;
    double maxZoom_ = 1;
    double pinchStartScale_ = 1;
    Point dragStartOffset_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
};

}  // namespace platform::uikit
