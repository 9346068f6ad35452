/*
 * Runs the photo picker as a navigation controller, and holds the registry of view classes and the
 * layout of the asset grid. The picker asks its data source for titles, order, filter, limits and
 * views, and falls back to a default where it gets no answer. Two of those answers are required:
 * they are checked when the view loads, before the album list is made. Results, cancellation and
 * errors arrive from the album list and go to the picker's own delegate. The layout computes the
 * cell frames ahead of time and answers the collection view from that stored table.
 */
#include "ui/photos/LXAssetsPickerController.h"

#include <cmath>

#include "platform/log/Log.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"

using namespace platform::uikit;

namespace {

// A static inside the function is built on first use. Classes are registered while other source
// files initialize their globals, when a map at namespace scope might not exist yet.
std::map<std::string, LXViewFactory>& registry() {
    static std::map<std::string, LXViewFactory> classes;
    return classes;
}

}  // namespace

// Registering a name again replaces the earlier factory.
void LXRegisterViewClass(const std::string& className, LXViewFactory factory) {
    registry()[className] = std::move(factory);
}

// Gives null for an unknown name, so the caller has to supply its own fallback.
std::shared_ptr<View> LXMakeViewOfClass(const std::string& className,
                                        const std::string& reuseIdentifier) {
    auto it = registry().find(className);
    return it == registry().end() ? nullptr : it->second(reuseIdentifier);
}

// ---- the grid's layout

void AssetsCollectionViewLayout::setItemInsets(EdgeInsets insets) {
    // Invalidates only on a real change, so setting the same values again costs no new layout. The
    // other setters do the same.
    if (insets.top != insets_.top || insets.left != insets_.left ||
        insets.bottom != insets_.bottom || insets.right != insets_.right) {
        insets_ = insets;
        invalidateLayout();
    }
}

void AssetsCollectionViewLayout::setItemSize(Size size) {
    if (size.width != itemSize_.width || size.height != itemSize_.height) {
        itemSize_ = size;
        invalidateLayout();
    }
}

void AssetsCollectionViewLayout::setInternItemSpacingY(double spacing) {
    if (spacing != spacingY_) {
        spacingY_ = spacing;
        invalidateLayout();
    }
}

void AssetsCollectionViewLayout::setNumberOfColumns(size_t columns) {
    if (columns != columns_) {
        columns_ = columns;
        invalidateLayout();
    }
}

// Only section 0 is laid out. Without a collection view, or without sections, there are no items.
int AssetsCollectionViewLayout::itemCount() const {
    auto* cv = collectionView();
    return cv && cv->numberOfSections() > 0 ? cv->numberOfItemsInSection(0) : 0;
}

std::optional<AssetsCollectionViewLayout::Rect> AssetsCollectionViewLayout::frameForCellAtIndexPath(
    const IndexPath& ip) const {
    // Without columns no item has a place.
    if (columns_ == 0 || ip.row < 0) {
        return std::nullopt;
    }
    const size_t n = columns_;
    const size_t r = static_cast<size_t>(ip.row);
    const double c = static_cast<double>(r % n), l = static_cast<double>(r / n);
    const double width = collectionView() ? collectionView()->bounds().width() : 0;
    double gap = width - insets_.left - insets_.right - static_cast<double>(n) * itemSize_.width;
    // A single column has no gap to share and would divide by zero here. Its column index is
    // always 0, so the undivided gap drops out of x.
    if (n >= 2) {
        gap /= static_cast<double>(n - 1);
    }
    // Narrowing to float first rounds away tiny errors of the division; a sum just under 110 would
    // otherwise be floored to 109.
    const double x = std::floor(static_cast<float>(insets_.left + c * (gap + itemSize_.width)));
    const double y = std::floor(insets_.top + l * (itemSize_.height + spacingY_));
    return Rect{x, y, itemSize_.width, itemSize_.height};
}

// Recomputes every frame from the current settings and item count. The two attribute lookups below
// read only this table, so they reflect the last prepared layout.
void AssetsCollectionViewLayout::prepareLayout() {
    std::map<IndexPath, Attributes> cells;
    const int count = itemCount();
    for (int i = 0; i < count; ++i) {
        IndexPath ip{0, i};
        // With no columns set, no item gets a frame and the table ends up empty.
        if (auto frame = frameForCellAtIndexPath(ip)) {
            Attributes a;
            a.indexPath = ip;
            a.frame = *frame;
            cells[ip] = a;
        }
    }
    info_.clear();
    info_["AssetCell"] = std::move(cells);
}

AssetsCollectionViewLayout::Size AssetsCollectionViewLayout::collectionViewContentSize() const {
    const double width = collectionView() ? collectionView()->bounds().width() : 0;
    // Avoids dividing by zero below; only the vertical insets are left.
    if (columns_ == 0) {
        return {width, insets_.top + insets_.bottom};
    }
    const long n = static_cast<long>(columns_);
    // Rounds up, so a part-filled line counts as a whole one. Seven items in three columns give (7
    // + 2) / 3 = 3 lines; with items 100 high, spacing 4 and insets of 5 the height is 10 + 300 +
    // 8 = 318.
    const long lines = (itemCount() + n - 1) / n;
    return {width, insets_.bottom + insets_.top + static_cast<double>(lines) * itemSize_.height +
                       static_cast<double>(lines - 1) * spacingY_};
}

std::vector<AssetsCollectionViewLayout::Attributes>
AssetsCollectionViewLayout::layoutAttributesForElementsInRect(const Rect& rect) const {
    std::vector<Attributes> out;
    auto it = info_.find("AssetCell");
    if (it == info_.end()) {
        return out;
    }
    // Tests every stored frame, so the cost grows with the album's size. The map is ordered by
    // index path, and the result keeps that order.
    for (const auto& [ip, a] : it->second) {
        if (a.frame.intersects(rect)) {
            out.push_back(a);
        }
    }
    return out;
}

// Gives no value for an item the last prepared layout did not place.
std::optional<AssetsCollectionViewLayout::Attributes>
AssetsCollectionViewLayout::layoutAttributesForItemAtIndexPath(const IndexPath& ip) const {
    auto it = info_.find("AssetCell");
    if (it == info_.end()) {
        return std::nullopt;
    }
    auto found = it->second.find(ip);
    if (found == it->second.end()) {
        return std::nullopt;
    }
    return found->second;
}

// ---- the picker

std::shared_ptr<LXAssetsPickerController> LXAssetsPickerController::create() {
    return std::make_shared<LXAssetsPickerController>();
}

// Returns the reason the picker cannot work, or nothing when both required answers are there. Only
// a missing answer fails: a limit of 0 is still an answer. A data source that has already been
// released is reported as missing the first one.
std::optional<std::string> LXAssetsPickerController::checkDataSource() {
    auto ds = dataSource_.lock();
    if (!ds || !ds->numberOfItemsToSelectInAssetsPickerController(*this)) {
        return "dataSource must responds to numberOfItemsToSelectInAssetsPickerController:";
    }
    if (!ds->filterOfAssetsPickerController(*this)) {
        return "dataSource must responds to filterOfAssetsPickerController:";
    }
    return std::nullopt;
}

void LXAssetsPickerController::viewDidLoad() {
    // A picker without its required answers would list albums it cannot
    // filter or limit: it says why in the log and stays empty.
    if (auto reason = checkDataSource()) {
        platform::log::error(platform::log::App, "LXAssetsPickerController: " + *reason);
        NavigationController::viewDidLoad();
        return;
    }
    // The base class loads before the album list is made the root screen.
    NavigationController::viewDidLoad();
    p_configureAlbumsViewController();
}

void LXAssetsPickerController::viewDidDisappear(bool animated) {
    NavigationController::viewDidDisappear(animated);
    // Drops any open grid, so the picker shows the album list when it appears again. Nothing is
    // animated, as the view is already off screen.
    popToRootViewControllerAnimated(false);
}

// The pattern of the getters below: the data source is held weakly and asked at each call, and if
// it is gone or gives no value, the default applies.
std::string LXAssetsPickerController::albumsViewControllerTitle() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->assetsPickerControllerTitleForAlbumsView(*this) : std::nullopt;
    return v.value_or("相册");
}

std::string LXAssetsPickerController::cancelButtonTitle() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->assetsPickerControllerTitleForCancelButtonInAlbumsView(*this) : std::nullopt;
    return v.value_or("取消");
}

std::string LXAssetsPickerController::selectButtonTitle() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->assetsPickerControllerTitleForSelectButtonInAssetsView(*this) : std::nullopt;
    return v.value_or("选择");
}

std::string LXAssetsPickerController::noAlbumsForSelectedFilter() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->assetsPickerControllerTextForCellWhenNoAlbumsAvailable(*this) : std::nullopt;
    return v.value_or("No albums for selected filter");
}

// A layout from the data source is used as it is. Otherwise a new one is built for each call, so
// the caller can change it without affecting another screen.
std::shared_ptr<AssetsCollectionViewLayout>
LXAssetsPickerController::assetsCollectionViewLayoutForOrientation(InterfaceOrientation o) {
    if (auto ds = dataSource_.lock()) {
        if (auto layout = ds->assetsPickerControllerNeedsLayoutForOrientation(*this, o)) {
            return layout;
        }
    }
    auto layout = std::make_shared<AssetsCollectionViewLayout>();
    // Any model name without "iPhone" in it gets the larger cells and wider insets.
    const bool phone = Application::sharedApplication().model().find("iPhone") != std::string::npos;
    const bool portrait = isPortrait(o);
    if (phone) {
        layout->setItemSize({100, 100});
        layout->setItemInsets({5, 5, 5, 5});
        layout->setInternItemSpacingY(portrait ? 4 : 5);
        layout->setNumberOfColumns(portrait                                        ? 3
                                   : Screen::mainScreen().bounds().height() == 568 ? 7
                                                                                   : 6);
    } else {
        layout->setItemSize({115, 115});
        layout->setItemInsets({10, 10, 10, 10});
        layout->setInternItemSpacingY(10);
        layout->setNumberOfColumns(portrait ? 6 : 8);
    }
    return layout;
}

// The place is only passed to the data source; the default indicator is the same everywhere.
std::shared_ptr<ActivityIndicatorView> LXAssetsPickerController::activityIndicatorViewForPlace(
    int place) {
    if (auto ds = dataSource_.lock()) {
        if (auto v = ds->assetsPickerControllerActivityIndicatorViewForPlace(*this, place)) {
            return v;
        }
    }
    auto v = ActivityIndicatorView::withStyle(ActivityIndicatorViewStyle::Gray);
    // Lets a stopped indicator vanish without the caller having to hide it.
    v->setHidesWhenStopped(true);
    return v;
}

bool LXAssetsPickerController::shouldShowEmptyAlbums() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->assetsPickerControllerShouldShowEmptyAlbums(*this) : std::nullopt;
    return v.value_or(false);
}

// Matters only when empty albums are listed at all, which they are not by default.
bool LXAssetsPickerController::shouldDimmEmptyAlbums() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->assetsPickerControllerShouldDimmCellsForEmptyAlbums(*this) : std::nullopt;
    return v.value_or(true);
}

bool LXAssetsPickerController::shouldReverseAlbumsOrder() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->assetsPickerControllerShouldReverseAlbumsOrder(*this) : std::nullopt;
    return v.value_or(false);
}

// Assets are reversed by default while albums are not, so the two orders have to be looked at
// separately.
bool LXAssetsPickerController::shouldReverseAssetsOrder() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->assetsPickerControllerShouldReverseAssetsOrder(*this) : std::nullopt;
    return v.value_or(true);
}

// Names the class to build in place of className. An empty answer counts as none, so the result is
// empty only if className was.
std::string LXAssetsPickerController::subclassForClass(const std::string& className) {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->assetsPickerControllerSubclassForClass(*this, className) : std::nullopt;
    return v && !v->empty() ? *v : className;
}

// The fallback of 0 applies if the data source goes away after the check at load.
size_t LXAssetsPickerController::numberOfItemsToSelect() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->numberOfItemsToSelectInAssetsPickerController(*this) : std::nullopt;
    return v.value_or(0);
}

// Asked anew at each call, so a caller that needs one stable filter has to keep the result, as the
// album loader does.
LXFilter LXAssetsPickerController::filter() {
    auto ds = dataSource_.lock();
    auto v = ds ? ds->filterOfAssetsPickerController(*this) : std::nullopt;
    return v.value_or(LXFilter::filterWithType(0));
}

// Last step on the way from the grid through the album list to the picker's user. The picker does
// not close itself here; it only tells its delegate, if that still exists.
void LXAssetsPickerController::albumsViewControllerDidFinishPickingAssets(LXAlbumsViewController&,
                                                                          const LXAssets& assets) {
    if (auto d = pickerDelegate_.lock()) {
        d->assetsPickerControllerDidFinishPickingAssets(*this, assets);
    }
}

// Like the result, a cancel is only reported, and the list stays as it is.
void LXAssetsPickerController::albumsViewControllerDidCancel(LXAlbumsViewController&) {
    if (auto d = pickerDelegate_.lock()) {
        d->assetsPickerControllerDidCancel(*this);
    }
}

// Receives errors from the album fetch as well as those the list passes on from a grid.
void LXAssetsPickerController::albumsViewControllerFailedWithError(LXAlbumsViewController&,
                                                                   const LXError& error) {
    if (auto d = pickerDelegate_.lock()) {
        d->assetsPickerControllerFailedWithError(*this, error);
    }
}
