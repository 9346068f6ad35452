// The harness's acts on scroll views, lists and web pages.
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/WebView.h"

namespace platform::uikit {

namespace {
// The scroll isn't animated, so the row is in place when its cell is looked up on the next line.
// The result may be null, and callers check for it.
std::shared_ptr<TableViewCell> cellInView(TableView& table, const IndexPath& ip) {
    table.scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    return table.cellForRowAtIndexPath(ip);
}

std::shared_ptr<CollectionViewCell> cellInView(CollectionView& collection, const IndexPath& ip) {
    collection.scrollToItemAtIndexPath(ip, CollectionViewScrollPosition::None, false);
    return collection.cellForItemAtIndexPath(ip);
}
}  // namespace

void Harness::scrollTo(ScrollView& scrollView, Point offset) {
    auto keep = scrollView.ptr();
    scrollView.userScrollTo(offset);
    dispatch::drainMainQueue();
}

// Selects through a real touch on the cell, so the list handles it as it would a finger. True
// means the cell was found and tapped, not that the list accepted the selection.
template <class List>
static bool tapCell(Harness& harness, Window& window, List& list, const IndexPath& ip) {
    auto keep = list.ptr();
    window.layoutIfNeeded();
    auto cell = cellInView(list, ip);
    if (!cell) {
        return false;
    }
    harness.tap(*cell);
    return true;
}

bool Harness::selectRow(TableView& table, const IndexPath& ip) {
    return tapCell(*this, *window_, table, ip);
}

bool Harness::selectItem(CollectionView& collection, const IndexPath& ip) {
    return tapCell(*this, *window_, collection, ip);
}

bool Harness::swipeToDelete(TableView& table, const IndexPath& ip) {
    auto keep = table.ptr();
    window_->layoutIfNeeded();
    auto cell = cellInView(table, ip);
    if (!cell) {
        return false;
    }
    // The finger starts 20 points inside the right edge and moves 120 to the left: in a 320 wide
    // cell at the window's left edge, from x 300 to 180.
    Rect b = cell->bounds();
    Point from = cell->convertPointToView({b.maxX() - 20, b.midY()}, nullptr);
    drag(from, {from.x - 120, from.y});
    // The button is there only if the swipe opened the row; without it nothing is tapped.
    Button* button = cell->deleteConfirmationButton();
    if (!button) {
        return false;
    }
    tap(*button);
    return true;
}

void Harness::navigate(WebView& webView, const std::string& url) {
    auto keep = webView.ptr();
    webView.pageNavigate(url);
    dispatch::drainMainQueue();
}

}  // namespace platform::uikit
