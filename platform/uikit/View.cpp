/*
 * Implements the view tree: geometry, tree edits, layout, drawing, coordinate conversion, hit
 * testing and the responder chain. A view's place is stored as center, bounds and transform, and
 * drawing, conversion and hit testing use the same mapping from bounds to superview. A change of
 * size adjusts the autoresizing subviews, marks the view for layout and tells the root;
 * layoutIfNeeded later walks down the tree. Parents own their subviews while superview_ is a raw
 * pointer back, so edits of the tree must keep both sides in step.
 */
#include "platform/uikit/View.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Path.h"

namespace platform::uikit {

using graphics::Path;

// setFrame reaches virtual methods, but during construction these resolve to View's own versions,
// so a subclass does not hear of its first size.
View::View(const Rect& frame) : layer_(std::make_shared<Layer>()) {
    setFrame(frame);
}

View::~View() {
    // A subview may outlive this view through another shared pointer, so its raw pointer back is
    // cleared.
    for (auto& sub : subviews_) {
        sub->superview_ = nullptr;
    }
}

// The box is centred on zero before the transform, which therefore acts about the view's center.
// Untransformed, center (60, 40) and size 100 by 50 give the origin (10, 15).
Rect View::frame() const {
    Rect local{-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width,
               bounds_.size.height};
    Rect r = transform_.isIdentity() ? local : transform_.apply(local);
    return r.offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& f) {
    center_ = {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    // Under a transform the frame's size is not the bounds' size, so only the center follows the
    // new frame and the bounds stay.
    if (transform_.isIdentity()) {
        setBounds({bounds_.origin, f.size});
    }
}

void View::setBounds(const Rect& b) {
    Size old = bounds_.size;
    bounds_ = b;
    // A change of origin alone, as in scrolling, asks for neither layout nor display.
    if (old != b.size) {
        boundsSizeDidChange(old);
    }
}

void View::boundsSizeDidChange(Size oldSize) {
    if (autoresizesSubviews_) {
        resizeSubviews(oldSize);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

namespace {

// Shares a change of the superview's length among the flexible parts of one
// axis (margin before, length, margin after) in proportion to their sizes.
void resizeAxis(double& pos, double& len, double oldSuper, double newSuper, bool flexMin,
                bool flexLen, bool flexMax) {
    double delta = newSuper - oldSuper;
    int count = int(flexMin) + int(flexLen) + int(flexMax);
    if (delta == 0 || count == 0) {
        return;
    }
    // Superview 200 to 290, position 20, length 60, so 120 after. With length and far margin
    // flexible, the total is 180: the length gains 90 * 60 / 180 = 30 and the margin the other 60.
    double before = pos, after = oldSuper - pos - len;
    double total = (flexMin ? before : 0) + (flexLen ? len : 0) + (flexMax ? after : 0);
    double dMin, dLen;
    if (total > 0) {
        dMin = flexMin ? delta * before / total : 0;
        dLen = flexLen ? delta * len / total : 0;
    } else {
        // Flexible parts that add up to nothing give no proportions, so the change is split evenly
        // among them.
        dMin = flexMin ? delta / count : 0;
        dLen = flexLen ? delta / count : 0;
    }
    pos += dMin;
    // A shrinking superview can take more than the length has; it stops at zero.
    len = std::max(0.0, len + dLen);
}

}  // namespace

void View::resizeSubviews(Size oldSize) {
    for (auto& sub : subviews_) {
        uint32_t m = sub->autoresizing_;
        if (m == AutoresizingNone) {
            continue;
        }
        // Works on the frame, so for a transformed subview setFrame applies only the new center,
        // not the new size.
        Rect f = sub->frame();
        resizeAxis(f.origin.x, f.size.width, oldSize.width, bounds_.size.width,
                   m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin);
        resizeAxis(f.origin.y, f.size.height, oldSize.height, bounds_.size.height,
                   m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin);
        sub->setFrame(f);
    }
}

void View::setContentMode(ContentMode m) {
    contentMode_ = m;
    setNeedsDisplay();
}

Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->tint_) {
            return *v->tint_;
        }
    }
    return Color::tintColor();
}

View* View::viewWithTag(int64_t tag) {
    if (tag_ == tag) {
        return this;
    }
    for (auto& sub : subviews_) {
        if (View* found = sub->viewWithTag(tag)) {
            return found;
        }
    }
    return nullptr;
}

View* View::root() const {
    const View* v = this;
    while (v->superview_) {
        v = v->superview_;
    }
    return const_cast<View*>(v);
}

Window* View::window() const {
    return root()->asWindow();
}

void View::addSubview(const Ptr& view) {
    insertSubview(view, subviews_.size());
}

void View::insertSubview(const Ptr& view, size_t index) {
    // Putting an ancestor inside its own descendant would make a cycle of owning pointers and
    // endless walks up the tree.
    if (!view || view.get() == this || isDescendantOfView(view.get())) {
        return;
    }
    // Holds the view while it is in no list, as the erase may drop its last other owner.
    Ptr keep = view;
    Window* oldWindow = view->window();
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t at = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index counts the list with the view still in it. Moving A to index 2 in [A, B, C]
        // erases it at 0 and inserts it at 1, giving [B, A, C]. Such a reorder calls no hooks.
        if (index > at) {
            --index;
        }
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())),
                         keep);
        return;
    }
    if (view->superview_) {
        view->superview_->detachChild(view.get());
    }
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())),
                     keep);
    view->superview_ = this;
    view->didMoveToSuperview();
    // The window was noted before the detach, so a move within one window does not call the window
    // hooks.
    if (view->window() != oldWindow) {
        view->notifyMovedToWindow();
    }
    didAddSubview(view.get());
    setNeedsLayout();
}

std::vector<View::Ptr>::iterator View::findSubview(const View* view) {
    return std::find_if(subviews_.begin(), subviews_.end(),
                        [&](const Ptr& p) { return p.get() == view; });
}

void View::insertSubviewAbove(const Ptr& view, const View* sibling) {
    auto it = findSubview(sibling);
    // With an unknown sibling the view goes to the front here, and to the back in
    // insertSubviewBelow.
    insertSubview(view,
                  it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const Ptr& view, const View* sibling) {
    auto it = findSubview(sibling);
    insertSubview(view, it == subviews_.end() ? 0 : size_t(it - subviews_.begin()));
}

void View::bringSubviewToFront(const View* view) {
    auto it = findSubview(view);
    if (it != subviews_.end()) {
        Ptr keep = *it;
        subviews_.erase(it);
        subviews_.push_back(keep);
    }
}

void View::sendSubviewToBack(const View* view) {
    auto it = findSubview(view);
    if (it != subviews_.end()) {
        Ptr keep = *it;
        subviews_.erase(it);
        subviews_.insert(subviews_.begin(), keep);
    }
}

void View::exchangeSubviews(size_t a, size_t b) {
    if (a < subviews_.size() && b < subviews_.size()) {
        std::swap(subviews_[a], subviews_[b]);
    }
}

void View::detachChild(View* child) {
    // The hook runs while the child is still in the list and still has its superview.
    willRemoveSubview(child);
    auto it = findSubview(child);
    if (it != subviews_.end()) {
        Ptr keep = *it;
        subviews_.erase(it);
        child->superview_ = nullptr;
    }
}

void View::removeFromSuperview() {
    if (!superview_) {
        return;
    }
    // The superview may be the last owner; this keeps the view alive for the hooks after the
    // detach.
    Ptr keep = ptr();
    bool hadWindow = window() != nullptr;
    // A first responder leaving the window stops editing.
    if (hadWindow) {
        Responder* first = Responder::firstResponder();
        auto* firstView = dynamic_cast<View*>(first);
        // Done before the detach, so that the first responder resigns while it is still in its
        // window.
        if (firstView && firstView->isDescendantOfView(this)) {
            firstView->resignFirstResponder();
        }
    }
    superview_->detachChild(this);
    didMoveToSuperview();
    if (hadWindow) {
        notifyMovedToWindow();
    }
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    // Iterates over a copy, because a hook may add or remove subviews; the copy also keeps them
    // alive.
    for (auto& sub : std::vector<Ptr>(subviews_)) {
        sub->notifyMovedToWindow();
    }
}

bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == view) {
            return true;
        }
    }
    return false;
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    // Only the root hears the request, since a window is found at the top of the tree.
    root()->layoutRequested();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so a request made inside layoutSubviews survives for the next
        // pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Goes down even when this view needed nothing, as the flag belongs to a single view and is
    // not passed up.
    for (auto& sub : std::vector<Ptr>(subviews_)) {
        sub->layoutIfNeeded();
    }
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    setFrame({f.origin, s});
}

void View::draw(graphics::Context&, const Rect&) {}

void View::renderTree(graphics::Context& ctx) {
    if (hidden_ || alpha_ <= 0.01) {
        return;
    }
    Layer& layer = *layer_;
    const Size size = bounds_.size;
    const Rect local{0, 0, size.width, size.height};
    ctx.save();
    // The origin moves to the center, the transform acts there, and half the size is taken back,
    // so (0, 0) becomes the view's top left corner.
    ctx.translate(center_.x, center_.y);
    if (!transform_.isIdentity()) {
        ctx.concat(transform_);
    }
    ctx.translate(-size.width / 2, -size.height / 2);
    const bool clips = layer.masksToBounds() || layer.mask();
    // Only a clipping view can be skipped whole; otherwise subviews may reach outside its box and
    // still show.
    if (clips && ctx.isClippedOut(local)) {
        ctx.restore();
        return;
    }
    const double a = alpha_ * layer.opacity();
    // The subtree is blended as one group, so overlapping subviews do not show through each other.
    // Alpha 0.5 with layer opacity 0.5 gives 0.25.
    if (a < 1) {
        ctx.beginTransparencyLayer(a);
    }
    const double radius = layer.cornerRadius();
    if (auto bg = layer.backgroundColor(); bg && !bg->isClear()) {
        ctx.setFillColor(*bg);
        if (radius > 0) {
            ctx.fill(Path::roundedRect(local, radius));
        } else {
            ctx.fillRect(local);
        }
    }
    // This inner state holds the clips and ends before the border, which is therefore drawn over
    // the subviews and unclipped by them.
    ctx.save();
    if (layer.masksToBounds()) {
        if (radius > 0) {
            ctx.clip(Path::roundedRect(local, radius));
        } else {
            ctx.clipToRect(local);
        }
    }
    if (auto& mask = layer.mask()) {
        ctx.clip(Path::roundedRect(mask->frame(), mask->cornerRadius()));
    }
    if (layer.contents()) {
        ctx.drawImage(*layer.contents(), local);
    }
    // Moves into bounds coordinates: with bounds origin (0, 100), content at y = 100 lands on the
    // top edge.
    ctx.translate(-bounds_.origin.x, -bounds_.origin.y);
    {
        graphics::CurrentContextScope current(ctx);
        draw(ctx, bounds_);
    }
    // Sublayers are placed from the view's corner and do not scroll with the bounds origin, so the
    // shift is undone for them and made again for the subviews.
    ctx.translate(bounds_.origin.x, bounds_.origin.y);
    for (const auto& sub : layer.sublayers()) {
        ctx.save();
        ctx.translate(sub->frame().origin.x, sub->frame().origin.y);
        sub->render(ctx);
        ctx.restore();
    }
    ctx.translate(-bounds_.origin.x, -bounds_.origin.y);
    for (const auto& sub : subviews_) {
        sub->renderTree(ctx);
    }
    ctx.restore();
    if (layer.borderWidth() > 0) {
        double w = layer.borderWidth();
        ctx.setStrokeColor(layer.borderColor());
        ctx.setLineWidth(w);
        // A stroke straddles its path, so the path is inset by half the width. Width 4 and radius
        // 10 give an inset of 2 and a radius of 8, with the outer edge back on the box at radius
        // 10.
        ctx.stroke(Path::roundedRect(local.insetBy(w / 2, w / 2), std::max(0.0, radius - w / 2)));
    }
    if (a < 1) {
        ctx.endTransparencyLayer();
    }
    ctx.restore();
}

// Must match the steps of renderTree, or touches would miss what is drawn. With center (60, 40),
// size 100 by 50 and bounds origin (0, 20), the point (0, 20) maps to (10, 15).
Point View::pointToSuperview(Point p) const {
    Point d{p.x - bounds_.origin.x - bounds_.size.width / 2,
            p.y - bounds_.origin.y - bounds_.size.height / 2};
    if (!transform_.isIdentity()) {
        d = transform_.apply(d);
    }
    return {center_.x + d.x, center_.y + d.y};
}

Point View::pointFromSuperview(Point p) const {
    Point d{p.x - center_.x, p.y - center_.y};
    if (!transform_.isIdentity()) {
        d = transform_.inverted().apply(d);
    }
    return {d.x + bounds_.origin.x + bounds_.size.width / 2,
            d.y + bounds_.origin.y + bounds_.size.height / 2};
}

// Stops below the root's own center and transform, so the result is in the root's bounds
// coordinates.
Point View::toRoot(Point p, const View** root) const {
    const View* v = this;
    while (v->superview_) {
        p = v->pointToSuperview(p);
        v = v->superview_;
    }
    if (root) {
        *root = v;
    }
    return p;
}

// The chain is gathered from this view upward but applied from the top down, undoing toRoot in
// reverse order.
Point View::fromRoot(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v->superview_; v = v->superview_) {
        chain.push_back(v);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        p = (*it)->pointFromSuperview(p);
    }
    return p;
}

// Goes through the root, so the two views must share one for the result to have a meaning.
Point View::convertPointToView(Point p, const View* view) const {
    Point inRoot = toRoot(p, nullptr);
    return view ? view->fromRoot(inRoot) : inRoot;
}

Point View::convertPointFromView(Point p, const View* view) const {
    Point inRoot = view ? view->toRoot(p, nullptr) : p;
    return fromRoot(inRoot);
}

// All four corners are converted, because after a rotation any of them may be the outermost.
Rect View::convertRectToView(const Rect& r, const View* view) const {
    return Rect::boundingBox({convertPointToView({r.minX(), r.minY()}, view),
                              convertPointToView({r.maxX(), r.minY()}, view),
                              convertPointToView({r.minX(), r.maxY()}, view),
                              convertPointToView({r.maxX(), r.maxY()}, view)});
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
    return Rect::boundingBox({convertPointFromView({r.minX(), r.minY()}, view),
                              convertPointFromView({r.maxX(), r.minY()}, view),
                              convertPointFromView({r.minX(), r.maxY()}, view),
                              convertPointFromView({r.maxX(), r.maxY()}, view)});
}

bool View::pointInside(Point p, const Event*) const {
    return bounds_.contains(p);
}

View* View::hitTest(Point p, const Event* event) {
    if (hidden_ || !interaction_ || alpha_ < 0.01) {
        return nullptr;
    }
    if (!pointInside(p, event)) {
        return nullptr;
    }
    // The last subview is drawn on top, so it is asked first. A point outside this view's bounds
    // never gets here, even where an unclipped subview shows.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (View* hit = (*it)->hitTest((*it)->pointFromSuperview(p), event)) {
            return hit;
        }
    }
    return this;
}

namespace {
bool g_forcing = false;
}

bool View::isForcingEndEditing() {
    return g_forcing;
}

bool View::endEditing(bool force) {
    auto* first = dynamic_cast<View*>(Responder::firstResponder());
    if (!first || !first->isDescendantOfView(this)) {
        return true;
    }
    // The old value is put back afterwards, so a nested call does not change the mode of the outer
    // one.
    bool was = g_forcing;
    g_forcing = force;
    bool resigned = first->resignFirstResponder();
    g_forcing = was;
    return resigned;
}

Responder* View::nextResponder() const {
    // The delegate comes before the superview, which is how a controller gets its place in the
    // chain between its view and the view above.
    if (auto d = viewDelegate_.lock()) {
        return d.get();
    }
    return superview_;
}

bool View::becomeFirstResponder() {
    if (!window()) {
        return false;
    }
    return Responder::becomeFirstResponder();
}

}  // namespace platform::uikit
