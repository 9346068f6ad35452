// The harness's acts on scroll views, lists and web pages.
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/WebView.h"

namespace platform::uikit {

void Harness::scrollTo(ScrollView& scrollView, Point offset) {
    auto keep = scrollView.ptr();
    scrollView.userScrollTo(offset);
    dispatch::drainMainQueue();
}

bool Harness::selectRow(TableView& table, const IndexPath& ip) {
    auto keep = table.ptr();
    window_->layoutIfNeeded();
    table.scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    auto cell = table.cellForRowAtIndexPath(ip);
    if (!cell) {
        return false;
    }
    tap(*cell);
    return true;
}

bool Harness::swipeToDelete(TableView& table, const IndexPath& ip) {
    auto keep = table.ptr();
    window_->layoutIfNeeded();
    table.scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    auto cell = table.cellForRowAtIndexPath(ip);
    if (!cell) {
        return false;
    }
    Rect b = cell->bounds();
    Point from = cell->convertPointToView({b.maxX() - 20, b.midY()}, nullptr);
    drag(from, {from.x - 120, from.y});
    Button* button = cell->deleteConfirmationButton();
    if (!button) {
        return false;
    }
    tap(*button);
    return true;
}

bool Harness::selectItem(CollectionView& collection, const IndexPath& ip) {
    auto keep = collection.ptr();
    window_->layoutIfNeeded();
    collection.scrollToItemAtIndexPath(ip, CollectionViewScrollPosition::None, false);
    auto cell = collection.cellForItemAtIndexPath(ip);
    if (!cell) {
        return false;
    }
    tap(*cell);
    return true;
}

void Harness::navigate(WebView& webView, const std::string& url) {
    auto keep = webView.ptr();
    webView.pageNavigate(url);
    dispatch::drainMainQueue();
}

}  // namespace platform::uikit
