// Collection views placed by a layout of their own: the layout's calls, cells
// for the items in view only, reuse, and selection by a finger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/CollectionView.h"
#include "platform/uikit/Harness.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;

// A grid of square items, `columns` to a line, with gaps of 4.
class GridLayout : public CollectionViewLayout {
public:
    int columns = 4;
    int prepared = 0;
    // Rebuilds the cached frames from the view's width and the item count. The queries below read
    // this cache, so a change of columns shows only after another prepare.
    void prepareLayout() override {
        ++prepared;
        frames.clear();
        double w = collectionView()->bounds().width();
        // There is a gap on both sides of each column, so columns + 1 in all: (320 - 4 * 5) / 4 =
        // 75.
        side = (w - 4 * (columns + 1)) / columns;
        int n = collectionView()->numberOfItemsInSection(0);
        for (int i = 0; i < n; ++i) {
            frames.push_back(
                {4 + (i % columns) * (side + 4), 4 + (i / columns) * (side + 4), side, side});
        }
    }
    Size collectionViewContentSize() const override {
        // Rounds up to whole lines: 100 items in 4 columns give 103 / 4 = 25, and no items give 0.
        int lines = (static_cast<int>(frames.size()) + columns - 1) / columns;
        return {collectionView()->bounds().width(), 4 + lines * (side + 4)};
    }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const Rect& rect) const override {
        std::vector<CollectionViewLayoutAttributes> out;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].intersects(rect)) {
                out.push_back({{0, static_cast<int>(i)}, frames[i]});
            }
        }
        return out;
    }
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const IndexPath& ip) const override {
        // A row outside the cache has no attributes; with 100 items, row 100 is the first one
        // refused.
        if (ip.row < 0 || ip.row >= static_cast<int>(frames.size())) {
            return std::nullopt;
        }
        return CollectionViewLayoutAttributes{ip, frames[static_cast<size_t>(ip.row)]};
    }
    std::vector<Rect> frames;
    double side = 0;
};

class PhotoCell : public CollectionViewCell {
public:
    using CollectionViewCell::CollectionViewCell;
    // The count tells a recycled cell from a new one, which stays at 0.
    void prepareForReuse() override {
        CollectionViewCell::prepareForReuse();
        ++reuses;
    }
    int item = -1;
    int reuses = 0;
};

// Serves as both data source and delegate. It logs the cells asked for and the items selected, and
// allow lets a test veto a selection.
struct Photos : CollectionViewDataSource, CollectionViewDelegate {
    int count = 100;
    std::vector<IndexPath> asked, selected;
    bool allow = true;
    int collectionViewNumberOfItemsInSection(CollectionView&, int) override { return count; }
    std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(
        CollectionView& c, const IndexPath& ip) override {
        asked.push_back(ip);
        // The cast holds because the test registers PhotoCell under this identifier.
        auto cell = std::static_pointer_cast<PhotoCell>(
            c.dequeueReusableCellWithReuseIdentifier("PhotoCell", ip));
        // Set on each request, since a recycled cell still carries the number of its earlier item.
        cell->item = ip.item();
        return cell;
    }
    bool collectionViewShouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) override {
        return allow;
    }
    void collectionViewDidSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
        selected.push_back(ip);
    }
};

TEST(CollectionView, ACustomLayoutPlacesOnlyTheItemsInView) {
    testsupport::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 320, 568});
    auto layout = std::make_shared<GridLayout>();
    auto grid = std::make_shared<CollectionView>(Rect{0, 0, 320, 400}, layout);
    auto photos = std::make_shared<Photos>();
    grid->registerClassForCellWithReuseIdentifier<PhotoCell>("PhotoCell");
    grid->setDataSource(photos);
    grid->setDelegate(photos);
    window->addSubview(grid);
    Harness harness(window);

    // 4 columns of 75 with gaps of 4: 79 per line, 25 lines.
    EXPECT_EQ(layout->prepared, 1);
    EXPECT_EQ(grid->contentSize(), (Size{320, 4 + 25 * 79}));
    EXPECT_EQ(grid->cellForItemAtIndexPath({0, 5})->frame(), (Rect{83, 83, 75, 75}));
    // Lines 0..5 (the sixth starts at 399) are in view.
    EXPECT_EQ(grid->indexPathsForVisibleItems().size(), 24u);
    // Six lines of four cells, with one request for each.
    EXPECT_EQ(photos->asked.size(), 24u);

    grid->setContentOffset({0, 1000});
    auto items = grid->indexPathsForVisibleItems();
    EXPECT_LE(grid->visibleCells().size() + grid->reusableCellCount(), 32u);
    for (const auto& ip : items) {
        EXPECT_EQ(std::static_pointer_cast<PhotoCell>(grid->cellForItemAtIndexPath(ip))->item,
                  ip.item());
    }
    EXPECT_GT(
        std::static_pointer_cast<PhotoCell>(grid->cellForItemAtIndexPath(items.front()))->reuses,
        0);

    // A new column count: the layout prepares again and places anew.
    layout->columns = 2;
    layout->invalidateLayout();
    grid->layoutIfNeeded();
    // The count was still 1 before this, so scrolling alone did not prepare the layout again.
    EXPECT_EQ(layout->prepared, 2);
    EXPECT_EQ(grid->layoutAttributesForItemAtIndexPath({0, 3})->frame,
              (Rect{4 + 158, 4 + 158, 154, 154}));

    // Item 99 now starts at 4 + 49 * 158 = 7746, far below the offset of 1000, and can still be
    // selected.
    ASSERT_TRUE(harness.selectItem(*grid, {0, 99}));
    EXPECT_EQ(photos->selected, (std::vector<IndexPath>{{0, 99}}));
    EXPECT_TRUE(grid->cellForItemAtIndexPath({0, 99})->isSelected());
    photos->allow = false;
    // True although the delegate refuses: the result does not tell whether the selection changed,
    // so the next line checks that item 99 is still the selected one.
    ASSERT_TRUE(harness.selectItem(*grid, {0, 0}));
    EXPECT_EQ(grid->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 99}}));
    EXPECT_FALSE(harness.selectItem(*grid, {0, 100}));

    photos->count = 3;
    // Reloading takes up the new count and clears the selection.
    grid->reloadData();
    grid->layoutIfNeeded();
    EXPECT_EQ(grid->indexPathsForVisibleItems().size(), 3u);
    EXPECT_TRUE(grid->indexPathsForSelectedItems().empty());
}

}  // namespace
