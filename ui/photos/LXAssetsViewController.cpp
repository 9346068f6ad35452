/*
 * Shows one album's photos as a grid with selection marks, a bar for preview and send, and taps
 * that open a full-screen preview. On load the controller builds an assets manager from the
 * picker's filter, order and limit, and that manager then holds the photos and marks for the grid,
 * the send button and the preview alike. Photos are fetched when the screen appears and when the
 * app becomes active, and the cells are filled from the manager, with thumbnails arriving later
 * from a queue. A cell reports a touch on its mark by its row number, the controller asks the
 * manager to toggle that photo, and sending passes the marked assets to the delegate.
 */
#include "ui/photos/LXAssetsViewController.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/NavigationController.h"
#include "ui/photos/LXScreenParts.h"

using namespace platform::uikit;
using platform::graphics::Font;
using platform::graphics::Image;

namespace {

// Registration runs as a side effect of initialising this constant, so both classes can be made by
// name before any picker asks for them.
const bool kRegisteredOfLXAssetsViewController = [] {
    LXRegisterViewClass("AssetsCollectionView", [](const std::string&) {
        return std::make_shared<AssetsCollectionView>();
    });
    LXRegisterViewClass("AssetCell",
                        [](const std::string& id) { return std::make_shared<AssetCell>(id); });
    return true;
}();

}  // namespace

// ---- the cell

AssetCell::AssetCell(std::string reuseIdentifier, const Rect&)
    : CollectionViewCell(std::move(reuseIdentifier)) {
    (void)kRegisteredOfLXAssetsViewController;
    setup();
}

// The unmarked picture, the same one markAsSelected(false) sets, so a fresh cell looks unselected.
std::shared_ptr<Image> AssetCell::preferedMovieMarkImage() {
    return Image::named("photo_select0");
}

// The cell takes its preferred size here; the rectangle passed to the constructor is ignored. The
// order of the subviews matters: the thumbnail lies at the bottom, the mark above it, and the
// button on top, where it receives the touches.
void AssetCell::setup() {
    selected_ = false;
    setFrame({{0, 0}, preferedCellSize()});
    addSubview(thumbnailImageView().ptr());
    addSubview(movieMarkImageView().ptr());
    addSubview(markButton().ptr());
}

// Made on first use and then kept, so setup and later callers share one view. The returned
// reference lives only as long as the cell.
ImageView& AssetCell::thumbnailImageView() {
    if (!thumbnail_) {
        thumbnail_ = ImageView::create(preferedThumbnailRect());
        thumbnail_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    }
    return *thumbnail_;
}

ImageView& AssetCell::movieMarkImageView() {
    if (!mark_) {
        mark_ = ImageView::create(preferedMovieMarkRect());
        mark_->setImage(preferedMovieMarkImage());
        mark_->setBackgroundColor(Color::clearColor());
        mark_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    }
    return *mark_;
}

// The button is transparent and lies over the cell from x 70 to 100 and y 0 to 30; what the user
// sees there is drawn by the views below it.
Button& AssetCell::markButton() {
    if (!button_) {
        button_ = std::make_shared<Button>(Rect{70, 0, 30, 30});
        button_->setBackgroundColor(Color::clearColor());
        Responder* self = this;
        button_->addHandler(
            [self](Control& sender, uint32_t) {
                // The tag is read at the moment of the touch, not when the handler is made, so a
                // reused cell reports the row it was last given. With the delegate gone the touch
                // does nothing.
                auto* cell = static_cast<AssetCell*>(self);
                if (auto d = cell->delegate_.lock()) {
                    d->assetCellSelectedIndex(*cell, sender.tag());
                }
            },
            ControlEventTouchUpInside);
    }
    return *button_;
}

// Changes only the look and the cell's own flag, never the manager. Callers therefore ask the
// manager first and pass its answer in.
void AssetCell::markAsSelected(bool selected) {
    selected_ = selected;
    movieMarkImageView().setImage(Image::named(selected ? "photo_select" : "photo_select0"));
    setBackgroundColor(selected ? preferedBackgroundColorForStateSelected()
                                : preferedBackgroundColorForStateNormal());
}

void AssetCell::prepareForReuse() {
    CollectionViewCell::prepareForReuse();
    // Without this the former row's photo would stay visible until the new thumbnail arrives. The
    // mark picture and background are not reset here; the grid's markAsSelected call sets them
    // when it configures the cell.
    thumbnailImageView().setImage(nullptr);
    selected_ = false;
}

AssetsCollectionView::AssetsCollectionView()
    : CollectionView({}, std::make_shared<AssetsCollectionViewLayout>()) {}

// Reapplies these settings on every call, so a background colour set from outside lasts at most
// until the next one.
void AssetsCollectionView::setNeedsDisplay() {
    CollectionView::setNeedsDisplay();
    setBounces(true);
    setScrollEnabled(true);
    setBackgroundColor(Color::whiteColor());
}

// ---- the grid

LXAssetsViewController::LXAssetsViewController() = default;

// Drops the thumbnail work still waiting. Blocks already running hold only a weak reference to the
// controller and find it gone. The observer is null if the view never loaded, hence the check.
LXAssetsViewController::~LXAssetsViewController() {
    queue_.cancelAllOperations();
    if (activeObserver_) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(activeObserver_);
    }
}

// Only stores the name; the fetch comes with viewWillAppear. Before the view has loaded there is
// no manager and nothing to deselect, afterwards the marks of the former album are dropped.
void LXAssetsViewController::configureWithAlbumName(const std::string& name) {
    albumName_ = name;
    navigationItem().setTitle(name);
    setTitle(name);
    if (manager_) {
        manager_->deselectAllAssets();
    }
}

void LXAssetsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto picker = picker_.lock();
    auto loader =
        std::make_shared<LXAssetsLoader>(std::make_shared<platform::device::PhotoLibrary>(),
                                         picker ? picker->filter() : LXFilter::filterWithType(0));
    loader->setShouldReverseOrder(picker ? picker->shouldReverseAssetsOrder() : true);
    // The manager must exist before p_setupViews, which writes the selection limit into it.
    manager_ = LXAssetsManager::managerWithLoader(loader);
    p_setupViews();
    p_setupBottomViews();
    std::weak_ptr<Responder> weak = weak_from_this();
    // Refetches on return to the app, since the library may have changed meanwhile. The weak
    // capture keeps the notification centre from holding the controller alive, and the main queue
    // is needed because the handler touches views.
    activeObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        ApplicationDidBecomeActiveNotification,
        [weak](const platform::foundation::Notification&) {
            if (auto self = std::static_pointer_cast<LXAssetsViewController>(weak.lock())) {
                self->p_fetchAssets();
            }
        },
        platform::dispatch::mainQueue());
}

void LXAssetsViewController::p_setupViews() {
    auto picker = picker_.lock();
    View& root = *view();
    const std::string collectionClass =
        picker ? picker->subclassForClass("AssetsCollectionView") : "AssetsCollectionView";
    // A name that yields nothing, or a view that is not a collection view, falls back to the
    // built-in class, so collection_ is set from here on.
    collection_ = std::dynamic_pointer_cast<CollectionView>(LXMakeViewOfClass(collectionClass, {}));
    if (!collection_) {
        collection_ = std::make_shared<AssetsCollectionView>();
    }
    const std::string cellClass = picker ? picker->subclassForClass("AssetCell") : "AssetCell";
    // The factory is registered under the name that collectionViewCellForItemAtIndexPath later
    // dequeues with. Both ask subclassForClass, so the data source must give the same answer each
    // time.
    collection_->registerCellFactory(cellClass, [cellClass](const std::string& id) {
        auto cell = std::dynamic_pointer_cast<CollectionViewCell>(LXMakeViewOfClass(cellClass, id));
        return cell ? cell : std::make_shared<AssetCell>(id);
    });
    collection_->setFrame(root.bounds());
    collection_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    const auto orientation = Application::sharedApplication().statusBarOrientation();
    collection_->setCollectionViewLayout(
        picker ? std::static_pointer_cast<CollectionViewLayout>(
                     picker->assetsCollectionViewLayoutForOrientation(orientation))
               : std::make_shared<AssetsCollectionViewLayout>());
    // The controller owns the collection view, so it hands itself over weakly to avoid a cycle.
    // shared_from_this requires that a shared_ptr already owns the controller.
    auto self = std::static_pointer_cast<LXAssetsViewController>(shared_from_this());
    collection_->setDataSource(std::weak_ptr<CollectionViewDataSource>(self));
    collection_->setDelegate(std::weak_ptr<CollectionViewDelegate>(self));
    collection_->setBackgroundColor(Color::clearColor());
    // Clear of the bars: the navigation bar above, the send bar below.
    collection_->setContentInset({64, 0, 50, 0});
    // Starts the grid at its resting place: with an offset of -64, content at y 0 appears 64
    // points below the top edge, just under the navigation bar.
    collection_->setContentOffset({0, -64});
    auto backdrop =
        ImageView::create({0, 0, collection_->bounds().width(), collection_->bounds().height()});
    backdrop->setImage(Image::named("background"));
    backdrop->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Added before the collection view so that it lies behind it and shows through the clear
    // background.
    root.addSubview(backdrop);
    root.addSubview(collection_);

    // The controller owns its navigation item and thereby the buttons, so a strong capture in
    // their handlers would keep it alive for good.
    std::weak_ptr<LXAssetsViewController> weak = self;
    auto back =
        BarButtonItem::withImage(Image::named("phonebook_back"), BarButtonItemStyle::Done, {}, {});
    back->setHandler([weak](BarButtonItem&) {
        auto me = weak.lock();
        if (me && me->navigationController()) {
            me->navigationController()->popViewControllerAnimated(true);
        }
    });
    navigationItem().setLeftBarButtonItem(back);
    // Cancel here closes the whole picker and tells no delegate.
    auto cancel = BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, {}, {});
    cancel->setTitle("取消");
    cancel->setHandler([weak](BarButtonItem&) {
        auto me = weak.lock();
        if (!me) {
            return;
        }
        if (auto* nav = me->navigationController()) {
            nav->dismissViewControllerAnimated(true);
        }
    });
    navigationItem().setRightBarButtonItem(cancel);
    // The limit is kept in the manager, which the preview receives too, so one limit covers both
    // screens. Without a picker it is 0.
    manager_->setSendPhotosMax(picker ? picker->numberOfItemsToSelect() : 0);
}

// The bar's 50 points match the bottom content inset of the grid, so the last row can scroll clear
// of it. In a view of 320 by 480 the bar starts at y 430 and the send button at x 220.
void LXAssetsViewController::p_setupBottomViews() {
    View& root = *view();
    const double w = root.bounds().width(), h = root.bounds().height();
    // At the bottom of the screen's own area, and kept there as it resizes.
    auto bar = View::create({0, h - 50, w, 50});
    bar->setBackgroundColor(Color::white(0, 0.9));
    bar->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    std::weak_ptr<LXAssetsViewController> weak =
        std::static_pointer_cast<LXAssetsViewController>(shared_from_this());
    auto button = [weak](const Rect& frame, const std::string& title,
                         void (LXAssetsViewController::*action)()) {
        auto b = LXButtonCalling(weak, frame, action);
        b->setTitle(title, ControlStateNormal);
        b->titleLabel().setFont(Font::systemFontOfSize(18));
        return b;
    };
    preview_ = button({0, 0, 80, 50}, "预览", &LXAssetsViewController::buttonScannerTouchedAction);
    preview_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    bar->addSubview(preview_);
    send_ = button({w - 100, 0, 100, 50}, "发送", &LXAssetsViewController::buttonSendTouchedAction);
    send_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    send_->setTitleColor(Color::white(0.6f), ControlStateDisabled);
    // Keeps the button at the right edge when the bar widens: from 320 to 480 points its x goes
    // from 220 to 380.
    send_->setAutoresizingMask(FlexibleLeftMargin);
    // Stays disabled until p_changeSendButtonState finds at least one marked photo.
    send_->setEnabled(false);
    bar->addSubview(send_);
    root.addSubview(bar);
}

// On return from the preview the marks may have changed in the shared manager, so the button and
// cells are redrawn at once from what it holds, without relying on the fetch to do it.
void LXAssetsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    p_fetchAssets();
    p_changeSendButtonState();
    collection_->reloadData();
}

void LXAssetsViewController::p_fetchAssets() {
    auto picker = picker_.lock();
    // The indicator is asked for once and reused by later fetches; a null answer is asked for
    // again next time.
    if (!indicator_ && picker) {
        indicator_ = picker->activityIndicatorViewForPlace(1);
    }
    if (indicator_) {
        indicator_->startAnimating();
    }
    std::weak_ptr<Responder> weak = weak_from_this();
    manager_->fetchAssetsWithAlbumName(
        albumName_, [weak](size_t count, const std::optional<LXError>& error) {
            auto self = std::static_pointer_cast<LXAssetsViewController>(weak.lock());
            if (!self) {
                return;
            }
            // Stopped before the error check, so it ends on failure as well as on success.
            if (self->indicator_) {
                self->indicator_->stopAnimating();
            }
            // On an error the grid keeps what it shows and the delegate decides what follows.
            if (error) {
                if (auto d = self->delegate_.lock()) {
                    d->assetsViewControllerFailedWithError(*self, *error);
                }
                return;
            }
            auto picker = self->picker_.lock();
            // An empty album stays open only if the picker shows empty albums; otherwise, or with
            // the picker gone, the screen goes back to the list. This also applies when the last
            // photo disappears while the app was in the background.
            if (count > 0 || (picker && picker->shouldShowEmptyAlbums())) {
                self->collection_->reloadData();
                self->p_changeSendButtonState();
            } else if (auto* nav = self->navigationController()) {
                nav->popViewControllerAnimated(true);
            }
        });
}

// Asks for the layout of the orientation to come, because the status bar may still report the old
// one. Before the view has loaded there is no grid to change.
void LXAssetsViewController::willRotateToInterfaceOrientation(InterfaceOrientation o, double) {
    auto picker = picker_.lock();
    if (!picker || !collection_) {
        return;
    }
    collection_->setCollectionViewLayout(picker->assetsCollectionViewLayoutForOrientation(o));
    collection_->reloadData();
}

int LXAssetsViewController::collectionViewNumberOfItemsInSection(CollectionView&, int) {
    return manager_ ? static_cast<int>(manager_->fetchedAssets().size()) : 0;
}

std::shared_ptr<CollectionViewCell> LXAssetsViewController::collectionViewCellForItemAtIndexPath(
    CollectionView& cv, const IndexPath& ip) {
    auto picker = picker_.lock();
    const std::string cellClass = picker ? picker->subclassForClass("AssetCell") : "AssetCell";
    auto dequeued = cv.dequeueReusableCellWithReuseIdentifier(cellClass, ip);
    auto cell = std::dynamic_pointer_cast<AssetCell>(dequeued);
    const auto& assets = manager_->fetchedAssets();
    // A registered cell that is not an AssetCell is returned unconfigured, as is a cell for a row
    // beyond the current list.
    if (!cell || ip.row < 0 || static_cast<size_t>(ip.row) >= assets.size()) {
        return dequeued;
    }
    // Copied rather than referenced, because a refetch can replace the list while the thumbnail is
    // still loading.
    const LXAsset asset = assets[static_cast<size_t>(ip.row)];
    cell->configure(asset);
    cell->markAsSelected(manager_->isAssetSelected(asset));
    // The mark answers for this row from now on, also before the thumbnail
    // arrives and whatever row the reused cell showed before.
    cell->markButton().setTag(ip.row);
    cell->setDelegate(std::static_pointer_cast<LXAssetsViewController>(shared_from_this()));
    std::weak_ptr<Responder> weak = weak_from_this();
    // The thumbnail is loaded on the queue so scrolling need not wait for it, then handed to the
    // main queue, where views may be touched. Only weak references to the controller travel along.
    queue_.addOperationWithBlock([weak, asset, ip] {
        auto thumbnail = asset->thumbnail();
        if (thumbnail) {
            // Its drawing surface made here as well, not by the frame that
            // first shows it.
            (void)thumbnail->surface();
        }
        platform::dispatch::mainQueue()->async([weak, asset, ip, thumbnail] {
            auto self = std::static_pointer_cast<LXAssetsViewController>(weak.lock());
            if (!self || !self->collection_) {
                return;
            }
            // A row that has scrolled away drops its picture; the load is queued again when the
            // grid next asks for that cell.
            auto visible = self->collection_->indexPathsForVisibleItems();
            if (std::find(visible.begin(), visible.end(), ip) == visible.end()) {
                return;
            }
            // The cell is looked up anew by its path, since the one configured above may by now
            // serve another row.
            auto shown =
                std::dynamic_pointer_cast<AssetCell>(self->collection_->cellForItemAtIndexPath(ip));
            const auto& now = self->manager_->fetchedAssets();
            // The row may hold another photo after a refetch.
            if (shown && static_cast<size_t>(ip.row) < now.size() &&
                LXAssetsAreSimilar(now[static_cast<size_t>(ip.row)], asset)) {
                shown->thumbnailImageView().setImage(thumbnail);
            }
        });
    });
    return cell;
}

// A tap on the cell opens the preview and leaves the marks alone; marking goes through the button.
// A negative row is raised to 0, since converting -1 to size_t would give a huge index.
bool LXAssetsViewController::collectionViewShouldSelectItemAtIndexPath(CollectionView&,
                                                                       const IndexPath& ip) {
    p_nextPreviewController(static_cast<size_t>(std::max(0, ip.row)));
    return true;
}

void LXAssetsViewController::assetCellSelectedIndex(AssetCell& cell, int64_t index) {
    const auto& assets = manager_->fetchedAssets();
    // The tag may be older than the list: after a refetch that leaves 10 photos, a touch with tag
    // 12 is ignored.
    if (index < 0 || static_cast<size_t>(index) >= assets.size()) {
        return;
    }
    const LXAsset asset = assets[static_cast<size_t>(index)];
    // When the toggle reports false, the cell and the send button stay as they are.
    if (!LXToggleMark(*this, *manager_, asset, manager_->isAssetSelected(asset))) {
        return;
    }
    // The state is read back from the manager rather than flipped here, so the cell shows what the
    // manager really holds.
    cell.markAsSelected(manager_->isAssetSelected(asset));
    p_changeSendButtonState();
}

// The preview works on the same manager, so marks made there count in the grid as well. Without a
// navigation controller the new preview is released when this returns.
void LXAssetsViewController::p_nextPreviewController(size_t index) {
    auto preview = std::make_shared<CVXLXAssetsPrviewController>();
    preview->setIndex(index);
    preview->setDelegate(std::static_pointer_cast<LXAssetsViewController>(shared_from_this()));
    preview->setAssetsManager(manager_);
    if (auto* nav = navigationController()) {
        nav->pushViewController(preview, true);
    }
}

// Starts at the first photo of the album, whichever photos are marked.
void LXAssetsViewController::buttonScannerTouchedAction() {
    p_nextPreviewController(0);
}

void LXAssetsViewController::buttonSendTouchedAction() {
    onSelectPressed();
}

// Sending from the preview ends the same way as the send button of the grid.
void LXAssetsViewController::finishAssetsPrviewController(CVXLXAssetsPrviewController&) {
    onSelectPressed();
}

void LXAssetsViewController::onSelectPressed() {
    // Locked before the delegate is told, so no further tap in the grid can alter the marks while
    // the choice is being handled.
    collection_->setUserInteractionEnabled(false);
    if (auto d = delegate_.lock()) {
        d->assetsViewControllerDidFinishPickingAssets(*this, manager_->selectedAssets());
    }
}

// With three marked photos the title reads 发送（3） and the button is enabled; with none it reads
// 发送（0） and is disabled. Call it only after p_setupBottomViews has made the button.
void LXAssetsViewController::p_changeSendButtonState() {
    const size_t n = manager_ ? manager_->selectedCount() : 0;
    send_->setEnabled(n > 0);
    send_->setTitle("发送（" + std::to_string(n) + "）", ControlStateNormal);
}
