// A view of the retained view tree: geometry (frame, bounds, center,
// transform), look (colour, alpha, hidden, layer), the subviews it owns in
// z-order, autoresizing, layout, drawing, coordinate conversion and hit
// testing, gesture recognizers, and the block animations of the layer.
// Main queue only. Views live in shared pointers (create() or make_shared); a
// view owns its subviews; the superview is a back-reference cleared when the
// view is removed or the superview goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/Responder.h"

namespace platform::uikit {

class Window;
class GestureRecognizer;
using graphics::AffineTransform;
using graphics::Color;
using graphics::EdgeInsets;
using graphics::Point;
using graphics::Rect;
using graphics::Size;

enum AutoresizingMask : uint32_t {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

enum AnimationOptions : uint32_t {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1 << 1,
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionRepeat = 1 << 3,
    AnimationOptionAutoreverse = 1 << 4,
    AnimationOptionCurveEaseInOut = 0 << 16,
    AnimationOptionCurveEaseIn = 1 << 16,
    AnimationOptionCurveEaseOut = 2 << 16,
    AnimationOptionCurveLinear = 3 << 16,
    AnimationOptionTransitionFlipFromLeft = 1 << 20,
    AnimationOptionTransitionFlipFromRight = 2 << 20,
    AnimationOptionTransitionCrossDissolve = 5 << 20,
};

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

class View : public Responder {
public:
    using Ptr = std::shared_ptr<View>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<View>(frame); }
    explicit View(const Rect& frame = {});
    ~View() override;

    // Geometry: the frame is derived from center, bounds size and transform.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point c) { center_ = c; }
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& t) { transform_ = t; }

    // Look.
    double alpha() const { return alpha_; }
    void setAlpha(double a) { alpha_ = a; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(std::optional<Color> c) { layer_->setBackgroundColor(c); }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
    Layer& layer() const { return *layer_; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m);
    Color tintColor() const;
    void setTintColor(std::optional<Color> c) { tint_ = c; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }

    // Identity and interaction.
    int64_t tag() const { return tag_; }
    void setTag(int64_t t) { tag_ = t; }
    // Depth-first, this view first.
    View* viewWithTag(int64_t tag);
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { interaction_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool e) { multipleTouch_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }

    // The tree.
    View* superview() const { return superview_; }
    const std::vector<Ptr>& subviews() const { return subviews_; }
    Window* window() const;
    void addSubview(const Ptr& view);
    void insertSubview(const Ptr& view, size_t index);
    void insertSubviewAbove(const Ptr& view, const View* sibling);
    void insertSubviewBelow(const Ptr& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(size_t a, size_t b);
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // Controls keep their own taps from the tap recognizers of their ancestors.
    virtual bool isControl() const { return false; }
    Ptr ptr() { return std::static_pointer_cast<View>(shared_from_this()); }

    // Layout.
    uint32_t autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(uint32_t m) { autoresizing_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    virtual void layoutSubviews() {}
    // Once a nib or scene has built this view and set its outlets.
    virtual void awakeFromNib() {}
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view and its subtree where needed.
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const {
        return bounds_.size.width > 0 ? bounds_.size : size;
    }
    void sizeToFit();

    // Drawing: draw() paints the view's own content in bounds coordinates,
    // above its background and below its subviews.
    virtual void draw(graphics::Context& context, const Rect& rect);
    // Subclasses may add to it; they call this one.
    virtual void setNeedsDisplay() { ++displayGeneration_; }
    uint64_t displayGeneration() const { return displayGeneration_; }
    // Draws this view and its subtree; the context is in the superview's
    // coordinates (or the root's own for a root).
    void renderTree(graphics::Context& context);

    // Coordinates: between this view's bounds and another view's (the
    // window's, or the root's, for null).
    Point convertPointToView(Point p, const View* view) const;
    Point convertPointFromView(Point p, const View* view) const;
    Rect convertRectToView(const Rect& r, const View* view) const;
    Rect convertRectFromView(const Rect& r, const View* view) const;
    // Between the superview's coordinates and this view's.
    Point pointFromSuperview(Point p) const;
    Point pointToSuperview(Point p) const;

    // Hit testing: the deepest visible, interactive view under the point (in
    // this view's coordinates); null when none.
    virtual View* hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;

    // Gestures.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return recognizers_;
    }

    // Editing: resigns the first responder when it is this view or inside it;
    // forced, a text input's delegate cannot keep it editing.
    bool endEditing(bool force);
    static bool isForcingEndEditing();

    Responder* nextResponder() const override;
    // A controller (or any responder) that answers for this view in the chain.
    void setViewDelegate(std::weak_ptr<Responder> r) { viewDelegate_ = std::move(r); }
    bool becomeFirstResponder() override;

    // Block animations: the changes made in `animations` take effect at once;
    // `completion(true)` runs on the main queue once delay and duration have
    // passed on the main queue's clock. Repeating animations never complete.
    using Animations = std::function<void()>;
    using Completion = std::function<void(bool finished)>;
    static void animateWithDuration(double duration, const Animations& animations,
                                    Completion completion = nullptr);
    static void animateWithDuration(double duration, double delay, uint32_t options,
                                    const Animations& animations, Completion completion = nullptr);
    static void transitionWithView(View& view, double duration, uint32_t options,
                                   const Animations& animations, Completion completion = nullptr);
    static void performWithoutAnimation(const Animations& animations) { animations(); }
    // The older form: the changes between begin and commit take effect at once.
    static void beginAnimations(const std::string& animationID = {});
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationRepeatCount(double count);
    static void setAnimationDidStop(Completion completion);
    static void commitAnimations();
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    // Animations whose completion has not run yet.
    static int pendingAnimationCount();

protected:
    // Hooks after the tree changed.
    virtual void didAddSubview(View*) {}
    virtual void willRemoveSubview(View*) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    // After a change of the bounds' size, before the subviews' layout.
    virtual void boundsSizeDidChange(Size oldSize);
    // A window answers for the tree it roots: it is found by walking up, and
    // it runs the layout the views of its tree ask for.
    virtual Window* asWindow() const { return nullptr; }
    virtual void layoutRequested() {}

private:
    std::vector<Ptr>::iterator findSubview(const View* view);
    void detachChild(View* child);
    void notifyMovedToWindow();
    void resizeSubviews(Size oldSize);
    Point toRoot(Point p, const View** root) const;
    Point fromRoot(Point p) const;
    View* root() const;

    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    bool interaction_ = true;
    bool multipleTouch_ = false;
    bool exclusiveTouch_ = false;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    uint32_t autoresizing_ = AutoresizingNone;
    int64_t tag_ = 0;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::optional<Color> tint_;
    uint64_t displayGeneration_ = 0;
    std::shared_ptr<Layer> layer_;
    View* superview_ = nullptr;
    std::vector<Ptr> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::weak_ptr<Responder> viewDelegate_;
};

}  // namespace platform::uikit
