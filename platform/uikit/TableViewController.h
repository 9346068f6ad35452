// A screen whose view is a table view, its own data source and delegate. Its
// rows may be static, set up by its scene: sections of ready-made cells with
// their titles. The default answers come from those sections, and a screen
// that answers fewer rows (or sections) than the scene holds hides the cells
// beyond its count. The selection clears as the screen appears again.
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

namespace platform::uikit {

struct StaticTableSection {
    std::optional<std::string> headerTitle;
    std::optional<std::string> footerTitle;
    std::vector<std::shared_ptr<TableViewCell>> cells;
};

class TableViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);

    // The table; made (without loading the screen's view) on first use.
    TableView& tableView();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

    // Static rows, as a scene sets them up.
    void addStaticSection(StaticTableSection section);
    const std::vector<StaticTableSection>& staticSections() const { return static_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(TableView&) override;
    int tableViewNumberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&,
                                                                  const IndexPath&) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int section) override;
    double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) override;

private:
    const StaticTableSection* staticSection(int section) const;

    TableViewStyle style_;
    std::shared_ptr<TableView> table_;
    std::vector<StaticTableSection> static_;
    bool clearsSelection_ = true;
    bool loadedOnce_ = false;
};

}  // namespace platform::uikit
