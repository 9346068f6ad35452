/*
 * Shows columns of rows with the selected row of each in the middle. The data source gives the
 * counts, the delegate gives sizes, views or titles. Selecting, reloading and dragging just change
 * the stored selection and the drag offset, then ask for layout; layoutSubviews turns that state
 * into row views, building those near the middle and reusing the ones that scrolled away. Touches
 * go through turn_, which remembers where the drag began, and the delegate hears of a selection
 * through userSelectRow.
 */
#include "platform/uikit/PickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/Label.h"

namespace platform::uikit {

PickerView::PickerView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::whiteColor());
    setClipsToBounds(true);
}

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadAllComponents();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> d) {
    delegate_ = std::move(d);
    reloadAllComponents();
}

int PickerView::numberOfComponents() const {
    auto ds = dataSource_.lock();
    return ds ? std::max(0, ds->numberOfComponentsInPickerView(const_cast<PickerView&>(*this))) : 0;
}

int PickerView::numberOfRowsInComponent(int component) const {
    auto ds = dataSource_.lock();
    if (!ds || component < 0 || component >= numberOfComponents()) {
        return 0;
    }
    return std::max(
        0, ds->pickerViewNumberOfRowsInComponent(const_cast<PickerView&>(*this), component));
}

// A negative width from the delegate means the column shares what the fixed ones leave. In a view
// 320 wide, widths 100, -1, -1 give a share of 110, so column 2 starts at 210. Without a delegate
// the columns are equal.
Rect PickerView::componentRect(int component) const {
    int n = numberOfComponents();
    auto d = delegate_.lock();
    double x = 0, fixed = 0;
    int flexible = 0;
    std::vector<double> widths(static_cast<size_t>(std::max(n, 0)));
    for (int c = 0; c < n; ++c) {
        widths[size_t(c)] =
            d ? d->pickerViewWidthForComponent(const_cast<PickerView&>(*this), c) : -1;
        if (widths[size_t(c)] < 0) {
            ++flexible;
        } else {
            fixed += widths[size_t(c)];
        }
    }
    double share = flexible ? std::max(0.0, bounds().size.width - fixed) / flexible : 0;
    for (int c = 0; c < component; ++c) {
        x += widths[size_t(c)] < 0 ? share : widths[size_t(c)];
    }
    double w = component < n && widths[size_t(component)] >= 0 ? widths[size_t(component)] : share;
    return {x, 0, w, bounds().size.height};
}

Size PickerView::rowSizeForComponent(int component) const {
    auto d = delegate_.lock();
    double h = d ? d->pickerViewRowHeightForComponent(const_cast<PickerView&>(*this), component)
                 : PickerViewDelegate::PickerView_kRowHeight;
    return {componentRect(component).size.width, h};
}

void PickerView::reloadAllComponents() {
    for (int c = 0, n = numberOfComponents(); c < n; ++c) {
        reloadComponent(c);
    }
    setNeedsLayout();
}

void PickerView::reloadComponent(int component) {
    int rows = numberOfRowsInComponent(component);
    int& sel = selected_[component];
    // Keeps the selection where it was if that row still exists, otherwise moves it to the last
    // row.
    sel = rows == 0 ? 0 : std::clamp(sel, 0, rows - 1);
    // Every row view goes back to the pool, to be asked for again.
    for (auto& [row, view] : shown_[component]) {
        // Hidden serves as the mark: layoutSubviews won't keep a hidden view in place, so its
        // content is fetched afresh.
        view->setHidden(true);
    }
    setNeedsLayout();
}

// Selecting from code doesn't tell the delegate. The row is clamped, and an empty or unknown
// component is ignored.
void PickerView::selectRow(int row, int component, bool) {
    int rows = numberOfRowsInComponent(component);
    if (rows == 0) {
        return;
    }
    selected_[component] = std::clamp(row, 0, rows - 1);
    setNeedsLayout();
    setNeedsDisplay();
}

int PickerView::selectedRowInComponent(int component) const {
    if (numberOfRowsInComponent(component) == 0) {
        return -1;
    }
    auto it = selected_.find(component);
    return it == selected_.end() ? 0 : it->second;
}

void PickerView::userSelectRow(int row, int component) {
    if (numberOfRowsInComponent(component) == 0) {
        return;
    }
    selectRow(row, component);
    // Lays out first, so the delegate finds the row views already matching the new selection.
    layoutIfNeeded();
    if (auto d = delegate_.lock()) {
        // Holds the picker alive in case the delegate drops the last reference to it during the
        // call.
        auto keep = ptr();
        // Passes the stored selection rather than the argument, since selectRow may have clamped
        // it.
        d->pickerViewDidSelectRow(*this, selectedRowInComponent(component), component);
    }
}

std::shared_ptr<View> PickerView::viewForRow(int row, int component) {
    // A pending layout runs first, so the answer reflects the latest selection; rows outside the
    // window give null.
    layoutIfNeeded();
    auto& shown = shown_[component];
    auto it = shown.find(row);
    return it == shown.end() || it->second->isHidden() ? nullptr : it->second;
}

void PickerView::layoutSubviews() {
    auto d = delegate_.lock();
    const int n = numberOfComponents();
    for (int c = 0; c < n; ++c) {
        Rect column = componentRect(c);
        Size row = rowSizeForComponent(c);
        int rows = numberOfRowsInComponent(c);
        int sel = selectedRowInComponent(c);
        // Rows needed on each side of the selected one: a height of 216 with rows of 44 gives
        // 2.45, rounded up to 3, so at most seven rows have views.
        int reach =
            row.height > 0 ? static_cast<int>(std::ceil(column.size.height / row.height / 2)) : 0;
        auto& shown = shown_[c];
        // Rows leaving the window go back to the pool for reuse.
        std::vector<std::shared_ptr<View>> pool;
        std::map<int, std::shared_ptr<View>> next;
        for (auto& [r, view] : shown) {
            if (r >= sel - reach && r <= sel + reach && r < rows && !view->isHidden()) {
                next[r] = view;
            } else {
                pool.push_back(view);
            }
        }
        for (int r = std::max(0, sel - reach); rows > 0 && r <= std::min(rows - 1, sel + reach);
             ++r) {
            if (next.count(r)) {
                continue;
            }
            std::shared_ptr<View> reuse;
            if (!pool.empty()) {
                reuse = pool.back();
                pool.pop_back();
            }
            std::shared_ptr<View> view = d ? d->pickerViewViewForRow(*this, r, c, reuse) : nullptr;
            if (!view) {
                auto label = std::dynamic_pointer_cast<Label>(reuse);
                if (!label) {
                    if (reuse) {
                        // A pooled view that isn't a label can't show the title, so it goes back
                        // and a new label is made.
                        pool.push_back(reuse);
                    }
                    label = Label::create();
                }
                label->setTextAlignment(TextAlignment::Center);
                label->setFont(Font::systemFontOfSize(21));
                label->setText(d ? d->pickerViewTitleForRow(*this, r, c).value_or("") : "");
                view = label;
            } else if (reuse && view != reuse) {
                // The delegate returned a view of its own, so the offered one stays available for
                // the next row.
                pool.push_back(reuse);
            }
            view->setHidden(false);
            if (view->superview() != this) {
                addSubview(view);
            }
            next[r] = view;
        }
        // Views that no row took leave the picker here, otherwise they'd remain on screen as stale
        // rows.
        for (auto& v : pool) {
            v->removeFromSuperview();
        }
        const double shift = turn_.component == c ? turn_.shift : 0;
        for (auto& [r, view] : next) {
            // Centres the selected row and stacks the others from it: with the middle at 108 and
            // rows of 44, the selected row starts at 86 and the next at 130.
            double y = column.midY() - row.height / 2 + (r - sel) * row.height + shift;
            view->setFrame({column.origin.x, y, column.size.width, row.height});
            view->setAlpha(r == sel ? 1 : 0.5);
        }
        shown = std::move(next);
    }
}

int PickerView::componentAt(double x) const {
    for (int c = 0, n = numberOfComponents(); c < n; ++c) {
        Rect r = componentRect(c);
        // The right edge is excluded, so a point on the border of two columns belongs to the right
        // one.
        if (x >= r.minX() && x < r.maxX()) {
            return c;
        }
    }
    return -1;
}

namespace {
// How far a finger may wander before a tap becomes a drag.
constexpr double kTapSlop = 6;
}  // namespace

void PickerView::touchesBegan(const TouchSet& touches, const Event&) {
    if (touches.empty()) {
        return;
    }
    Point p = touches.front()->locationInView(this);
    int c = componentAt(p.x);
    // Cleared before the checks, so a touch that hits no usable column can't continue an earlier
    // drag.
    turn_ = {};
    if (c < 0 || numberOfRowsInComponent(c) == 0) {
        return;
    }
    turn_ = {c, p.y, selectedRowInComponent(c), false, 0};
}

void PickerView::touchesMoved(const TouchSet& touches, const Event&) {
    if (touches.empty() || turn_.component < 0) {
        return;
    }
    const int c = turn_.component;
    double dy = touches.front()->locationInView(this).y - turn_.startY;
    // Once the slop is passed, moved stays set, so dragging back near the start still counts as a
    // drag.
    if (!turn_.moved && std::abs(dy) < kTapSlop) {
        return;
    }
    turn_.moved = true;
    double h = rowSizeForComponent(c).height;
    int rows = numberOfRowsInComponent(c);
    if (h <= 0 || rows == 0) {
        return;
    }
    // Dragging down brings earlier rows to the middle; the column stops at
    // its first and last rows.
    double middle = std::clamp(turn_.startRow - dy / h, 0.0, double(rows - 1));
    // The nearest row becomes the selection and shift carries the remainder. From row 3, dragging
    // down 30 with rows of 44 gives a middle of 2.32: row 2 is selected with a shift of -14, which
    // puts row 3 exactly 30 below the centre.
    int row = static_cast<int>(std::lround(middle));
    selected_[c] = row;
    turn_.shift = (row - middle) * h;
    setNeedsLayout();
    setNeedsDisplay();
}

void PickerView::touchesEnded(const TouchSet& touches, const Event& event) {
    if (touches.empty() || turn_.component < 0) {
        return;
    }
    // Takes in the finger's last position, which may differ from the last move.
    touchesMoved(touches, event);
    Turn turn = turn_;
    // Cleared before selecting, because userSelectRow lays out at once and would otherwise place
    // the rows with the old shift.
    turn_ = {};
    const int c = turn.component;
    int row = selectedRowInComponent(c);
    if (!turn.moved) {
        // A tap: the row under the finger comes to the middle.
        double h = rowSizeForComponent(c).height;
        Point p = touches.front()->locationInView(this);
        if (h > 0) {
            // Counts rows from the centre: a tap 50 below it with rows of 44 rounds to one row
            // further.
            row = turn.startRow + static_cast<int>(std::lround((p.y - bounds().midY()) / h));
        }
    }
    row = std::clamp(row, 0, std::max(0, numberOfRowsInComponent(c) - 1));
    // The delegate is told only when the row differs from the one the touch began with; otherwise
    // the column just settles back into place.
    if (row != turn.startRow) {
        userSelectRow(row, c);
    } else {
        selectRow(row, c);
    }
}

void PickerView::touchesCancelled(const TouchSet&, const Event&) {
    if (turn_.component >= 0) {
        // Puts back the row from before the touch, without telling the delegate, undoing what the
        // drag selected.
        selectRow(turn_.startRow, turn_.component);
    }
    turn_ = {};
}

void PickerView::draw(graphics::Context& context, const Rect& rect) {
    if (!indicator_) {
        return;
    }
    // The two lines frame the middle row and span all columns, using the row height of the first.
    double h = rowSizeForComponent(0).height;
    context.setFillColor(Color::white(0.8));
    context.fillRect({rect.origin.x, rect.midY() - h / 2 - 0.5, rect.size.width, 0.5});
    context.fillRect({rect.origin.x, rect.midY() + h / 2, rect.size.width, 0.5});
}

}  // namespace platform::uikit
