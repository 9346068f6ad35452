// A table of 10,000 rows of varied heights scrolled one screen at a time,
// near its top and near its bottom: the cost of a screen should not depend
// on where in the table it is, and only the visible cells (and at most two
// more) should ever exist.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/Window.h"

namespace {

using namespace platform::uikit;

constexpr int kRows = 10000;

class CountedCell : public TableViewCell {
public:
    CountedCell(TableViewCellStyle style, std::string id) : TableViewCell(style, std::move(id)) {
        ++alive;
    }
    ~CountedCell() override { --alive; }
    static inline int alive = 0;
};

struct Rows : TableViewDataSource, TableViewDelegate {
    int tableViewNumberOfRowsInSection(TableView&, int) override { return kRows; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t,
                                                                  const IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("row", ip);
        cell->textLabel().setText("row " + std::to_string(ip.row));
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        return 30 + (ip.row * 37) % 90;
    }
};

void BM_TableScrollOneScreen(benchmark::State& state) {
    const bool atBottom = state.range(0) == 1;
    auto window = Window::create({0, 0, 320, 568});
    auto table = TableView::create({0, 0, 320, 568});
    auto rows = std::make_shared<Rows>();
    table->registerClassForCellReuseIdentifier<CountedCell>("row");
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    window->layoutIfNeeded();
    const double screen = 568;
    const double end = table->maximumContentOffset().y;
    const double start = atBottom ? end - 20 * screen : 0;
    size_t maxVisible = 0;
    int maxAlive = 0;
    int step = 0;
    for (auto _ : state) {
        table->setContentOffset({0, start + (step++ % 20) * screen});
        maxVisible = std::max(maxVisible, table->visibleCells().size());
        maxAlive = std::max(maxAlive, CountedCell::alive);
    }
    state.counters["max_visible"] = static_cast<double>(maxVisible);
    state.counters["max_cells"] = maxAlive;
    if (maxAlive > static_cast<int>(maxVisible) + 2) {
        state.SkipWithError("more cells alive than the visible ones and two more");
    }
}
BENCHMARK(BM_TableScrollOneScreen)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("bottom")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
