// The index bar's hit table as fingers meet it, on a 568-point and a
// 480-point screen.
#include <gtest/gtest.h>

#include "platform/uikit/Harness.h"
#include "tests/support/TestSupport.h"
#include "ui/widgets/CVXEdgeListView.h"

namespace {

struct Hits : CVXEdgeListViewDelegate {
    std::vector<std::pair<std::string, int32_t>> seen;
    void edgeListView(CVXEdgeListView&, const std::string& title, int32_t index) override {
        seen.emplace_back(title, index);
    }
};

struct EdgeBar : ::testing::TestWithParam<double> {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Hits> hits = std::make_shared<Hits>();
    std::shared_ptr<CVXEdgeListView> bar;
    EdgeBar() {
        UIScreen::mainScreen().setSize({320, GetParam()}, 2);
        window = UIWindow::create({0, 0, 320, GetParam()});
        window->makeKeyAndVisible();
        bar = CVXEdgeListView::create({289, 0, 31, 455});
        bar->setDelegate(hits);
        window->addSubview(bar);
    }
    ~EdgeBar() override { UIScreen::mainScreen().setSize({320, 568}, 2); }
};

TEST_P(EdgeBar, TouchDownHitsItemsAndADragOnlyTheirMiddleLines) {
    bar->sectionsTitles({"A", "B", "C"});
    const bool tall = GetParam() >= 568;
    // Item i spans edgeTop + i * (10 + space); on a lower screen the space is halved.
    EXPECT_DOUBLE_EQ(bar->edgeSpace(), tall ? 6 : 3);
    struct Case {
        double y;
        bool moving;
        int32_t tall, low;
    };
    const Case cases[] = {
        {5, false, 0, 0},   {14.9, false, 0, 0},  {15.5, false, -1, -1}, {18, false, -1, 1},
        {22, false, 1, 1},  {30.5, false, 1, -1}, {25.5, true, 1, -1},   {26.4, true, 1, -1},
        {24, true, -1, -1}, {22.5, true, -1, 1},  {10, true, 0, 0},      {200, false, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bar->indexAtPoint({15, c.y}, c.moving), tall ? c.tall : c.low)
            << "y " << c.y << (c.moving ? " moving" : " down");
    }
    // A finger: down on B, dragged over C's middle line, then below the last.
    platform::uikit::Harness harness(window);
    double bY = tall ? 21 : 18, cLine = tall ? 41.5 : 35.5;
    harness.drag({300, bY + 2}, {300, cLine + 0.2}, 1);
    harness.drag({300, 300}, {300, 320}, 2);
    ASSERT_EQ(hits->seen.size(), 2u);
    EXPECT_EQ(hits->seen[0], std::make_pair(std::string("B"), 1));
    EXPECT_EQ(hits->seen[1], std::make_pair(std::string("C"), 2));

    // Setting the titles again halves again on the low screen; an empty list
    // answers nothing.
    bar->sectionsTitles({});
    EXPECT_DOUBLE_EQ(bar->edgeSpace(), tall ? 6 : 1.5);
    EXPECT_EQ(bar->indexAtPoint({15, 8}, false), -1);
}

INSTANTIATE_TEST_SUITE_P(Screens, EdgeBar, ::testing::Values(568.0, 480.0));

}  // namespace
