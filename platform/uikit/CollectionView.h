// A grid (or any arrangement) of items in sections over a scroll view: the
// layout object places every item (prepare, attributes in a rectangle and for
// an item, content size), the data source gives counts and cells, the
// delegate answers selection and display. Only the cells of items in view
// exist; cells scrolled away are reused by identifier. Main queue only; data
// source and delegate are held weakly, the layout strongly.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/IndexPath.h"
#include "platform/uikit/ListCells.h"
#include "platform/uikit/ScrollView.h"

namespace platform::uikit {

// Declared early because the layout, data source and delegate below name it before its definition.
class CollectionView;

// Where and how one item is shown. The frame is in the coordinates of the collection view's
// bounds, which move with scrolling. A hidden item still gets a cell but cannot be tapped.
struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    Rect frame;
    double alpha = 1;
    bool hidden = false;
    int zIndex = 0;
};

// Decides where items go, for one collection view at a time. After an invalidation the view calls
// prepareLayout(), then reads the content size, then asks for attributes as it scrolls. The
// queries are const, so positions they share belong in prepareLayout().
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;
    // The collection view the layout serves, or null.
    CollectionView* collectionView() const { return collectionView_; }
    // Called before the layout is asked anything after an invalidation.
    virtual void prepareLayout() {}
    // Read once after each prepareLayout(); a later change goes unnoticed until
    // invalidateLayout().
    virtual Size collectionViewContentSize() const = 0;
    // May return more than the rectangle holds, as the view filters the result. It is asked on
    // every pass over the visible cells and for each hit test, so it should be quick.
    virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const Rect& rect) const = 0;
    // Must also answer for items out of view, since scrolling to an item relies on it; with no
    // value the scroll does nothing.
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const IndexPath& ip) const = 0;
    // Asked when the size of the bounds changes, not when they scroll. A layout that depends on
    // the view's width must return true to be prepared again.
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect&) const { return false; }
    // Has the layout prepared again before the next layout pass.
    void invalidateLayout();

private:
    friend class CollectionView;
    // Not owning; the view sets it on taking the layout and clears it on letting go or being
    // destroyed.
    CollectionView* collectionView_ = nullptr;
};

class CollectionViewCell : public View {
public:
    // The identifier names the pool slot the cell returns to, so it should match the one it is
    // dequeued with. It cannot be changed later.
    explicit CollectionViewCell(std::string reuseIdentifier = {}, const Rect& frame = {});
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    View& contentView() const { return *contentView_; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    bool isSelected() const { return selected_; }
    // An override should call this one, or isSelected() keeps the old value.
    virtual void setSelected(bool s) { selected_ = s; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h) { highlighted_ = h; }
    virtual void prepareForReuse();
    // Called for each visible cell on every pass, scrolling included, so an override should be
    // cheap.
    virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> backgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

// The view caches the counts, so a source whose items were added or removed must have reloadData()
// called.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int collectionViewNumberOfItemsInSection(CollectionView&, int section) = 0;
    // Asked only for items coming into view. Null leaves the item without a cell until a later
    // pass asks again.
    virtual std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(
        CollectionView&, const IndexPath&) = 0;
};

// Extends the scroll view's delegate so that one object can serve both.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool collectionViewShouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) {
        return true;
    }
    // Told of selection by tap only, not of changes made from code.
    virtual void collectionViewDidSelectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void collectionViewDidDeselectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    // The cell is already in the view and can be found by its path.
    virtual void collectionViewWillDisplayCell(CollectionView&, CollectionViewCell&,
                                               const IndexPath&) {}
    // The cell has left the view and no longer has a path, but is not yet open to reuse.
    virtual void collectionViewDidEndDisplayingCell(CollectionView&, CollectionViewCell&,
                                                    const IndexPath&) {}
};

// None means the least scrolling that shows the item when scrolling to it, and no scrolling at all
// when selecting it.
enum class CollectionViewScrollPosition { None, Top, CenteredVertically, Bottom };

class CollectionView : public ScrollView {
public:
    CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
    void setDataSource(std::weak_ptr<CollectionViewDataSource> d);
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<CollectionViewDelegate> d);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool a) { allowsMultiple_ = a; }

    // Cell must be constructible from the identifier alone.
    template <class Cell>
    void registerClassForCellWithReuseIdentifier(const std::string& identifier) {
        registerCellFactory(identifier,
                            [](const std::string& id) { return std::make_shared<Cell>(id); });
    }
    void registerCellFactory(const std::string& identifier,
                             ReusePool<CollectionViewCell>::Factory factory);
    // A kept cell, else a new one of the registered kind; null when none is registered.
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(
        const std::string& identifier, const IndexPath& ip);

    void reloadData();
    void reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths);

    int numberOfSections() const;
    int numberOfItemsInSection(int section) const;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const IndexPath& ip) const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& ip) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    size_t reusableCellCount() const { return pool_.size(); }

    void scrollToItemAtIndexPath(const IndexPath& ip, CollectionViewScrollPosition position,
                                 bool animated);
    void selectItemAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                               CollectionViewScrollPosition position);
    void deselectItemAtIndexPath(const IndexPath& ip, bool animated);
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    // A person's tap on an item: the delegate may refuse it.
    void userSelectItem(const IndexPath& ip);

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    // Used by the layout.
    void layoutWasInvalidated();

protected:
    void contentOffsetDidChange() override;
    void boundsSizeDidChange(Size oldSize) override;

private:
    void ensureCounts() const;
    void ensureLayout();
    void layoutVisible();
    void recycle(const IndexPath& ip);
    bool validItem(const IndexPath& ip) const;

    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::shared_ptr<View> backgroundView_;
    bool allowsSelection_ = true;
    bool allowsMultiple_ = false;
    // Mutable so that const queries can fill the counts on first use.
    mutable bool countsValid_ = false;
    mutable std::vector<int> counts_;
    bool layoutValid_ = false;
    bool inLayout_ = false;
    // The cells on show by index path; layoutVisible() adds to it and recycle() removes.
    VisibleCells<CollectionViewCell> visible_;
    ReusePool<CollectionViewCell> pool_;
    // Includes items out of view, which is why it, and not the cells, answers what is selected.
    std::set<IndexPath> selected_;
    // The item under a single touch that may still become a tap; empty otherwise.
    std::optional<IndexPath> touchItem_;
};

}  // namespace platform::uikit
