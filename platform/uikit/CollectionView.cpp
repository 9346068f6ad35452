/*
 * Shows the items that a layout places and a data source fills, keeping cells only for those in
 * view. Item counts and the prepared layout are caches: a reload or an invalidation only marks
 * them stale, and the next layout pass or query fills them again. layoutVisible() then compares
 * the items wanted in the bounds with the cells on show, recycles those that left and asks for the
 * missing ones. Selection lives in a set of index paths apart from the cells, so it outlasts
 * scrolling. A tap passes from the touch methods to userSelectItem(), where the delegate may
 * refuse it.
 */
#include "platform/uikit/CollectionView.h"

#include <algorithm>

#include "platform/log/Log.h"

namespace platform::uikit {

void CollectionViewLayout::invalidateLayout() {
    if (collectionView_) {
        collectionView_->layoutWasInvalidated();
    }
}

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier, const Rect& frame)
    : View(frame), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(View::create()) {
    contentView_->setFrame(bounds());
    // A cell may be built with an empty frame and sized later by applyLayoutAttributes(); the mask
    // makes the content view follow.
    contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) {
        backgroundView_->removeFromSuperview();
    }
    backgroundView_ = std::move(v);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        backgroundView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // Index 0 puts the background beneath the content view.
        insertSubview(backgroundView_, 0);
    }
}

void CollectionViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
}

void CollectionViewCell::applyLayoutAttributes(const CollectionViewLayoutAttributes& a) {
    setFrame(a.frame);
    setAlpha(a.alpha);
    setHidden(a.hidden);
}

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame) {
    setCollectionViewLayout(std::move(layout));
}

CollectionView::~CollectionView() {
    // The layout is shared and may outlive this view, so its raw back pointer has to be cleared.
    // The comparison leaves it alone when another view has taken the layout over.
    if (layout_ && layout_->collectionView_ == this) {
        layout_->collectionView_ = nullptr;
    }
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    if (layout_ && layout_->collectionView_ == this) {
        layout_->collectionView_ = nullptr;
    }
    layout_ = std::move(layout);
    if (layout_) {
        layout_->collectionView_ = this;
    }
    layoutWasInvalidated();
}

// Only marks the layout stale, so several invalidations before the next pass cost one
// prepareLayout().
void CollectionView::layoutWasInvalidated() {
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadData();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d) {
    // Held here with its full type for the item callbacks; the base class receives the same object
    // as a plain scroll view delegate.
    delegate_ = d;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d));
}

void CollectionView::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) {
        backgroundView_->removeFromSuperview();
    }
    backgroundView_ = std::move(v);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        insertSubview(backgroundView_, 0);
    }
}

void CollectionView::registerCellFactory(const std::string& identifier,
                                         ReusePool<CollectionViewCell>::Factory factory) {
    pool_.registerFactory(identifier, std::move(factory));
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, const IndexPath&) {
    return pool_.take(identifier, true);
}

// Counts are asked for once and kept until reloadData(). Without a data source there are no
// sections, and a negative count becomes 0.
void CollectionView::ensureCounts() const {
    if (countsValid_) {
        return;
    }
    // Set before the data source is asked, so that a source which queries the counts from its
    // callbacks does not start the counting again.
    countsValid_ = true;
    counts_.clear();
    auto ds = dataSource_.lock();
    if (!ds) {
        return;
    }
    auto* self = const_cast<CollectionView*>(this);
    int sections = std::max(0, ds->numberOfSectionsInCollectionView(*self));
    for (int s = 0; s < sections; ++s) {
        counts_.push_back(std::max(0, ds->collectionViewNumberOfItemsInSection(*self, s)));
    }
}

int CollectionView::numberOfSections() const {
    ensureCounts();
    return static_cast<int>(counts_.size());
}

int CollectionView::numberOfItemsInSection(int section) const {
    ensureCounts();
    if (section < 0 || section >= static_cast<int>(counts_.size())) {
        return 0;
    }
    return counts_[static_cast<size_t>(section)];
}

// With counts of 3 and 0, row 2 of section 0 is valid; row 3 of it, or row 0 of section 1 or 2, is
// not, as an unknown section counts 0 items.
bool CollectionView::validItem(const IndexPath& ip) const {
    return ip.row >= 0 && ip.row < numberOfItemsInSection(ip.section);
}

void CollectionView::ensureLayout() {
    if (layoutValid_ || !layout_) {
        return;
    }
    // Set first because prepareLayout() may query this view and the new content size may move the
    // offset; either could come back here and prepare again.
    layoutValid_ = true;
    ensureCounts();
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItemAtIndexPath(
    const IndexPath& ip) const {
    const_cast<CollectionView*>(this)->ensureLayout();
    // The layout is not asked about items that the data source does not have.
    if (!layout_ || !validItem(ip)) {
        return std::nullopt;
    }
    return layout_->layoutAttributesForItemAtIndexPath(ip);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
    const_cast<CollectionView*>(this)->ensureLayout();
    if (!layout_) {
        return std::nullopt;
    }
    // The layout answers for a 1 by 1 rectangle and may return items that merely lie near, so each
    // frame is tested against the point itself. Where items overlap, the first one the layout
    // lists wins.
    for (const auto& a : layout_->layoutAttributesForElementsInRect({p.x, p.y, 1, 1})) {
        if (!a.hidden && a.frame.contains(p) && validItem(a.indexPath)) {
            return a.indexPath;
        }
    }
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
    return visible_.pathOf(cell);
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(
    const IndexPath& ip) const {
    return visible_.at(ip);
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    return visible_.cells();
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    return visible_.paths();
}

void CollectionView::reloadData() {
    countsValid_ = false;
    // The paths are a copy, so recycle() may erase from the visible cells during the loop. New
    // cells come with the next layout pass. The selection is dropped without telling the delegate.
    for (const auto& ip : indexPathsForVisibleItems()) {
        recycle(ip);
    }
    selected_.clear();
    layoutWasInvalidated();
}

// Replaces the cells of these items at once and keeps their selection. The counts are not read
// again, so this suits changed contents, not added or removed items; those need reloadData().
void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    for (const auto& ip : paths) {
        recycle(ip);
    }
    layoutVisible();
}

void CollectionView::layoutSubviews() {
    ensureLayout();
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
    }
    layoutVisible();
}

void CollectionView::contentOffsetDidChange() {
    // Scrolling moves the bounds' origin, so the background is set to the bounds again to stay
    // still behind the cells.
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
    }
    // With a stale layout the cells wait for the layout pass that the invalidation has asked for.
    if (layoutValid_) {
        layoutVisible();
    }
}

void CollectionView::boundsSizeDidChange(Size oldSize) {
    ScrollView::boundsSizeDidChange(oldSize);
    if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(bounds())) {
        layoutWasInvalidated();
    }
}

void CollectionView::recycle(const IndexPath& ip) {
    auto it = visible_.map().find(ip);
    if (it == visible_.map().end()) {
        return;
    }
    // Holds the cell after its entry is erased. The delegate is told before the cell enters the
    // pool, so dequeuing from that callback cannot hand out this same cell. A path without a
    // visible cell is ignored.
    auto cell = it->second;
    visible_.map().erase(it);
    cell->removeFromSuperview();
    if (auto d = delegate_.lock()) {
        d->collectionViewDidEndDisplayingCell(*this, *cell, ip);
    }
    pool_.put(cell, cell->reuseIdentifier());
}

// Brings the visible cells in line with the bounds. The guard stops nested passes: setting the
// content size, the data source or the delegate may scroll or reload from inside this one.
void CollectionView::layoutVisible() {
    if (inLayout_ || !layout_) {
        return;
    }
    inLayout_ = true;
    auto keep = ptr();
    ensureLayout();
    // Keyed by path, so a path the layout lists twice keeps its first attributes. Items outside
    // the bounds or unknown to the data source are dropped.
    std::map<IndexPath, CollectionViewLayoutAttributes> want;
    for (const auto& a : layout_->layoutAttributesForElementsInRect(bounds())) {
        if (validItem(a.indexPath) && a.frame.intersects(bounds())) {
            want.emplace(a.indexPath, a);
        }
    }
    // Collected first because recycle() erases from the map being walked. Recycling before asking
    // for new cells lets them be reused in the same pass: with rows 100 high, bounds moving from
    // 50-350 to 150-450 release row 0 before row 4 needs a cell.
    std::vector<IndexPath> gone;
    for (const auto& [ip, c] : visible_.map()) {
        if (!want.count(ip)) {
            gone.push_back(ip);
        }
    }
    for (const auto& ip : gone) {
        recycle(ip);
    }
    auto ds = dataSource_.lock();
    for (const auto& [ip, a] : want) {
        auto it = visible_.map().find(ip);
        if (it != visible_.map().end()) {
            it->second->applyLayoutAttributes(a);
            continue;
        }
        auto cell = ds ? ds->collectionViewCellForItemAtIndexPath(*this, ip) : nullptr;
        // The item stays out of the visible map, so the next pass asks for it again.
        if (!cell) {
            log::warn(log::Platform, "collection view: the data source gave no cell for an item");
            continue;
        }
        cell->applyLayoutAttributes(a);
        // A reused cell may have served another item, so its selected look is set from the stored
        // selection.
        cell->setSelected(selected_.count(ip) > 0);
        // Just above the background, or at the very bottom without one, so new cells go beneath
        // the subviews already there.
        insertSubview(cell, backgroundView_ ? 1 : 0);
        // Entered before the delegate is told, so that the delegate can already find the cell by
        // its path.
        visible_.map()[ip] = cell;
        if (auto d = delegate_.lock()) {
            d->collectionViewWillDisplayCell(*this, *cell, ip);
        }
    }
    inLayout_ = false;
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& ip,
                                             CollectionViewScrollPosition position, bool animated) {
    auto a = layoutAttributesForItemAtIndexPath(ip);
    if (!a) {
        return;
    }
    Rect b = bounds();
    Rect f = a->frame;
    // Scrolls vertically only; x keeps its value. For bounds 400 high and an item from 600 to 700,
    // Top gives 600, CenteredVertically 650 - 200 = 450 and Bottom 300. With a largest offset of
    // 400 the first two are then cut to 400.
    double y = b.minY();
    switch (position) {
        case CollectionViewScrollPosition::Top:
            y = f.minY();
            break;
        case CollectionViewScrollPosition::CenteredVertically:
            y = f.midY() - b.height() / 2;
            break;
        case CollectionViewScrollPosition::Bottom:
            y = f.maxY() - b.height();
            break;
        case CollectionViewScrollPosition::None:
            scrollRectToVisible(f, animated);
            return;
    }
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({b.minX(), y}, animated);
}

void CollectionView::selectItemAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                           CollectionViewScrollPosition position) {
    bool valid = ip && validItem(*ip);
    // Selection from code: the callback only updates a visible cell, and the delegate is neither
    // asked nor told. Items out of view get the look when their cell is made.
    codeSelection(selected_, ip, valid, allowsMultiple_, [this](const IndexPath& p, bool on) {
        if (auto cell = cellForItemAtIndexPath(p)) {
            cell->setSelected(on);
        }
    });
    if (valid && position != CollectionViewScrollPosition::None) {
        scrollToItemAtIndexPath(*ip, position, animated);
    }
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool) {
    selected_.erase(ip);
    if (auto cell = cellForItemAtIndexPath(ip)) {
        cell->setSelected(false);
    }
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return {selected_.begin(), selected_.end()};
}

void CollectionView::userSelectItem(const IndexPath& ip) {
    auto keep = ptr();
    if (!allowsSelection_ || !validItem(ip)) {
        return;
    }
    auto d = delegate_.lock();
    // The delegate is asked about every tap except one on an already selected item in multiple
    // selection, so it cannot refuse that one here.
    if (d && !(allowsMultiple_ && selected_.count(ip)) &&
        !d->collectionViewShouldSelectItemAtIndexPath(*this, ip)) {
        return;
    }
    tapSelection(
        selected_, ip, allowsMultiple_,
        [this](const IndexPath& p, bool on) {
            if (auto cell = cellForItemAtIndexPath(p)) {
                cell->setSelected(on);
            }
        },
        [this, d](const IndexPath& p, bool on) {
            if (d && on) {
                d->collectionViewDidSelectItemAtIndexPath(*this, p);
            } else if (d) {
                d->collectionViewDidDeselectItemAtIndexPath(*this, p);
            }
        });
}

void CollectionView::touchesBegan(const TouchSet& touches, const Event&) {
    touchItem_.reset();
    // Only a single touch can become a tap; with several, touchItem_ stays empty.
    if (touches.size() == 1) {
        touchItem_ = indexPathForItemAtPoint(touches.front()->locationInView(this));
    }
}

void CollectionView::touchesEnded(const TouchSet& touches, const Event&) {
    // Copied and cleared before the selection runs, as its callbacks may do anything to this view.
    // The finger must lift over the item it went down on.
    auto item = touchItem_;
    touchItem_.reset();
    if (item && indexPathForItemAtPoint(touches.front()->locationInView(this)) == item) {
        userSelectItem(*item);
    }
}

void CollectionView::touchesCancelled(const TouchSet&, const Event&) {
    touchItem_.reset();
}

}  // namespace platform::uikit
