// The view tree: hit testing, coordinate conversion, autoresizing, tags,
// z-order and layout.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/uikit/UIKitNames.h"

namespace {

using namespace platform::uikit;

// Builds small view trees by hand and checks how they answer geometry and structure questions.
// Most tests put views under a window, change a frame, transform, mask or position in the tree,
// then compare the result with figures worked out from the starting rectangles. Frames are in the
// parent's coordinates, so an expected value in the window adds up the origins on the way,
// adjusted for bounds and transforms. The layout test instead counts passes through a subclass.
TEST(ViewTree, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
    auto root = Window::create({0, 0, 320, 568});
    auto back = View::create({0, 0, 200, 200});
    auto front = View::create({50, 50, 100, 100});
    auto inner = View::create({10, 10, 20, 20});
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(inner);

    // Expected views are raw pointers, kept alive by the shared pointers above for as long as the
    // table is used.
    struct Case {
        const char* what;
        std::function<void()> change;
        Point at;
        View* expected;
    };
    // The point (70, 70) is inside all three views: (20, 20) within front, which starts at (50,
    // 50), and so inside inner, which covers 10 to 30. An alpha of 0.005 already counts as
    // transparent, though it is not zero.
    const Case cases[] = {
        {"topmost view wins", [] {}, {70, 70}, inner.get()},
        {"front view outside its child", [] {}, {120, 120}, front.get()},
        {"only the back view there", [] {}, {10, 10}, back.get()},
        {"outside everything", [] {}, {300, 500}, root.get()},
        {"hidden front view", [&] { front->setHidden(true); }, {70, 70}, back.get()},
        {"transparent front view", [&] { front->setAlpha(0.005); }, {70, 70}, back.get()},
        {"non-interactive front view",
         [&] { front->setUserInteractionEnabled(false); },
         {70, 70},
         back.get()},
        {"non-interactive leaf falls to its parent",
         [&] { inner->setUserInteractionEnabled(false); },
         {70, 70},
         front.get()},
        // A subview outside its parent's bounds is not reached through it.
        {"outside the parent's bounds",
         [&] {
             // In the window inner now covers 170 to 190, so (175, 175) is on it, but front ends
             // at 150 and the search never gets down to inner.
             inner->setFrame({120, 120, 20, 20});
         },
         {175, 175},
         back.get()},
    };
    for (const auto& c : cases) {
        // Undo the previous case first, so each row starts from the same tree and the order of
        // rows does not matter.
        front->setHidden(false);
        front->setAlpha(1);
        front->setUserInteractionEnabled(true);
        inner->setUserInteractionEnabled(true);
        inner->setFrame({10, 10, 20, 20});
        c.change();
        EXPECT_EQ(root->hitTest(c.at, nullptr), c.expected) << c.what;
    }
}

TEST(ViewTree, HitTestingFollowsTransforms) {
    auto root = Window::create({0, 0, 320, 568});
    // A 100 × 20 bar turned a quarter turn about its centre (100, 100) stands
    // 20 wide and 100 tall.
    auto bar = View::create({50, 90, 100, 20});
    root->addSubview(bar);
    bar->setTransform(AffineTransform::rotation(M_PI / 2));
    EXPECT_EQ(bar->frame(), Rect(90, 50, 20, 100));
    // Each point would give the opposite answer for the unturned bar, which covers x 50 to 150 and
    // y 90 to 110.
    EXPECT_EQ(root->hitTest({100, 60}, nullptr), bar.get());
    EXPECT_EQ(root->hitTest({60, 100}, nullptr), root.get());
    // The bar's own coordinates turn with it: its left end is now at the top.
    Point top = bar->convertPointFromView({100, 55}, root.get());
    // The point is 45 above the centre, which the quarter turn maps to 45 left of it in the bar's
    // own space: x = 50 - 45 = 5, y = 10.
    EXPECT_NEAR(top.x, 5, 1e-9);
    EXPECT_NEAR(top.y, 10, 1e-9);
    // Scaled down by half about its centre: only the middle still hits.
    bar->setTransform(AffineTransform::scale(0.5, 0.5));
    EXPECT_EQ(root->hitTest({100, 100}, nullptr), bar.get());
    // At half size the bar covers x 75 to 125, so 55, inside the full-size bar, now misses.
    EXPECT_EQ(root->hitTest({55, 100}, nullptr), root.get());
}

TEST(ViewTree, ConvertsPointsAndRectsBetweenViews) {
    auto root = Window::create({0, 0, 320, 568});
    auto a = View::create({10, 20, 200, 200});
    auto b = View::create({30, 40, 100, 100});
    auto c = View::create({100, 300, 50, 50});
    root->addSubview(a);
    a->addSubview(b);
    root->addSubview(c);
    // A null view means window coordinates: 5 + 30 + 10 = 45 and 5 + 40 + 20 = 65.
    EXPECT_EQ(b->convertPointToView({5, 5}, nullptr), Point(45, 65));
    // The same window point (45, 65), less c's origin (100, 300).
    EXPECT_EQ(b->convertPointToView({5, 5}, c.get()), Point(-55, -235));
    EXPECT_EQ(c->convertPointFromView({5, 5}, b.get()), Point(-55, -235));
    EXPECT_EQ(b->convertRectToView({0, 0, 10, 10}, root.get()), Rect(40, 60, 10, 10));
    // A bounds origin shifts what the subviews show (as scrolling does).
    a->setBounds({0, 15, 200, 200});
    // The offset is subtracted on the way up: y = 40 + 20 - 15 = 45.
    EXPECT_EQ(b->convertPointToView({0, 0}, nullptr), Point(40, 45));
    // Round trip through a rotated view.
    b->setTransform(AffineTransform::rotation(-M_PI / 2));
    Point there = b->convertPointToView({12, 34}, c.get());
    Point back = b->convertPointFromView(there, c.get());
    EXPECT_NEAR(back.x, 12, 1e-9);
    EXPECT_NEAR(back.y, 34, 1e-9);
}

TEST(ViewTree, AutoresizingOnResize) {
    auto parent = View::create({0, 0, 300, 200});
    auto fixed = View::create({10, 10, 50, 50});
    auto stretch = View::create({10, 10, 280, 50});
    stretch->setAutoresizingMask(FlexibleWidth);
    auto pinnedRight = View::create({240, 10, 50, 50});
    pinnedRight->setAutoresizingMask(FlexibleLeftMargin);
    auto pinnedBottom = View::create({10, 140, 50, 50});
    pinnedBottom->setAutoresizingMask(FlexibleTopMargin | FlexibleWidth);
    auto centered = View::create({100, 50, 100, 100});
    centered->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin |
                                  FlexibleBottomMargin);
    // The views must be in the parent before it is resized, since the masks act on the parent's
    // change of size.
    for (auto& v : {fixed, stretch, pinnedRight, pinnedBottom, centered}) {
        parent->addSubview(v);
    }
    parent->setFrame({0, 0, 400, 300});
    EXPECT_EQ(fixed->frame(), Rect(10, 10, 50, 50));
    EXPECT_EQ(stretch->frame(), Rect(10, 10, 380, 50));
    EXPECT_EQ(pinnedRight->frame(), Rect(340, 10, 50, 50));
    // The parent grows by 100 each way: the flexible top margin takes it all, 140 to 240, and the
    // width goes from 50 to 150.
    EXPECT_EQ(pinnedBottom->frame(), Rect(10, 240, 150, 50));
    // Opposite margins start equal, so each takes half of the extra 100 and the view moves by 50
    // both ways.
    EXPECT_EQ(centered->frame(), Rect(150, 100, 100, 100));
    // Turned off for the parent: nothing moves.
    parent->setAutoresizesSubviews(false);
    parent->setFrame({0, 0, 100, 100});
    EXPECT_EQ(stretch->frame(), Rect(10, 10, 380, 50));
}

TEST(ViewTree, TagsZOrderAndTheTree) {
    auto root = Window::create({0, 0, 320, 568});
    auto a = View::create(), b = View::create(), c = View::create(), deep = View::create();
    a->setTag(1);
    b->setTag(2);
    c->setTag(2);
    deep->setTag(3);
    root->addSubview(a);
    root->addSubview(b);
    a->addSubview(c);
    c->addSubview(deep);
    // Depth first, this view first: a's child c comes before the later sibling b.
    EXPECT_EQ(root->viewWithTag(2), c.get());
    // A view that was never given a tag has tag 0, and the search begins with the receiver, so the
    // root finds itself.
    EXPECT_EQ(root->viewWithTag(0), root.get());
    EXPECT_EQ(root->viewWithTag(3), deep.get());
    EXPECT_EQ(root->viewWithTag(9), nullptr);
    EXPECT_EQ(deep->window(), root.get());

    auto d = View::create();
    root->insertSubviewBelow(d, a.get());
    EXPECT_EQ(root->subviews().front(), d);
    root->bringSubviewToFront(d.get());
    EXPECT_EQ(root->subviews().back(), d);
    root->insertSubviewAbove(c, a.get());  // moves c out of a
    EXPECT_EQ(c->superview(), root.get());
    EXPECT_TRUE(a->subviews().empty());
    // The root held a, b, d; placing c just above a gives a, c, b, d.
    EXPECT_EQ(root->subviews()[1], c);
    // A view cannot become a subview of its own subtree.
    c->addSubview(root);
    // The root is an ancestor of c, so accepting it would close the tree into a loop; the call
    // leaves the root without a parent.
    EXPECT_EQ(root->superview(), nullptr);
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    // deep is still inside c, but the window is found through the ancestors, and c no longer has
    // any.
    EXPECT_EQ(deep->window(), nullptr);
}

class CountingView : public View {
public:
    using View::View;
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

TEST(ViewTree, LayoutRunsOnceWhenNeeded) {
    auto v = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    // A new view starts out needing layout, so the first call runs a pass without any request.
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 1);
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 1);
    v->setFrame({0, 0, 20, 20});
    // The resize and the explicit request are served by a single pass, so the count goes to 2, not
    // 3.
    v->setNeedsLayout();
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    // Moving without resizing needs no layout.
    v->setFrame({5, 5, 20, 20});
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
}

TEST(ViewTree, PlatformNamesResolve) {
    UIView::Ptr v = UIView::create(CGRectMake(10, 20, 30, 40));
    EXPECT_EQ(CGRectGetMaxX(v->frame()), 40);
    EXPECT_EQ(CGRectGetMaxY(v->frame()), 60);
    UIColor red = UIColor::redColor();
    v->setBackgroundColor(red);
    EXPECT_EQ(v->backgroundColor(), red);
    NSRange r = NSMakeRange(1, 2);
    // The end is one past the last index: 1 + 2 = 3.
    EXPECT_EQ(r.end(), 3u);
}

}  // namespace
