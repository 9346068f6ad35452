/*
 * Serves a table from sections of ready-made cells held in memory. Loading the view registers the
 * controller as the table's data source and delegate, so the table's questions come back here and
 * are answered from one section list by index. The table is made on first use and kept, so it can
 * be configured before the view loads. A section added later reloads an existing table; the first
 * appearance reloads it too, and later ones clear the selection if that is switched on.
 */
#include "platform/uikit/TableViewController.h"

#include "platform/uikit/Screen.h"

namespace platform::uikit {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableView& TableViewController::tableView() {
    if (!table_) {
        table_ = TableView::create(Screen::mainScreen().bounds(), style_);
        table_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    }
    return *table_;
}

void TableViewController::loadView() {
    TableView& table = tableView();
    // shared_from_this() needs a shared_ptr to own the controller already, so this cannot run from
    // a constructor. The pointers handed over below share that ownership while pointing at the two
    // interfaces.
    auto self = std::static_pointer_cast<TableViewController>(shared_from_this());
    table.setDataSource(std::shared_ptr<TableViewDataSource>(self, self.get()));
    table.setDelegate(std::shared_ptr<TableViewDelegate>(self, self.get()));
    // The scene builds into the screen's first view; whatever it placed
    // there moves onto the table, which becomes the view.
    ViewController::loadView();
    View::Ptr built = isViewLoaded() ? view() : nullptr;
    if (built && built.get() != table_.get()) {
        // Walks a copy of the list, since moving a view to another parent can change the list
        // being read.
        for (const auto& sub : std::vector<View::Ptr>(built->subviews())) {
            table_->addSubview(sub);
        }
    }
    setView(table_);
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!loadedOnce_) {
        loadedOnce_ = true;
        tableView().reloadData();
    } else if (clearsSelection_) {
        for (const auto& ip : tableView().indexPathsForSelectedRows()) {
            tableView().deselectRowAtIndexPath(ip, animated);
        }
    }
}

void TableViewController::addStaticSection(StaticTableSection section) {
    static_.push_back(std::move(section));
    if (table_) {
        table_->reloadData();
    }
}

// Null means no such section, negative indexes included; callers turn it into zero rows, no cell
// or no title. The pointer goes into static_, so it holds only until the next addStaticSection.
const StaticTableSection* TableViewController::staticSection(int section) const {
    if (section < 0 || section >= static_cast<int>(static_.size())) {
        return nullptr;
    }
    return &static_[static_cast<size_t>(section)];
}

int TableViewController::numberOfSectionsInTableView(TableView&) {
    return static_cast<int>(static_.size());
}

int TableViewController::tableViewNumberOfRowsInSection(TableView&, int section) {
    const auto* s = staticSection(section);
    return s ? static_cast<int>(s->cells.size()) : 0;
}

std::shared_ptr<TableViewCell> TableViewController::tableViewCellForRowAtIndexPath(
    TableView&, const IndexPath& ip) {
    const auto* s = staticSection(ip.section);
    if (!s || ip.row < 0 || ip.row >= static_cast<int>(s->cells.size())) {
        return nullptr;
    }
    return s->cells[static_cast<size_t>(ip.row)];
}

std::optional<std::string> TableViewController::tableViewTitleForHeaderInSection(TableView&,
                                                                                 int section) {
    const auto* s = staticSection(section);
    return s ? s->headerTitle : std::nullopt;
}

std::optional<std::string> TableViewController::tableViewTitleForFooterInSection(TableView&,
                                                                                 int section) {
    const auto* s = staticSection(section);
    return s ? s->footerTitle : std::nullopt;
}

double TableViewController::tableViewHeightForRowAtIndexPath(TableView& t, const IndexPath& ip) {
    // A static cell keeps the height the scene gave it.
    const auto* s = staticSection(ip.section);
    // Rows beyond the static cells get the table's common height. The cell is dereferenced here,
    // so a section must not hold null cells.
    if (s && ip.row >= 0 && ip.row < static_cast<int>(s->cells.size())) {
        return s->cells[static_cast<size_t>(ip.row)]->frame().height();
    }
    return t.rowHeight();
}

}  // namespace platform::uikit
