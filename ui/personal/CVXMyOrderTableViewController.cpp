/*
 * Lists the orders page by page and opens an order's web page on a tap. Loading the view asks for
 * the first page; each answer appends its orders, updates isZero_ and reloads the table, and
 * showing the last row asks for the next page until a short one arrives. Despite its name, isZero_
 * is true when there are orders, and it decides the row count, the row height and the kind of cell
 * together. A tap sends the order's link through the segue as a std::any, which prepareForSegue
 * unpacks for the detail page.
 */
#include "ui/personal/CVXMyOrderTableViewController.h"

#include <string>

#include "core/CorvexManager.h"
#include "modules/cruise/CVXOrderManager.h"
#include "modules/cruise/CVXWebLinkManager.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Storyboard.h"
#include "ui/personal/CVXMyOrderDetailViewController.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenHelpers.h"

using namespace platform::uikit;

namespace {
// Tabs count from 0, so this is the third one.
constexpr size_t kFacilitiesTab = 2;
constexpr double kBarsHeight = 64;
}  // namespace

CVXMyOrderTableViewController::CVXMyOrderTableViewController() = default;

void CVXMyOrderTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    navigationItem().setTitle("我的订单");
    auto background = std::make_shared<ImageView>(tableView().bounds());
    background->setImage(platform::graphics::Image::named("background"));
    tableView().setBackgroundView(background);
    // The rows start below the status and navigation bars.
    tableView().setContentInset({kBarsHeight, 0, 0, 0});
    // The offset has to match the inset, otherwise the first row would start out under the bars.
    tableView().setContentOffset({0, -kBarsHeight});
    // Both classes must be registered before a row is asked for, since the cells are obtained by
    // identifier alone.
    tableView().registerClassForCellReuseIdentifier<CVXMyOrderTableViewCell>(
        CVXMyOrderTableViewCell::kReuseIdentifier);
    tableView().registerClassForCellReuseIdentifier<CVXMyOrderTableViewCellZero>(
        CVXMyOrderTableViewCellZero::kReuseIdentifier);
    p_initView();
    p_initOrdersData();
}

void CVXMyOrderTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    // The cast gives null when the list is shown outside the main tabs, and then there is no bar
    // to hide. This runs again on the way back from an order's page.
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(tabBarController())) {
        tabs->hideTabbarViewWithAnimate();
    }
}

void CVXMyOrderTableViewController::p_initOrdersData() {
    indexPage_ = 0;
    // The number of orders in a page, not the number of pages.
    pageCount_ = 10;
    orders_.clear();
    p_orderSearchResult();
}

void CVXMyOrderTableViewController::p_orderSearchResult() {
    auto manager = CorvexManager::sharedInstance();
    auto orders = manager ? manager->orderManager() : nullptr;
    // One page at a time: a page asked for twice would list its orders twice.
    if (!orders || loading_) {
        return;
    }
    // Set before the request goes out, so that a last row shown again meanwhile does not ask for
    // the same page.
    loading_ = true;
    auto progress = c_progressShowView(*view(), false);
    // The callback holds the screen weakly, so a slow answer does not keep a closed list alive.
    // shared_from_this needs the screen to be owned by a shared_ptr already.
    std::weak_ptr<CVXMyOrderTableViewController> weak =
        std::static_pointer_cast<CVXMyOrderTableViewController>(shared_from_this());
    orders->queryMyOrdersStartAt(
        indexPage_, pageCount_,
        [weak, progress](const CVXStatusInfo& status, const CVXValue& list) {
            CVXOnMainWhileAlive<CVXMyOrderTableViewController>(
                weak, [progress, status, list](CVXMyOrderTableViewController& self) {
                    // Cleared before the error check: a failed page would otherwise block every
                    // later request.
                    self.loading_ = false;
                    if (progress) {
                        progress->hide(true);
                    }
                    // Returning here leaves indexPage_ as it was, so the next request asks for the
                    // failed page again.
                    if (status.isError()) {
                        c_showAlertWithMessage(self, status.errorInfo());
                        return;
                    }
                    ++self.indexPage_;
                    // An answer that is not a list counts as an empty page, which also ends the
                    // paging.
                    const auto& items = list.isList() ? list.asList() : CVXValue::List{};
                    // A short page is the last: 10 orders and then 4 end after the second request.
                    // With exactly 20 orders a third request is needed, whose empty answer ends
                    // it.
                    if (items.size() < self.pageCount_) {
                        self.lastPage_ = true;
                    }
                    for (const auto& item : items) {
                        // Entries of another type are left out of the list, yet they counted
                        // towards the page's size above.
                        if (auto order = item.object<CVXExpandoObject>()) {
                            self.orders_.push_back(std::move(order));
                        }
                    }
                    // Must come before the reload, because the table's row count, heights and
                    // cells all read isZero_.
                    self.p_topViewForOrderZero();
                    self.tableView().reloadData();
                });
        });
}

void CVXMyOrderTableViewController::p_topViewForOrderZero() {
    // True once at least one order is loaded. Before the first answer it is false, so the
    // placeholder already shows while that page loads.
    isZero_ = !orders_.empty();
}

int CVXMyOrderTableViewController::tableViewNumberOfRowsInSection(TableView&, int) {
    return isZero_ ? static_cast<int>(orders_.size()) : 1;
}

std::shared_ptr<TableViewCell> CVXMyOrderTableViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    // A row outside the list, or a cell of the wrong class, falls through to the placeholder
    // instead of reading past orders_.
    if (isZero_ && indexPath.row >= 0 && size_t(indexPath.row) < orders_.size()) {
        auto cell = std::dynamic_pointer_cast<CVXMyOrderTableViewCell>(
            table.dequeueReusableCellWithIdentifier(CVXMyOrderTableViewCell::kReuseIdentifier));
        if (cell) {
            // The delegate interface is a separate base of this class, which takes a dynamic cast
            // to reach from the pointer shared_from_this returns.
            cell->delegate =
                std::dynamic_pointer_cast<CVXMyOrderTableViewCellDelegate>(shared_from_this());
            cell->configureForObject(*orders_[size_t(indexPath.row)]);
            return cell;
        }
    }
    auto zero = std::dynamic_pointer_cast<CVXMyOrderTableViewCellZero>(
        table.dequeueReusableCellWithIdentifier(CVXMyOrderTableViewCellZero::kReuseIdentifier));
    if (zero) {
        zero->delegate =
            std::dynamic_pointer_cast<CVXMyOrderTableViewCellZeroDelegate>(shared_from_this());
    }
    return zero;
}

double CVXMyOrderTableViewController::tableViewHeightForRowAtIndexPath(TableView&,
                                                                       const IndexPath&) {
    // All rows are of one kind at a time, so the index does not matter.
    return isZero_ ? CVXMyOrderTableViewCell::kHeight : CVXMyOrderTableViewCellZero::kHeight;
}

void CVXMyOrderTableViewController::tableViewWillDisplayCell(TableView&, TableViewCell&,
                                                             const IndexPath& indexPath) {
    // The last loaded order; with none loaded there is no such row.
    if (!lastPage_ && indexPath.section == 0 && !orders_.empty() && indexPath.row >= 0 &&
        size_t(indexPath.row) + 1 == orders_.size()) {
        // With ten orders loaded this is row 9, as 9 + 1 == 10.
        p_orderSearchResult();
    }
}

void CVXMyOrderTableViewController::tableViewDidSelectRowAtIndexPath(TableView& table,
                                                                     const IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // A tap on the placeholder row ends here; only its button leads anywhere.
    if (!isZero_ || indexPath.row < 0 || size_t(indexPath.row) >= orders_.size()) {
        return;
    }
    auto manager = CorvexManager::sharedInstance();
    auto links = manager ? manager->webLinkManager() : nullptr;
    if (!links) {
        return;
    }
    std::string link = links->orderDetailLinkForOrderNumber(
        orders_[size_t(indexPath.row)]->property("number").toString());
    // The std::any must hold exactly a std::string, the type prepareForSegue asks for. Any other
    // type, even a const char*, would leave the page without an address.
    performSegueWithIdentifier(kDetailSegue, std::any(link));
}

void CVXMyOrderTableViewController::prepareForSegue(StoryboardSegue& segue, Responder*) {
    if (segue.identifier() != kDetailSegue) {
        return;
    }
    auto* detail =
        dynamic_cast<CVXMyOrderDetailViewController*>(segue.destinationViewController().get());
    // The pointer form of any_cast gives null on a type mismatch instead of throwing. The address
    // has to be set here because the detail page reads it once, when its view loads.
    if (const auto* link = std::any_cast<std::string>(&segue.senderObject()); detail && link) {
        detail->setUrlString(*link);
    }
}

void CVXMyOrderTableViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXMyOrderTableViewController::cellGotoShopButtonAction(CVXMyOrderTableViewCellZero&,
                                                             Button&) {
    // The tab is chosen while this screen is still on the stack, since the tab bar controller is
    // looked up through it.
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(tabBarController())) {
        tabs->tabbarItemsSelectedIndex(kFacilitiesTab);
    }
    backButtonAction();
}
