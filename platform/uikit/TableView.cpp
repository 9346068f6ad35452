/*
 * Lays out a scrolling list in sections and keeps cells just for the rows in view. rebuildGeometry
 * asks the data source and delegate for counts, titles and heights and fills sections_; dataValid_
 * tells whether that still holds, and setters that affect it clear the flag and ask for a layout.
 * Scrolling and layout passes meet in layoutVisible, which recycles cells that left, makes those
 * that came in and places the headers. Row changes gather in a batch, from which applyBatch works
 * out new paths for cells and selection. Taps and sideways drags lead to userSelectRow and
 * userSwipeToDelete.
 */
#include "platform/uikit/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/log/Log.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"

namespace platform::uikit {

namespace {
constexpr double kPlainTitleHeight = 22;
constexpr double kGroupedTitleHeight = 38;
constexpr double kGroupedGap = 18;
// How far a row must be dragged sideways to show its delete button.
constexpr double kSwipeDistance = 30;

// Takes a negative count from the data source as none; cast to size_t it would ask for a huge
// vector.
int nonNegative(int n) {
    return std::max(0, n);
}

// Where an item that kept its place lands: its rank among the survivors,
// moved past each insert at or before it.
int shifted(int rank, const std::vector<int>& insertsSorted) {
    // The inserts must ascend, since the loop stops at the first one beyond the rank. Rank 2 with
    // inserts 0 and 3: 0 moves it to 3, then 3 is not beyond it any more and moves it to 4.
    for (int i : insertsSorted) {
        if (i <= rank) {
            ++rank;
        } else {
            break;
        }
    }
    return rank;
}
}  // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::white(0.94) : Color::whiteColor());
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

// Only marks the geometry as stale; the next layout pass asks the new source for counts and
// heights. Cells on show whose rows are still in view stay as they are until reloadData.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d) {
    dataSource_ = std::move(d);
    dataValid_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    // The same object also serves as the scroll view's delegate, so both weak pointers have to
    // change together.
    delegate_ = d;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d));
    dataValid_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    dataValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
    headerHeight_ = h;
    dataValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
    footerHeight_ = h;
    dataValid_ = false;
    setNeedsLayout();
}

// The view's present height pushes all sections down. It is read when the geometry is rebuilt, so
// a later change of its frame height does not move the rows by itself.
void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (tableHeader_) {
        tableHeader_->removeFromSuperview();
    }
    tableHeader_ = std::move(v);
    if (tableHeader_) {
        addSubview(tableHeader_);
    }
    dataValid_ = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (tableFooter_) {
        tableFooter_->removeFromSuperview();
    }
    tableFooter_ = std::move(v);
    if (tableFooter_) {
        addSubview(tableFooter_);
    }
    dataValid_ = false;
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) {
        backgroundView_->removeFromSuperview();
    }
    backgroundView_ = std::move(v);
    if (backgroundView_) {
        // Lies below the cells, which layoutVisible inserts at index 1 while there is a
        // background. It adds no height, so the geometry stays valid.
        insertSubview(backgroundView_, 0);
        backgroundView_->setFrame(bounds());
    }
}

void TableView::registerCellFactory(const std::string& identifier,
                                    ReusePool<TableViewCell>::Factory factory) {
    pool_.registerFactory(identifier, std::move(factory));
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
    return pool_.take(id, true);
}

// Geometry.

double TableView::autoHeaderHeight(const Section& s, bool footer) const {
    // A height set on the table wins, even 0; a negative one means automatic. Then a plain table
    // gives 22 points to a title and nothing without one, and a grouped table 38 points or a gap
    // of 18.
    const auto& title = footer ? s.footerTitle : s.headerTitle;
    double set = footer ? footerHeight_ : headerHeight_;
    if (set >= 0) {
        return set;
    }
    if (style_ == TableViewStyle::Plain) {
        return title ? kPlainTitleHeight : 0;
    }
    return title ? kGroupedTitleHeight : kGroupedGap;
}

// Readers of sections_ come through here first, so several setter calls in a row cost one rebuild.
void TableView::ensureData() const {
    if (!dataValid_) {
        const_cast<TableView*>(this)->rebuildGeometry();
    }
}

void TableView::rebuildGeometry() const {
    // Set before the callbacks below: one that asks the table for a count would otherwise come
    // back through ensureData and start another rebuild without end. What it sees meanwhile is the
    // part built so far.
    dataValid_ = true;
    auto* self = const_cast<TableView*>(this);
    sections_.clear();
    auto ds = dataSource_.lock();
    auto dl = delegate_.lock();
    double y = tableHeader_ ? tableHeader_->frame().height() : 0;
    // Without a data source there are no sections, so the loop below can use ds unchecked.
    int count = ds ? nonNegative(ds->numberOfSectionsInTableView(*self)) : 0;
    sections_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Section& s = sections_[static_cast<size_t>(i)];
        s.top = y;
        s.headerTitle = ds->tableViewTitleForHeaderInSection(*self, i);
        s.footerTitle = ds->tableViewTitleForFooterInSection(*self, i);
        // A negative height, also used when there is no delegate, leaves the choice to
        // autoHeaderHeight. That needs the titles, which is why they are fetched first.
        double h = dl ? dl->tableViewHeightForHeaderInSection(*self, i) : -1;
        s.header = h >= 0 ? h : autoHeaderHeight(s, false);
        double f = dl ? dl->tableViewHeightForFooterInSection(*self, i) : -1;
        s.footer = f >= 0 ? f : autoHeaderHeight(s, true);
        int rows = nonNegative(ds->tableViewNumberOfRowsInSection(*self, i));
        s.rowEnds.resize(static_cast<size_t>(rows));
        // rowEnds holds running sums counted from the top of the section's rows, not single
        // heights: rows of 44, 0 and 60 points give 44, 44 and 104. The binary searches rely on
        // these sums not falling, so the default row height must not be negative.
        double end = 0;
        for (int r = 0; r < rows; ++r) {
            double rh = dl ? dl->tableViewHeightForRowAtIndexPath(*self, {i, r}) : -1;
            end += rh >= 0 ? rh : rowHeight_;
            s.rowEnds[static_cast<size_t>(r)] = end;
        }
        y = s.bottom();
    }
    if (tableFooter_) {
        y += tableFooter_->frame().height();
    }
    // Has to be stored before the setter runs, because setContentSize takes its height from here
    // and not from its argument.
    contentHeight_ = y;
    // Through the overridable setter, so that a subclass sees every change.
    self->setContentSize({bounds().width(), contentHeight_});
}

void TableView::setContentSize(Size size) {
    // The rows decide the height; a width may be set.
    ScrollView::setContentSize({size.width, contentHeight_});
}

int TableView::numberOfSections() const {
    ensureData();
    return static_cast<int>(sections_.size());
}

// A section out of range has 0 rows, so callers can check a whole path by comparing its row with
// this count.
int TableView::numberOfRowsInSection(int section) const {
    ensureData();
    if (section < 0 || section >= static_cast<int>(sections_.size())) {
        return 0;
    }
    return static_cast<int>(sections_[static_cast<size_t>(section)].rowEnds.size());
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
    // The count also brings the geometry up to date and checks the section, which makes the
    // indexing below valid. With row ends 44, 88 and 132, row 1 starts 44 points below rowsTop()
    // and is 44 high.
    if (ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section)) {
        return {};
    }
    const Section& s = sections_[static_cast<size_t>(ip.section)];
    double start = ip.row == 0 ? 0 : s.rowEnds[static_cast<size_t>(ip.row - 1)];
    double end = s.rowEnds[static_cast<size_t>(ip.row)];
    return {0, s.rowsTop() + start, bounds().width(), end - start};
}

Rect TableView::rectForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) {
        return {};
    }
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.top, bounds().width(), s.bottom() - s.top};
}

// The place where the header belongs in its section. In a plain table the view itself may float
// lower; see updateHeaders.
Rect TableView::rectForHeaderInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) {
        return {};
    }
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.top, bounds().width(), s.header};
}

Rect TableView::rectForFooterInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) {
        return {};
    }
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.bottom() - s.footer, bounds().width(), s.footer};
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) const {
    ensureData();
    std::vector<IndexPath> out;
    if (rect.height() <= 0 && rect.width() <= 0) {
        return out;
    }
    double top = rect.minY(), bottom = rect.maxY();
    // Finds the first section that ends below the top edge without walking those above; a section
    // that ends exactly at the edge is left out.
    auto first = std::upper_bound(sections_.begin(), sections_.end(), top,
                                  [](double y, const Section& s) { return y < s.bottom(); });
    for (auto it = first; it != sections_.end() && it->top < bottom; ++it) {
        int section = static_cast<int>(it - sections_.begin());
        double base = it->rowsTop();
        // The same search within the rows. With rowsTop() at 0, row ends 44, 88 and 132 and a rect
        // from 50 to 100, it starts at row 1, takes row 2, which begins at 88, and stops. In later
        // sections top - base is negative, so they start at row 0.
        auto rowIt = std::upper_bound(it->rowEnds.begin(), it->rowEnds.end(), top - base);
        for (; rowIt != it->rowEnds.end(); ++rowIt) {
            int row = static_cast<int>(rowIt - it->rowEnds.begin());
            double rowTop = base + (row == 0 ? 0 : it->rowEnds[static_cast<size_t>(row - 1)]);
            if (rowTop >= bottom) {
                break;
            }
            if (*rowIt + base > rowTop) {  // rows of no height are never shown
                out.push_back({section, row});
            }
        }
    }
    return out;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    // The search below looks at heights alone, so the sides are checked here.
    if (p.x < 0 || p.x >= bounds().width()) {
        return std::nullopt;
    }
    // A thin slice stands for the point. It can touch two rows at a border, and the first is the
    // one that holds the point; over a header, footer or gap it finds none.
    auto found = indexPathsForRowsInRect({0, p.y, 1, 0.001});
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    return visible_.pathOf(cell);
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    return visible_.at(ip);
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    return visible_.cells();
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    return visible_.paths();
}

// Header views exist only while their section header is in view, so this is null for one scrolled
// away. The flag in the key is true for footers.
std::shared_ptr<View> TableView::headerViewForSection(int section) const {
    auto it = headers_.find({section, false});
    return it == headers_.end() ? nullptr : it->second;
}

// Layout.

void TableView::layoutTableHeaderFooter() {
    // Stretches both views to the table's width but keeps their heights, which the geometry has
    // already counted. Needs valid sections_, since the footer goes right below the last one, or
    // below the table header when there are no sections.
    double w = bounds().width();
    if (tableHeader_) {
        tableHeader_->setFrame({0, 0, w, tableHeader_->frame().height()});
    }
    if (tableFooter_) {
        double y = sections_.empty() ? (tableHeader_ ? tableHeader_->frame().height() : 0)
                                     : sections_.back().bottom();
        tableFooter_->setFrame({0, y, w, tableFooter_->frame().height()});
    }
    // The bounds move with the scroll offset, so a frame equal to them keeps the background still
    // on the screen.
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
    }
}

void TableView::layoutSubviews() {
    ensureData();
    layoutTableHeaderFooter();
    layoutVisible();
}

// Brings rows in during the scroll itself instead of waiting for a layout pass. While the geometry
// is stale it does nothing: layoutSubviews rebuilds that first.
void TableView::contentOffsetDidChange() {
    if (dataValid_) {
        if (backgroundView_) {
            backgroundView_->setFrame(bounds());
        }
        layoutVisible();
    }
}

void TableView::boundsSizeDidChange(Size oldSize) {
    ScrollView::boundsSizeDidChange(oldSize);
    // A new width alters the content width but not the row heights: the delegate is not asked
    // again. Heights that depend on the width need a reloadData.
    if (oldSize.width != bounds().width()) {
        setContentSize({bounds().width(), contentHeight_});
    }
}

// Takes a cell off the screen and hands it to the pool. ip must not refer to the key inside the
// map, because it is still used after the erase; callers therefore pass paths from a copied list.
void TableView::recycle(const IndexPath& ip) {
    auto it = visible_.map().find(ip);
    if (it == visible_.map().end()) {
        return;
    }
    auto cell = it->second;
    visible_.map().erase(it);
    // A delete button goes with its row, so userConfirmDelete will refuse this path from now on.
    if (swiped_ == ip) {
        swiped_.reset();
    }
    cell->removeFromSuperview();
    if (auto d = delegate_.lock()) {
        d->tableViewDidEndDisplayingCell(*this, *cell, ip);
    }
    pool_.put(cell, cell->reuseIdentifier());
}

// Null when the source is gone or gives no cell. layoutVisible then leaves the row blank and, as
// nothing is stored for it, asks again on its next run.
std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
    auto ds = dataSource_.lock();
    if (!ds) {
        return nullptr;
    }
    auto cell = ds->tableViewCellForRowAtIndexPath(*this, ip);
    if (!cell) {
        log::warn(log::Platform, "table view: the data source gave no cell for a row");
        return nullptr;
    }
    return cell;
}

void TableView::layoutVisible() {
    // Setting frames and calling the delegate or data source can lead back here, for instance by a
    // change of the offset. The inner call returns at once and the outer one finishes its work.
    if (inLayout_) {
        return;
    }
    inLayout_ = true;
    // Keeps the table alive should a callback drop the last outside reference to it.
    auto keep = ptr();
    Rect vis = bounds();
    auto wanted = indexPathsForRowsInRect(vis);
    std::set<IndexPath> want(wanted.begin(), wanted.end());
    // Cells that went out of view first, so the rows coming in reuse them.
    std::vector<IndexPath> gone;
    // The paths are collected first because recycle erases from the map this loop walks.
    for (const auto& [ip, c] : visible_.map()) {
        if (!want.count(ip)) {
            gone.push_back(ip);
        }
    }
    for (const auto& ip : gone) {
        recycle(ip);
    }
    bool lines = separatorStyle_ != TableViewCellSeparatorStyle::None;
    for (const auto& ip : wanted) {
        Rect r = rectForRowAtIndexPath(ip);
        auto it = visible_.map().find(ip);
        if (it != visible_.map().end()) {
            it->second->setFrame(r);
            continue;
        }
        auto cell = makeCell(ip);
        // The data source has just run code of its own, so the map is looked at again before the
        // cell goes in.
        if (!cell || visible_.map().count(ip)) {
            continue;
        }
        cell->setFrame(r);
        cell->setSeparatorLine(lines ? std::optional<Color>(separatorColor_) : std::nullopt,
                               separatorInset_.left);
        // Selection and editing are set from the table's own state, since a reused cell still
        // carries that of its former row.
        cell->setSelected(selected_.count(ip) > 0);
        cell->setEditing(editing_);
        insertSubview(cell, backgroundView_ ? 1 : 0);
        // Stored before the delegate is told, so that cellForRowAtIndexPath already finds the cell
        // from within that call. The cell's layout follows, to take in what the delegate changed.
        visible_.map()[ip] = cell;
        if (auto d = delegate_.lock()) {
            d->tableViewWillDisplayCell(*this, *cell, ip);
        }
        cell->layoutIfNeeded();
    }
    updateHeaders(vis);
    inLayout_ = false;
}

// A view from the delegate comes before a title. With neither, the result is null and the strip
// stays empty, as in the 18 point gap of a grouped section.
std::shared_ptr<View> TableView::makeHeaderView(int section, bool footer) {
    auto d = delegate_.lock();
    std::shared_ptr<View> v;
    if (d) {
        v = footer ? d->tableViewViewForFooterInSection(*this, section)
                   : d->tableViewViewForHeaderInSection(*this, section);
    }
    if (v) {
        return v;
    }
    const Section& s = sections_[static_cast<size_t>(section)];
    const auto& title = footer ? s.footerTitle : s.headerTitle;
    if (!title) {
        return nullptr;
    }
    auto box = View::create();
    box->setBackgroundColor(style_ == TableViewStyle::Plain ? Color::white(0.97)
                                                            : Color::clearColor());
    auto label = Label::create();
    label->setText(*title);
    label->setFont(style_ == TableViewStyle::Plain ? Font::boldSystemFontOfSize(14)
                                                   : Font::systemFontOfSize(13));
    label->setTextColor(style_ == TableViewStyle::Plain ? Color::blackColor() : Color::grayColor());
    label->setFrame({15, 0, 290, 22});
    label->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    box->addSubview(label);
    return box;
}

void TableView::updateHeaders(const Rect& vis) {
    std::map<std::pair<int, bool>, Rect> want;
    auto first = std::upper_bound(sections_.begin(), sections_.end(), vis.minY(),
                                  [](double y, const Section& s) { return y < s.bottom(); });
    double w = bounds().width();
    // Floating headers stop below the top inset, not at the edge of the bounds.
    double top = vis.minY() + contentInset().top;
    for (auto it = first; it != sections_.end() && it->top < vis.maxY(); ++it) {
        int section = static_cast<int>(it - sections_.begin());
        if (it->header > 0) {
            double y = it->top;
            // Take a section from 100 to 500 with a 22 point header and no footer. With the
            // visible top at 200 the header sits at 200; with the top at 490 it stays at 478, and
            // the end of the section pushes it out. The inner max keeps the upper limit from
            // falling below the lower one, which std::clamp requires.
            if (style_ == TableViewStyle::Plain) {
                // Plain headers stay at the top while their section scrolls under them.
                y = std::clamp(top, it->top,
                               std::max(it->top, it->bottom() - it->footer - it->header));
            }
            want[{section, false}] = {0, y, w, it->header};
        }
        if (it->footer > 0) {
            want[{section, true}] = {0, it->bottom() - it->footer, w, it->footer};
        }
    }
    // Views that went out of view are dropped, not pooled; erase returns the next iterator, so the
    // loop steps on by itself only when it keeps an entry.
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (!want.count(it->first)) {
            it->second->removeFromSuperview();
            it = headers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [key, rect] : want) {
        auto it = headers_.find(key);
        if (it == headers_.end()) {
            auto v = makeHeaderView(key.first, key.second);
            // Nothing is remembered for a missing view, so the delegate is asked for it again on
            // each pass, also while scrolling.
            if (!v) {
                continue;
            }
            it = headers_.emplace(key, v).first;
        }
        it->second->setFrame(rect);
        // Headers lie above the rows.
        addSubview(it->second);
    }
}

// Reloads and updates.

void TableView::reloadData() {
    // The old cells go back first, while their paths still match what the delegate knew, and can
    // then serve the new rows. Selection and an open delete button are dropped, since old paths
    // may mean other rows now.
    for (const auto& ip : indexPathsForVisibleRows()) {
        recycle(ip);
    }
    for (auto& [key, v] : headers_) {
        v->removeFromSuperview();
    }
    headers_.clear();
    selected_.clear();
    swiped_.reset();
    rebuildGeometry();
    // Needs the new content height. If the list shrank so that the largest offset is 400, a table
    // scrolled to 900 comes back to 400.
    setContentOffset({contentOffset().x, std::min(contentOffset().y, maximumContentOffset().y)});
    layoutTableHeaderFooter();
    layoutVisible();
}

void TableView::record(RecordedUpdate::Kind kind, std::vector<IndexPath> rows,
                       std::set<int> sections, TableViewRowAnimation a) {
    // The animation goes no further than this record; applyBatch makes its changes at once.
    recorded_.push_back({kind, std::move(rows), std::move(sections), a});
}

void TableView::beginUpdates() {
    // Calls nest and only the outermost pair counts. An insert inside a batch takes the depth from
    // 1 to 2 and back, and the changes wait for the last endUpdates.
    if (batchDepth_++ == 0) {
        batch_ = Batch{};
    }
}

void TableView::endUpdates() {
    // An endUpdates without its beginUpdates is ignored.
    if (batchDepth_ == 0) {
        return;
    }
    if (--batchDepth_ == 0) {
        // The batch is moved out before it is applied, so callbacks that start new updates get a
        // fresh one.
        Batch b = std::move(*batch_);
        batch_.reset();
        applyBatch(std::move(b));
    }
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                       TableViewRowAnimation a) {
    // Like the other change calls, this opens a batch of its own, which applies at once unless an
    // outer one is open. The paths are those from before the batch.
    record(RecordedUpdate::Kind::ReloadRows, paths, {}, a);
    beginUpdates();
    batch_->reloads.insert(paths.begin(), paths.end());
    endUpdates();
}

void TableView::reloadSections(const std::set<int>& sections, TableViewRowAnimation a) {
    record(RecordedUpdate::Kind::ReloadSections, {}, sections, a);
    beginUpdates();
    batch_->reloadSections.insert(sections.begin(), sections.end());
    endUpdates();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                       TableViewRowAnimation a) {
    // Inserted paths count in the table as it is after the whole batch, whatever the order of the
    // calls.
    record(RecordedUpdate::Kind::InsertRows, paths, {}, a);
    beginUpdates();
    batch_->inserts.insert(paths.begin(), paths.end());
    endUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                       TableViewRowAnimation a) {
    // Deleted paths count in the table as it was before the batch. With three rows, deleting 0 and
    // inserting 2 leaves old rows 1 and 2 as 0 and 1, with the new row after them.
    record(RecordedUpdate::Kind::DeleteRows, paths, {}, a);
    beginUpdates();
    batch_->deletes.insert(paths.begin(), paths.end());
    endUpdates();
}

void TableView::insertSections(const std::set<int>& sections, TableViewRowAnimation a) {
    record(RecordedUpdate::Kind::InsertSections, {}, sections, a);
    beginUpdates();
    batch_->insertSections.insert(sections.begin(), sections.end());
    endUpdates();
}

void TableView::deleteSections(const std::set<int>& sections, TableViewRowAnimation a) {
    record(RecordedUpdate::Kind::DeleteSections, {}, sections, a);
    beginUpdates();
    batch_->deleteSections.insert(sections.begin(), sections.end());
    endUpdates();
}

void TableView::applyBatch(Batch b) {
    if (!dataValid_) {
        // Nothing was shown from the old data: there is nothing to carry over.
        setNeedsLayout();
        return;
    }
    // The open delete button is known by an old path, so it is put away before the paths change.
    hideSwipe();
    // The old counts must be saved here, because rebuildGeometry overwrites sections_.
    const int oldSections = static_cast<int>(sections_.size());
    std::vector<int> oldRows;
    for (const auto& s : sections_) {
        oldRows.push_back(static_cast<int>(s.rowEnds.size()));
    }
    std::vector<int> insSections(b.insertSections.begin(), b.insertSections.end());
    // Old section -> new section, or -1 when it went (or is reloaded whole).
    std::vector<int> sectionMap(static_cast<size_t>(oldSections), -1);
    int deletedSections = 0;
    for (int s = 0; s < oldSections; ++s) {
        if (b.deleteSections.count(s)) {
            ++deletedSections;
            continue;
        }
        // Deleting section 1 and inserting section 0 takes old section 2 to rank 1 and then back
        // to 2. A reloaded section keeps its place in this map too; mapPath is what turns its rows
        // away.
        sectionMap[static_cast<size_t>(s)] = shifted(s - deletedSections, insSections);
    }
    // Asks the data source for its new counts, so it must have changed its own data before the
    // batch ends.
    rebuildGeometry();
    // The data source must now tell the counts the changes lead to.
    bool consistent = static_cast<int>(sections_.size()) ==
                      oldSections - deletedSections + static_cast<int>(insSections.size());
    std::map<int, std::vector<int>> insertsBySection;  // new section -> rows
    for (const auto& ip : b.inserts) {
        insertsBySection[ip.section].push_back(ip.row);
    }
    std::map<int, std::vector<int>> deletesBySection;  // old section -> rows
    for (const auto& ip : b.deletes) {
        deletesBySection[ip.section].push_back(ip.row);
    }
    // Checks each surviving section: 5 rows less 2 deleted plus 1 inserted must now be 4. A
    // reloaded section may have any count. One mismatch, or a deleted row that did not exist,
    // gives up the mapping for the whole table.
    for (int s = 0; consistent && s < oldSections; ++s) {
        int ns = sectionMap[static_cast<size_t>(s)];
        if (ns < 0) {
            continue;
        }
        if (b.reloadSections.count(s)) {
            continue;
        }
        auto del = deletesBySection[s];
        auto ins = insertsBySection[ns];
        bool inRange = std::all_of(del.begin(), del.end(), [&](int r) {
            return r >= 0 && r < oldRows[static_cast<size_t>(s)];
        });
        int expected = oldRows[static_cast<size_t>(s)] - static_cast<int>(del.size()) +
                       static_cast<int>(ins.size());
        consistent =
            inRange && ns < static_cast<int>(sections_.size()) &&
            expected == static_cast<int>(sections_[static_cast<size_t>(ns)].rowEnds.size());
    }
    // Gives the new path of an old row, or nothing when it was deleted or needs a fresh cell
    // because it or its section is reloaded. Old row 4 with rows 1 and 2 deleted has rank 2, and
    // an insert at 0 makes it row 3.
    auto mapPath = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (ip.section < 0 || ip.section >= oldSections) {
            return std::nullopt;
        }
        int ns = sectionMap[static_cast<size_t>(ip.section)];
        if (ns < 0 || b.reloadSections.count(ip.section) || b.deletes.count(ip) ||
            b.reloads.count(ip)) {
            return std::nullopt;
        }
        const auto& del = deletesBySection[ip.section];
        int rank = ip.row - static_cast<int>(std::count_if(del.begin(), del.end(),
                                                           [&](int r) { return r < ip.row; }));
        auto ins = insertsBySection[ns];
        std::sort(ins.begin(), ins.end());
        return IndexPath{ns, shifted(rank, ins)};
    };
    if (!consistent) {
        log::warn(log::Platform,
                  "table view: the row counts after an update do not match it; reloading");
    }
    // Built aside, since new paths overlap old ones: after an insert at row 0, old row 0 becomes 1
    // while old row 1 is still in the map.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> kept;
    for (const auto& ip : indexPathsForVisibleRows()) {
        auto to = consistent ? mapPath(ip) : std::nullopt;
        if (to) {
            kept[*to] = visible_.map()[ip];
            visible_.map().erase(ip);
        } else {
            recycle(ip);
        }
    }
    // Kept cells still have their old frames; layoutVisible moves them and recycles any that now
    // lie out of view.
    visible_.map() = std::move(kept);
    // The selection follows the same mapping, so a reloaded row loses it, and after a mismatch
    // nothing stays selected.
    std::set<IndexPath> selected;
    for (const auto& ip : selected_) {
        if (auto to = consistent ? mapPath(ip) : std::nullopt) {
            selected.insert(*to);
        }
    }
    selected_ = std::move(selected);
    // Section numbers and titles may have changed, so the header views are made anew.
    for (auto& [key, v] : headers_) {
        v->removeFromSuperview();
    }
    headers_.clear();
    setContentOffset({contentOffset().x, std::min(contentOffset().y, maximumContentOffset().y)});
    layoutTableHeaderFooter();
    layoutVisible();
}

// Scrolling and selection.

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position,
                                       bool animated) {
    Rect r = rectForRowAtIndexPath(ip);
    // Only a row out of range ends here; one in range that has no height is still scrolled to.
    if (r.height() <= 0 && ip.row >= numberOfRowsInSection(ip.section)) {
        return;
    }
    Rect b = bounds();
    EdgeInsets in = contentInset();
    double visibleHeight = b.height() - in.top - in.bottom;
    double y = b.minY();
    // Plain headers float over the top of their section's rows.
    double header =
        style_ == TableViewStyle::Plain ? sections_[static_cast<size_t>(ip.section)].header : 0;
    // With no insets or header, 480 points visible from 0 and a row from 600 to 644, Top gives
    // 600, Middle 382 and Bottom 164. None moves just far enough to show the row, here also to
    // 164, and leaves a row already in full view alone.
    switch (position) {
        case TableViewScrollPosition::Top:
            y = r.minY() - in.top - header;
            break;
        case TableViewScrollPosition::Middle:
            y = r.midY() - in.top - visibleHeight / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = r.maxY() - in.top - visibleHeight;
            break;
        case TableViewScrollPosition::None:
            if (r.minY() - header < b.minY() + in.top) {
                y = r.minY() - in.top - header;
            } else if (r.maxY() > b.minY() + in.top + visibleHeight) {
                y = r.maxY() - in.top - visibleHeight;
            }
            break;
    }
    // Near either end the content limits win, so the last row cannot always reach the top.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({b.minX(), y}, animated);
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition position) {
    bool valid = ip && ip->row >= 0 && ip->row < numberOfRowsInSection(ip->section);
    // Selecting from code updates the cells but does not tell the delegate, unlike userSelectRow.
    // A row out of view has no cell to change; layoutVisible selects its cell when it comes in.
    codeSelection(selected_, ip, valid, allowsMultiple_, [&](const IndexPath& p, bool on) {
        if (auto cell = cellForRowAtIndexPath(p)) {
            cell->setSelected(on, animated);
        }
    });
    if (valid && position != TableViewScrollPosition::None) {
        scrollToRowAtIndexPath(*ip, position, animated);
    }
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    selected_.erase(ip);
    if (auto cell = cellForRowAtIndexPath(ip)) {
        cell->setSelected(false, animated);
    }
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) {
        return std::nullopt;
    }
    // With several rows selected, this is the first in path order, not the first one picked.
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    return {selected_.begin(), selected_.end()};
}

void TableView::setEditing(bool editing, bool animated) {
    // Kept for cells made later, which layoutVisible puts into the same mode.
    editing_ = editing;
    hideSwipe();
    for (const auto& [ip, c] : visible_.map()) {
        c->setEditing(editing, animated);
    }
}

void TableView::userSelectRow(const IndexPath& ip) {
    auto keep = ptr();
    if (!allowsSelection_ || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section)) {
        return;
    }
    if (swiped_) {
        // A tap while a delete button shows only puts the button away.
        hideSwipe();
        return;
    }
    auto d = delegate_.lock();
    // The delegate may refuse with an empty result or name another row, so the answer is checked
    // against the counts again.
    std::optional<IndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : ip;
    if (!target || target->row < 0 || target->row >= numberOfRowsInSection(target->section)) {
        return;
    }
    // The first callback changes the cell, the second tells the delegate; d is captured as a
    // shared pointer and lives until both are done.
    tapSelection(
        selected_, *target, allowsMultiple_,
        [this](const IndexPath& p, bool on) {
            if (auto cell = cellForRowAtIndexPath(p)) {
                cell->setSelected(on);
            }
        },
        [this, d](const IndexPath& p, bool on) {
            if (d && on) {
                d->tableViewDidSelectRowAtIndexPath(*this, p);
            } else if (d) {
                d->tableViewDidDeselectRowAtIndexPath(*this, p);
            }
        });
}

// Shows the delete button on a row, if the data source lets it be edited and the delegate, when
// there is one, names the Delete style. False means that no button was shown.
bool TableView::userSwipeToDelete(const IndexPath& ip) {
    auto keep = ptr();
    auto ds = dataSource_.lock();
    if (!ds || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section) ||
        !ds->tableViewCanEditRowAtIndexPath(*this, ip)) {
        return false;
    }
    auto d = delegate_.lock();
    if (d &&
        d->tableViewEditingStyleForRowAtIndexPath(*this, ip) != TableViewCellEditingStyle::Delete) {
        return false;
    }
    hideSwipe();
    // The row must be in view to have a cell that can carry the button.
    scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    auto cell = cellForRowAtIndexPath(ip);
    if (!cell) {
        return false;
    }
    std::string title =
        d ? d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : "Delete";
    // The cell keeps this callback and the table keeps the cell, so a strong pointer would hold
    // the table in a circle.
    std::weak_ptr<View> weak = ptr();
    cell->showDeleteConfirmation(title, [weak, ip] {
        if (auto self = std::static_pointer_cast<TableView>(weak.lock())) {
            self->userConfirmDelete(ip);
        }
    });
    swiped_ = ip;
    return true;
}

bool TableView::userConfirmDelete(const IndexPath& ip) {
    auto keep = ptr();
    // Refuses a row whose button is no longer the open one, such as after a scroll out of view or
    // a second press.
    if (swiped_ != ip) {
        return false;
    }
    hideSwipe();
    if (auto ds = dataSource_.lock()) {
        // The table does not remove the row itself: the data source is to change its data and then
        // call deleteRowsAtIndexPaths or reload.
        ds->tableViewCommitEditingStyle(*this, TableViewCellEditingStyle::Delete, ip);
    }
    return true;
}

void TableView::hideSwipe() {
    if (!swiped_) {
        return;
    }
    if (auto cell = cellForRowAtIndexPath(*swiped_)) {
        cell->hideDeleteConfirmation();
    }
    swiped_.reset();
}

// Touches that reach the table from its cells select rows.

void TableView::touchesBegan(const TouchSet& touches, const Event&) {
    touchRow_.reset();
    // Only a single finger can select. While a delete button shows, the row is remembered but not
    // highlighted, because the tap will just put the button away.
    if (touches.size() != 1 || !allowsSelection_) {
        return;
    }
    touchRow_ = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (touchRow_ && !swiped_) {
        if (auto cell = cellForRowAtIndexPath(*touchRow_)) {
            cell->setHighlighted(true);
        }
    }
}

void TableView::touchesEnded(const TouchSet& touches, const Event&) {
    // Cleared before userSelectRow runs callbacks, so no old touch is left behind.
    auto row = touchRow_;
    touchRow_.reset();
    if (!row) {
        return;
    }
    if (auto cell = cellForRowAtIndexPath(*row)) {
        cell->setHighlighted(false);
    }
    // The finger must lift over the row it came down on; sliding to another row selects neither.
    if (indexPathForRowAtPoint(touches.front()->locationInView(this)) == row) {
        userSelectRow(*row);
    }
}

void TableView::touchesCancelled(const TouchSet&, const Event&) {
    if (touchRow_) {
        if (auto cell = cellForRowAtIndexPath(*touchRow_)) {
            cell->setHighlighted(false);
        }
    }
    touchRow_.reset();
}

bool TableView::beginOwnDrag(Point t, Point start) {
    dragRow_.reset();
    // Travel of (-12, 5) is a leftward drag and belongs to the row under its start; (-5, 12) is a
    // vertical one, which puts an open delete button away. The result is true only when a row was
    // found.
    if (std::abs(t.x) > std::abs(t.y) && t.x < 0) {
        dragRow_ = indexPathForRowAtPoint(start);
        return dragRow_.has_value();
    }
    hideSwipe();
    return false;
}

void TableView::endOwnDrag(Point t) {
    auto row = dragRow_;
    dragRow_.reset();
    // Measured at the end of the drag: -30 points opens the button, -29 does not, nor does a drag
    // pulled back before release.
    if (row && t.x <= -kSwipeDistance) {
        userSwipeToDelete(*row);
    }
}

}  // namespace platform::uikit
