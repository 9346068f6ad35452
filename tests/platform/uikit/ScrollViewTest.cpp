// Scroll views as a finger moves them: offsets kept to the content, paging,
// did-scroll only on a real change, and zooming about the delegate's view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/Harness.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;

struct Recorder : ScrollViewDelegate {
    std::vector<std::string> calls;
    std::shared_ptr<View> zoomView;
    void scrollViewDidScroll(ScrollView&) override { calls.push_back("scroll"); }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("begin"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "end+decelerate" : "end");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("stopped"); }
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidZoom(ScrollView&) override { calls.push_back("zoom"); }
    void scrollViewDidEndZooming(ScrollView&, View*, double) override { calls.push_back("zoomed"); }
    int count(const std::string& name) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), name));
    }
};

struct ScrollFixture : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    std::shared_ptr<ScrollView> scroll = ScrollView::create({0, 0, 320, 400});
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    Harness harness{window};
    ScrollFixture() {
        window->addSubview(scroll);
        scroll->setDelegate(recorder);
    }
};

using ScrollViewTest = ScrollFixture;

TEST_F(ScrollViewTest, DidScrollOnlyOnARealChangeAndDragsStayInTheContent) {
    scroll->setContentSize({320, 1000});
    scroll->setContentOffset({0, 0});
    EXPECT_TRUE(recorder->calls.empty());
    scroll->setContentOffset({0, 100});
    scroll->setContentOffset({0, 100});
    EXPECT_EQ(recorder->count("scroll"), 1);

    // A finger pulls far past the end: the view bounces back to the last offset.
    recorder->calls.clear();
    harness.drag({160, 390}, {160, 10});
    harness.drag({160, 390}, {160, 10});
    harness.drag({160, 390}, {160, 10});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));
    EXPECT_EQ(recorder->calls.front(), "begin");
    EXPECT_EQ(recorder->calls.back(), "stopped");

    // Without bouncing the finger can never take it past the top; content no
    // wider than the view never moves sideways.
    scroll->setBounces(false);
    harness.drag({100, 10}, {300, 390});
    harness.drag({100, 10}, {300, 390});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    scroll->setContentInset({64, 0, 0, 0});
    harness.scrollTo(*scroll, {0, -500});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, -64}));

    scroll->scrollRectToVisible({0, 900, 10, 50}, false);
    EXPECT_EQ(scroll->contentOffset().y, 550);
    scroll->scrollRectToVisible({0, 560, 10, 20}, false);
    EXPECT_EQ(scroll->contentOffset().y, 550);
}

TEST_F(ScrollViewTest, PagingSettlesOnAPage) {
    scroll->setContentSize({320 * 4, 400});
    scroll->setPagingEnabled(true);
    harness.drag({300, 200}, {200, 200});  // a third of a page: turns it
    EXPECT_EQ(scroll->contentOffset(), (Point{320, 0}));
    harness.drag({300, 200}, {280, 200});  // a small nudge: stays
    EXPECT_EQ(scroll->contentOffset(), (Point{320, 0}));
    harness.scrollTo(*scroll, {5000, 0});
    EXPECT_EQ(scroll->contentOffset(), (Point{960, 0}));
    harness.drag({300, 200}, {10, 200});  // past the last page: stays on it
    EXPECT_EQ(scroll->contentOffset(), (Point{960, 0}));
}

TEST_F(ScrollViewTest, ADragOverAButtonScrollsAndATapStillPressesIt) {
    scroll->setContentSize({320, 1000});
    auto button = std::make_shared<Button>(Rect{100, 100, 120, 60});
    scroll->addSubview(button);
    int pressed = 0;
    button->addHandler([&](Control&, uint32_t) { ++pressed; }, ControlEventTouchUpInside);
    harness.drag({160, 130}, {160, 30});
    EXPECT_EQ(pressed, 0);
    EXPECT_GT(scroll->contentOffset().y, 0);
    harness.tap(*button);
    EXPECT_EQ(pressed, 1);
}

TEST_F(ScrollViewTest, ZoomsTheDelegatesViewWithinItsScales) {
    auto image = View::create({0, 0, 320, 400});
    scroll->addSubview(image);
    scroll->setContentSize({320, 400});
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(2);

    // No zooming view: a pinch changes nothing.
    harness.pinch({160, 200}, 100, 300);
    EXPECT_EQ(scroll->zoomScale(), 1);

    recorder->zoomView = image;
    harness.pinch({160, 200}, 100, 300);  // three times wider: held to 2
    EXPECT_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(scroll->contentSize(), (Size{640, 800}));
    EXPECT_EQ(image->frame(), (Rect{0, 0, 640, 800}));
    EXPECT_GT(recorder->count("zoom"), 0);
    EXPECT_EQ(recorder->calls.back(), "zoomed");
    // Zoomed about the fingers' centre, which stays under them.
    EXPECT_EQ(scroll->contentOffset(), (Point{160, 200}));

    harness.pinch({160, 200}, 300, 30);
    EXPECT_EQ(scroll->zoomScale(), 1);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    scroll->zoomToRect({0, 0, 160, 200}, false);
    EXPECT_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    recorder->calls.clear();
    scroll->setZoomScale(1, true);
    EXPECT_EQ(scroll->zoomScale(), 1);
    harness.advance(0.5);
    EXPECT_EQ(recorder->calls.back(), "zoomed");
}

}  // namespace
