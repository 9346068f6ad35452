/*
 * Extends the table view with scrolling to the end, an offset correction for rows inserted above,
 * and touch forwarding. A table must come from create() to have a cell manager, and its offset is
 * corrected only between beginOffsetFixed and endOffsetFixed.
 */
#include "ui/chat/CVXMessageHistoryTableView.h"

std::shared_ptr<CVXMessageHistoryTableView> CVXMessageHistoryTableView::create(
    const CGRect& frame) {
    auto table = std::make_shared<CVXMessageHistoryTableView>(frame);
    // The manager needs a shared pointer to the table, which does not exist yet inside the
    // constructor.
    table->cellManager_ = CVXMessageCellManager::managerForTableView(table);
    return table;
}

CVXMessageHistoryTableView::CVXMessageHistoryTableView(const CGRect& frame) : UITableView(frame) {}

void CVXMessageHistoryTableView::scrollToBottomWithAnimate(bool animated) {
    if (numberOfSections() < 1) {
        return;
    }
    int rows = numberOfRowsInSection(0);
    if (rows <= 0) {
        return;
    }
    scrollToRowAtIndexPath(NSIndexPath::forRow(rows - 1, 0),
                           platform::uikit::TableViewScrollPosition::Bottom, animated);
}

void CVXMessageHistoryTableView::setContentSize(CGSize size) {
    CGSize current = contentSize();
    bool hadContent = current.width != 0 || current.height != 0;
    // The first content, growing from a zero size, does not move the offset, and neither does
    // content that shrinks. Growth from 1000 to 1300 at offset 200 gives 200 + 300 = 500, the same
    // rows as before.
    if (isOffsetFixed_ && hadContent && size.height > current.height) {
        CGPoint offset = contentOffset();
        offset.y += size.height - current.height;
        // The new size first, so that the moved offset is not cut to the old one.
        UITableView::setContentSize(size);
        setContentOffset(offset);
        return;
    }
    UITableView::setContentSize(size);
}

void CVXMessageHistoryTableView::touchesBegan(const platform::uikit::TouchSet& touches,
                                              const UIEvent& event) {
    // Holds the table until the method returns, as the base class or the delegate may drop its
    // last owner; the other three touch methods do the same.
    auto keep = ptr();
    UITableView::touchesBegan(touches, event);
    if (auto d = touchDelegate(); d && d->answers("tableView:touchesBegan:withEvent:")) {
        d->tableViewTouchesBegan(*this, touches, event);
    }
}

void CVXMessageHistoryTableView::touchesMoved(const platform::uikit::TouchSet& touches,
                                              const UIEvent& event) {
    auto keep = ptr();
    UITableView::touchesMoved(touches, event);
    if (auto d = touchDelegate(); d && d->answers("tableView:touchesMoved:withEvent:")) {
        d->tableViewTouchesMoved(*this, touches, event);
    }
}

void CVXMessageHistoryTableView::touchesEnded(const platform::uikit::TouchSet& touches,
                                              const UIEvent& event) {
    auto keep = ptr();
    UITableView::touchesEnded(touches, event);
    if (auto d = touchDelegate(); d && d->answers("tableView:touchesEnded:withEvent:")) {
        d->tableViewTouchesEnded(*this, touches, event);
    }
}

void CVXMessageHistoryTableView::touchesCancelled(const platform::uikit::TouchSet& touches,
                                                  const UIEvent& event) {
    auto keep = ptr();
    UITableView::touchesCancelled(touches, event);
    if (auto d = touchDelegate(); d && d->answers("tableView:touchesCancelled:withEvent:")) {
        d->tableViewTouchesCancelled(*this, touches, event);
    }
}
