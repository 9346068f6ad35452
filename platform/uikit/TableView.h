// A list of rows in sections over a scroll view: the data source gives the
// counts and the cells, the delegate the heights, header and footer views and
// the answers to selection, display and editing. Only the cells of visible
// rows exist; a cell scrolled away goes to its reuse identifier's pool and is
// handed out again by dequeue (prepareForReuse first). Row geometry is kept as
// running sums, so finding the visible rows costs the same anywhere in the
// table. Inserts, deletes and reloads are applied at once and their animations
// recorded. Main queue only; data source and delegate are held weakly.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/IndexPath.h"
#include "platform/uikit/ListCells.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TableViewCell.h"

namespace platform::uikit {

class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&,
                                                                          const IndexPath&) = 0;
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int) {
        return std::nullopt;
    }
    virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int) {
        return std::nullopt;
    }
    // True lets a person swipe the row to delete it (or edit it in editing mode).
    virtual bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual void tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle,
                                             const IndexPath&) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Negative answers (the defaults) take the table's own heights.
    virtual double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) { return -1; }
    virtual double tableViewHeightForHeaderInSection(TableView&, int) { return -1; }
    virtual double tableViewHeightForFooterInSection(TableView&, int) { return -1; }
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int) {
        return nullptr;
    }
    virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, int) {
        return nullptr;
    }
    virtual void tableViewWillDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void tableViewDidEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) {}
    // The row to select instead, or nothing to select none.
    virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&,
                                                                       const IndexPath& ip) {
        return ip;
    }
    virtual void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                             const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
        TableView&, const IndexPath&) {
        return "Delete";
    }
};

class TableView : public ScrollView {
public:
    static std::shared_ptr<TableView> create(const Rect& frame = {},
                                             TableViewStyle style = TableViewStyle::Plain) {
        return std::make_shared<TableView>(frame, style);
    }
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> d);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(Color c) { separatorColor_ = c; }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets in) { separatorInset_ = in; }
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeader_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooter_; }
    void setTableFooterView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool a) { allowsMultiple_ = a; }

    // Cells by reuse identifier: a class (made with its style and the
    // identifier) or any factory, for instance a scene's prototype.
    template <class Cell>
    void registerClassForCellReuseIdentifier(const std::string& identifier) {
        registerCellFactory(identifier, [](const std::string& id) {
            return std::make_shared<Cell>(TableViewCellStyle::Default, id);
        });
    }
    void registerCellFactory(const std::string& identifier,
                             ReusePool<TableViewCell>::Factory factory);
    // A kept cell for the identifier, else a new one when one is registered,
    // else null.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& id);
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& id,
                                                                     const IndexPath&) {
        return dequeueReusableCellWithIdentifier(id);
    }

    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a);
    void reloadSections(const std::set<int>& sections, TableViewRowAnimation a);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a);
    void insertSections(const std::set<int>& sections, TableViewRowAnimation a);
    void deleteSections(const std::set<int>& sections, TableViewRowAnimation a);
    // Changes between begin and end are taken together: deletes and reloads
    // in the old numbering, inserts in the new one.
    void beginUpdates();
    void endUpdates();

    // What the updates asked to animate, oldest first.
    struct RecordedUpdate {
        enum class Kind {
            InsertRows,
            DeleteRows,
            ReloadRows,
            InsertSections,
            DeleteSections,
            ReloadSections
        };
        Kind kind;
        std::vector<IndexPath> rows;
        std::set<int> sections;
        TableViewRowAnimation animation;
    };
    const std::vector<RecordedUpdate>& recordedUpdates() const { return recorded_; }
    void clearRecordedUpdates() { recorded_.clear(); }

    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    Rect rectForRowAtIndexPath(const IndexPath& ip) const;
    Rect rectForSection(int section) const;
    Rect rectForHeaderInSection(int section) const;
    Rect rectForFooterInSection(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& rect) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // The visible row's cell, or null.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& ip) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    // The header view shown for a visible section, or null.
    std::shared_ptr<View> headerViewForSection(int section) const;
    // Cells waiting in the reuse pools.
    size_t reusableCellCount() const { return pool_.size(); }

    void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position,
                                bool animated);
    void selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);

    // A person's acts, as the harness makes them: a tap on a row (the
    // delegate may redirect or refuse it), and a row swiped to show its
    // delete button, then that button tapped.
    void userSelectRow(const IndexPath& ip);
    bool userSwipeToDelete(const IndexPath& ip);
    bool userConfirmDelete(const IndexPath& ip);

    void layoutSubviews() override;
    void setContentSize(Size size) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    void contentOffsetDidChange() override;
    void boundsSizeDidChange(Size oldSize) override;
    bool beginOwnDrag(Point translation, Point start) override;
    void endOwnDrag(Point translation) override;

private:
    struct Section {
        double top = 0;
        double header = 0;
        double footer = 0;
        std::vector<double> rowEnds;  // running sums of row heights, from the first row's top
        std::optional<std::string> headerTitle;
        std::optional<std::string> footerTitle;
        double rowsTop() const { return top + header; }
        double bottom() const {
            return rowsTop() + (rowEnds.empty() ? 0 : rowEnds.back()) + footer;
        }
    };
    struct Batch {
        std::set<IndexPath> deletes, reloads;  // old numbering
        std::set<IndexPath> inserts;           // new numbering
        std::set<int> deleteSections, reloadSections, insertSections;
    };

    void ensureData() const;
    void rebuildGeometry() const;
    void layoutVisible();
    void recycle(const IndexPath& ip);
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& ip);
    void applyBatch(Batch batch);
    void record(RecordedUpdate::Kind kind, std::vector<IndexPath> rows, std::set<int> sections,
                TableViewRowAnimation a);
    std::shared_ptr<View> makeHeaderView(int section, bool footer);
    void updateHeaders(const Rect& visible);
    double autoHeaderHeight(const Section& s, bool footer) const;
    void layoutTableHeaderFooter();
    void hideSwipe();

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    double headerHeight_ = -1;
    double footerHeight_ = -1;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::white(0.8);
    EdgeInsets separatorInset_{0, 15, 0, 0};
    std::shared_ptr<View> tableHeader_, tableFooter_, backgroundView_;
    bool allowsSelection_ = true;
    bool allowsMultiple_ = false;
    bool editing_ = false;

    mutable bool dataValid_ = false;
    mutable std::vector<Section> sections_;
    mutable double contentHeight_ = 0;
    VisibleCells<TableViewCell> visible_;
    std::map<std::pair<int, bool>, std::shared_ptr<View>> headers_;  // (section, footer)
    ReusePool<TableViewCell> pool_;
    std::set<IndexPath> selected_;
    std::optional<Batch> batch_;
    int batchDepth_ = 0;
    std::vector<RecordedUpdate> recorded_;
    std::optional<IndexPath> swiped_;
    std::optional<IndexPath> touchRow_;
    std::optional<IndexPath> dragRow_;
    bool inLayout_ = false;
};

}  // namespace platform::uikit
