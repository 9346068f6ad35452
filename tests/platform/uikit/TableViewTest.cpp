// Table views: what the data source and delegate are asked, visible-only
// cells with reuse, updates that keep the rows in view, scrolling to rows,
// selection by a finger, and swipe-to-delete.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/uikit/Harness.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;

// Counts the cells alive and their reuses.
class CountedCell : public TableViewCell {
public:
    // Counting in the constructor and destructor shows how many cells exist at once, whether they
    // are on screen or waiting for reuse.
    CountedCell(TableViewCellStyle style, std::string id) : TableViewCell(style, std::move(id)) {
        ++alive;
    }
    ~CountedCell() override { --alive; }
    // The text is blanked so that a reused cell the data source failed to fill would show nothing,
    // not the title of its old row.
    void prepareForReuse() override {
        TableViewCell::prepareForReuse();
        ++reused;
        textLabel().setText("");
    }
    // Both counters are shared by the tests of one run. alive has to be back at 0 in each
    // TearDown, while reused only grows, so a test that reads it sets it to 0 first.
    static inline int alive = 0;
    static inline int reused = 0;
};

// Sections of named rows, each 40 high unless the height table says otherwise.
struct Model : TableViewDataSource, TableViewDelegate {
    std::vector<std::vector<std::string>> sections;
    std::map<IndexPath, double> heights;
    std::vector<std::string> calls;
    // asked takes a path whenever the table requests a cell, displayed when a cell is about to be
    // shown. Tests compare them with exact lists, so a repeated, missing or misordered request
    // fails.
    std::vector<IndexPath> asked, displayed, selectedRows, deselected;
    std::optional<IndexPath> redirect;
    bool refuse = false;
    bool editable = true;
    int countBias = 0;  // a faulty data source that reports wrong counts

    int numberOfSectionsInTableView(TableView&) override {
        return static_cast<int>(sections.size());
    }
    int tableViewNumberOfRowsInSection(TableView&, int s) override {
        return static_cast<int>(sections[static_cast<size_t>(s)].size()) + countBias;
    }
    // The table supplies the cell, new or reused, so the identifier "row" must be registered
    // before the first request, as show() does.
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t,
                                                                  const IndexPath& ip) override {
        asked.push_back(ip);
        auto cell = t.dequeueReusableCellWithIdentifier("row", ip);
        auto& rows = sections[static_cast<size_t>(ip.section)];
        // A row number past the end of the model shows "?" instead of reading outside the vector.
        cell->textLabel().setText(
            ip.row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(ip.row)] : "?");
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int s) override {
        return "Section " + std::to_string(s);
    }
    // Uses find, so asking about a row without an entry leaves the height table as it was and
    // falls back to 40.
    double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        auto it = heights.find(ip);
        return it == heights.end() ? 40 : it->second;
    }
    void tableViewWillDisplayCell(TableView&, TableViewCell&, const IndexPath& ip) override {
        displayed.push_back(ip);
    }
    // The same path allows the selection, another path moves it there, and nullopt refuses it.
    // refuse is tested first, so it wins over a redirect.
    std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&,
                                                               const IndexPath& ip) override {
        if (refuse) {
            return std::nullopt;
        }
        return redirect ? redirect : ip;
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        selectedRows.push_back(ip);
    }
    void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        deselected.push_back(ip);
    }
    bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) override { return editable; }
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
        TableView&, const IndexPath&) override {
        return "解除";
    }
    // The model drops the row before the table is told, because the table compares its own count
    // less the deleted rows with what the data source now reports. With five rows, both come to 4.
    // ASSERT_EQ returns from the function, so any other style removes nothing.
    void tableViewCommitEditingStyle(TableView& t, TableViewCellEditingStyle style,
                                     const IndexPath& ip) override {
        ASSERT_EQ(style, TableViewCellEditingStyle::Delete);
        auto& rows = sections[static_cast<size_t>(ip.section)];
        rows.erase(rows.begin() + ip.row);
        t.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
    }

    // Names rows by number, so rows(3, "a") gives a0, a1 and a2 and a cell's text tells which row
    // it was filled for.
    static std::vector<std::string> rows(int n, const std::string& prefix = "r") {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(prefix + std::to_string(i));
        }
        return out;
    }
};

struct TableFixture : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    std::shared_ptr<TableView> table = TableView::create({0, 0, 320, 400});
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::unique_ptr<Harness> harness;

    // Call this once the model is filled and, where a test wants another style, the table has been
    // replaced. The cell class is registered before the data source is set, so no request can come
    // ahead of it.
    void show() {
        table->registerClassForCellReuseIdentifier<CountedCell>("row");
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
        harness = std::make_unique<Harness>(window);
    }
    std::string textAt(const IndexPath& ip) {
        auto cell = table->cellForRowAtIndexPath(ip);
        return cell ? cell->textLabel().text() : "<none>";
    }
    // Lets go of the harness, the window and the table in turn, after which no cell should have an
    // owner. Cells a test held in local variables, such as cell3, were released when its body
    // ended.
    void TearDown() override {
        harness.reset();
        window.reset();
        table.reset();
        EXPECT_EQ(CountedCell::alive, 0);
    }
};

using TableViewTest = TableFixture;

TEST_F(TableViewTest, AsksForVisibleRowsOnlyWithTheDelegatesHeights) {
    model->sections = {Model::rows(3, "a"), Model::rows(50, "b")};
    model->heights[{1, 0}] = 100;
    show();

    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 50);
    // Plain headers of 22 with titles; rows 40 high, one of 100.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}), (Rect{0, 22 + 80, 320, 40}));
    // Section 0 takes 22 + 3 * 40 = 142 points, so the header of section 1 starts there and its
    // first row at 164. That row is 100 high, which puts the next one at 264.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), (Rect{0, 142 + 22, 320, 100}));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 1}).minY(), 264);
    EXPECT_EQ(table->contentSize().height, 22 * 2 + 3 * 40 + 100 + 49 * 40);

    // 400 points show section 0's rows and section 1 up to the row at 384.
    std::vector<IndexPath> expected{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};
    EXPECT_EQ(table->indexPathsForVisibleRows(), expected);
    // Laying out all 53 rows took heights only: cells were requested for the 8 visible ones, once
    // each and from top to bottom.
    EXPECT_EQ(model->asked, expected);
    EXPECT_EQ(model->displayed, expected);
    EXPECT_EQ(textAt({1, 3}), "b3");
    // Row {1, 0} spans 164 to 264, so a point at 170 falls inside it.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 170}), (IndexPath{1, 0}));
    ASSERT_TRUE(table->headerViewForSection(1));
    EXPECT_EQ(table->headerViewForSection(1)->frame().minY(), 142);

    // Scrolled into section 1, its header stays at the top over its rows.
    table->setContentOffset({0, 500});
    ASSERT_TRUE(table->headerViewForSection(1));
    // The header's own place is at 142, but section 1 still fills the view at offset 500, so the
    // header is held at the top edge. Section 0 ended at 142 and has neither header nor cells
    // left.
    EXPECT_EQ(table->headerViewForSection(1)->frame().minY(), 500);
    EXPECT_FALSE(table->headerViewForSection(0));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0}));
}

TEST_F(TableViewTest, ReusesCellsSoOnlyTheVisibleOnesLive) {
    model->sections = {Model::rows(1000)};
    show();
    // Under the 22-point header, row 9 spans 382 to 422 and is cut by the edge at 400, while row
    // 10 starts below it. That makes ten rows.
    const size_t visible = table->visibleCells().size();
    EXPECT_EQ(visible, 10u);
    CountedCell::reused = 0;
    // A step of 173 is four rows and 13 points, so the edges cut the rows at ever different places
    // instead of meeting them in the same way.
    for (double y = 0; y < 40000; y += 173) {
        table->setContentOffset({0, y});
        // Away from the top, 400 points can cut across 11 rows of 40, one more than the first
        // count, so the limit leaves a little room.
        EXPECT_LE(CountedCell::alive, static_cast<int>(visible) + 2) << "at " << y;
        auto rows = table->indexPathsForVisibleRows();
        ASSERT_FALSE(rows.empty());
        // A reused cell shows its new row's text, not an old one's.
        EXPECT_EQ(textAt(rows.back()), "r" + std::to_string(rows.back().row));
    }
    // The walk passes nearly all of the 1000 rows with about a dozen cells, so nearly every row
    // must come from a reused one.
    EXPECT_GT(CountedCell::reused, 900);
    table->setContentOffset({0, 0});
    EXPECT_EQ(textAt({0, 0}), "r0");
}

TEST_F(TableViewTest, UpdatesKeepTheRowsInViewAndAreRecorded) {
    model->sections = {Model::rows(20), Model::rows(5, "s")};
    show();
    // Kept to compare by identity: later checks ask for this very cell object, not merely one with
    // the same text.
    auto cell3 = table->cellForRowAtIndexPath({0, 3});
    table->selectRowAtIndexPath(IndexPath{0, 4}, false, TableViewScrollPosition::None);
    model->asked.clear();

    model->sections[0].insert(model->sections[0].begin(), {"new0", "new1"});
    // The model already holds the new rows when the table is told. Old row 3 becomes row 5, and
    // the selected row 4 becomes row 6.
    table->insertRowsAtIndexPaths({{0, 0}, {0, 1}}, TableViewRowAnimation::Top);
    // The same cell moved down two rows; only the new rows were asked for.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 5}), cell3);
    EXPECT_EQ(model->asked, (std::vector<IndexPath>{{0, 0}, {0, 1}}));
    EXPECT_EQ(textAt({0, 0}), "new0");
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 6}));

    // A batch: deletes in the old numbering, inserts in the new one.
    model->sections[0].erase(model->sections[0].begin());      // new0
    model->sections[0].erase(model->sections[0].begin() + 2);  // r1 (old row 3)
    model->sections[0].insert(model->sections[0].begin() + 3, "x");
    // The calls are matched with the model together: 22 rows less 2 plus 1 is 21, which it now
    // holds. Outside a batch the deletes alone would lead to 20, a mismatch that ends in a full
    // reload.
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({{0, 0}, {0, 3}}, TableViewRowAnimation::Fade);
    table->insertRowsAtIndexPaths({{0, 3}}, TableViewRowAnimation::Fade);
    table->endUpdates();
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(textAt({0, r}), model->sections[0][static_cast<size_t>(r)]) << r;
    }
    // This is r3, which stood at row 5. Deleting rows 0 and 3 brings it to 3, and the insert at 3
    // pushes it to 4.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 4}), cell3);

    model->asked.clear();
    model->sections[0][1] = "changed";
    table->reloadRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::None);
    EXPECT_EQ(model->asked, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(textAt({0, 1}), "changed");

    using Kind = TableView::RecordedUpdate::Kind;
    std::vector<Kind> kinds;
    for (const auto& u : table->recordedUpdates()) {
        kinds.push_back(u.kind);
    }
    // The batch is recorded as its delete and its insert, in the order they were called;
    // beginUpdates and endUpdates add no entries of their own.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::InsertRows, Kind::DeleteRows, Kind::InsertRows,
                                        Kind::ReloadRows}));
    EXPECT_EQ(table->recordedUpdates().front().animation, TableViewRowAnimation::Top);

    // A section goes: the rows of the one after it move up.
    model->sections.erase(model->sections.begin());
    table->deleteSections({0}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(textAt({0, 0}), "s0");

    // Counts that do not match the update: reloaded in full, nothing breaks.
    model->countBias = 0;
    model->sections[0].push_back("late");
    // Section 0 had 5 rows, so one delete should leave 4, yet the model has grown to 6. The table
    // follows the data source's count.
    table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    EXPECT_EQ(textAt({0, 5}), "late");
}

TEST_F(TableViewTest, ScrollsToARowAtEachPosition) {
    model->sections = {Model::rows(100)};
    show();
    // offset is the expected contentOffset().y. Row 50 spans 2022 to 2062: its centre at 2042 less
    // half the view gives 1842 for Middle, and its end less 400 gives 1662 for Bottom. The content
    // is 4022 high, so 3622 is the furthest offset; row 99 would need 3960 to reach the top. Row 0
    // at the bottom would need a negative offset and is held at 0.
    struct Case {
        IndexPath row;
        TableViewScrollPosition position;
        double offset;
    } cases[] = {
        // The section's header floats over the top: the row shows below it.
        {{0, 50}, TableViewScrollPosition::Top, 50 * 40},
        {{0, 50}, TableViewScrollPosition::Middle, 22 + 50 * 40 + 20 - 200},
        {{0, 50}, TableViewScrollPosition::Bottom, 22 + 51 * 40 - 400},
        {{0, 99}, TableViewScrollPosition::Top, 22 + 100 * 40 - 400},  // held at the end
        {{0, 0}, TableViewScrollPosition::Bottom, 0},
    };
    for (const auto& c : cases) {
        table->scrollToRowAtIndexPath(c.row, c.position, false);
        EXPECT_EQ(table->contentOffset().y, c.offset) << c.row.row;
        EXPECT_TRUE(table->cellForRowAtIndexPath(c.row));
    }
    // None: the least move that shows the row, and none when it shows already.
    table->scrollToRowAtIndexPath({0, 30}, TableViewScrollPosition::None, false);
    EXPECT_EQ(table->contentOffset().y, 22 + 31 * 40 - 400);
    table->scrollToRowAtIndexPath({0, 25}, TableViewScrollPosition::None, false);
    EXPECT_EQ(table->contentOffset().y, 22 + 31 * 40 - 400);
}

TEST_F(TableViewTest, AFingerSelectsRowsAsTheDelegateAllows) {
    model->sections = {Model::rows(30)};
    show();
    ASSERT_TRUE(harness->selectRow(*table, {0, 2}));
    EXPECT_EQ(model->selectedRows, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());

    // Far down the table: scrolled to, then tapped; the old row is deselected.
    ASSERT_TRUE(harness->selectRow(*table, {0, 25}));
    EXPECT_EQ(model->deselected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 25}}));

    model->redirect = IndexPath{0, 26};
    // The finger lands on row 24, but the path the delegate answers with is the one that gets
    // selected.
    harness->selectRow(*table, {0, 24});
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 26}));
    model->redirect.reset();
    model->refuse = true;
    harness->selectRow(*table, {0, 24});
    // A refusal also leaves the earlier selection in place; it is not cleared by the tap on
    // another row.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 26}));

    // Selection in code tells nobody; a drag over rows selects none.
    model->refuse = false;
    // Emptied so that the paths recorded for the earlier taps cannot be mistaken for reports of
    // what follows.
    model->selectedRows.clear();
    table->selectRowAtIndexPath(IndexPath{0, 27}, false, TableViewScrollPosition::None);
    harness->drag({160, 300}, {160, 100});
    EXPECT_TRUE(model->selectedRows.empty());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 27}));
}

TEST_F(TableViewTest, SwipeToDeleteShowsTheTitleAndCommits) {
    model->sections = {Model::rows(5)};
    show();
    // This swipe only uncovers the button; the model is untouched until the button is pressed.
    ASSERT_TRUE(table->userSwipeToDelete({0, 1}));
    auto* button = table->cellForRowAtIndexPath({0, 1})->deleteConfirmationButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), "解除");
    // A tap elsewhere puts the button away and selects nothing.
    harness->tap(*table->cellForRowAtIndexPath({0, 3}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->showingDeleteConfirmation());
    EXPECT_TRUE(model->selectedRows.empty());

    // The harness's swipe goes on to confirm, so the commit override runs and r1 leaves both model
    // and table. Row 1 is then r2, whose cell must not show the button.
    ASSERT_TRUE(harness->swipeToDelete(*table, {0, 1}));
    EXPECT_EQ(model->sections[0], (std::vector<std::string>{"r0", "r2", "r3", "r4"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(textAt({0, 1}), "r2");
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->showingDeleteConfirmation());

    model->editable = false;
    // With can-edit answering false there is no button to press, so the call reports failure and
    // the four rows stay.
    EXPECT_FALSE(harness->swipeToDelete(*table, {0, 1}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
}

TEST_F(TableViewTest, GroupedTablesGapTheirSections) {
    // Replaced before show(), which registers the cell class and sets the data source and delegate
    // on whichever table the fixture holds by then.
    table = TableView::create({0, 0, 320, 400}, TableViewStyle::Grouped);
    model->sections = {Model::rows(2), Model::rows(2)};
    show();
    // Titled headers of 38, untitled footers of 18.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).minY(), 38);
    EXPECT_EQ(table->rectForSection(1).minY(), 38 + 80 + 18);
    table->setSectionFooterHeight(0);
    table->reloadData();
    // Without the footer, section 1 moves up by its 18 points, from 136 to 118.
    EXPECT_EQ(table->rectForSection(1).minY(), 38 + 80);
}

}  // namespace
