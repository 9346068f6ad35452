// The passenger's orders with the ship's shops, ten at a time: the next
// page is asked for when the last loaded row shows (never while one is on
// its way), an error alerts and keeps what shows, and with no orders one
// placeholder row leads to the Facilities tab. A row opens the order's page
// (scene "MyOrderDetailViewController"). Scene "MyOrderTableViewController"
// of "Individual". Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CVXExpandoObject.h"
#include "platform/uikit/ProgressOverlay.h"
#include "ui/personal/CVXMyOrderTableViewCell.h"
#include "ui/shell/CVXViewController.h"

class CVXMyOrderTableViewController : public CVXTableViewController,
                                      public CVXMyOrderTableViewCellDelegate,
                                      public CVXMyOrderTableViewCellZeroDelegate {
public:
    static constexpr const char* kDetailSegue = "MyOrderTableViewControllerSegueToDetail";

    CVXMyOrderTableViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(platform::uikit::TableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(platform::uikit::TableView&, int section) override;
    std::shared_ptr<platform::uikit::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::uikit::TableView&, const platform::uikit::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(platform::uikit::TableView&,
                                            const platform::uikit::IndexPath&) override;
    void tableViewWillDisplayCell(platform::uikit::TableView&, platform::uikit::TableViewCell&,
                                  const platform::uikit::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(platform::uikit::TableView&,
                                          const platform::uikit::IndexPath&) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue,
                         platform::uikit::Responder* sender) override;

    void backButtonAction();
    void myOrderTableViewCell(CVXMyOrderTableViewCell&, uint64_t) override {}
    // Selects the Facilities tab, then leaves the list.
    void cellGotoShopButtonAction(CVXMyOrderTableViewCellZero& cell,
                                  platform::uikit::Button& button) override;

    const std::vector<std::shared_ptr<CVXExpandoObject>>& orders() const { return orders_; }
    bool isZero() const { return isZero_; }
    bool lastPage() const { return lastPage_; }
    uint64_t indexPage() const { return indexPage_; }
    // Whether a page is on its way.
    bool isLoading() const { return loading_; }

private:
    void p_initView() {}
    void p_initOrdersData();
    void p_orderSearchResult();
    void p_topViewForOrderZero();

    std::vector<std::shared_ptr<CVXExpandoObject>> orders_;
    bool isZero_ = false;
    bool lastPage_ = false;
    bool loading_ = false;
    uint64_t indexPage_ = 0;
    uint64_t pageCount_ = 10;
};
