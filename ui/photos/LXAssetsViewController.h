// An album's photo grid: thumbnails made three at a time off the main
// queue, a mark on each to select it up to the picker's limit, "预览" to
// page through the album full-screen and "发送（n）" to hand the selection on.
// The album is read again at each appearance and when the application
// becomes active; the selection survives, kept to the photos still there.
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/OperationQueue.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ViewController.h"
#include "ui/photos/CVXLXAssetsPrviewController.h"
#include "ui/photos/LXAssetsPickerController.h"

// The two delegate interfaces below name these classes before they are defined. That works because
// they pass them by reference only, which needs no more than a declaration.
class AssetCell;
class LXAssetsViewController;

// Both calls are pure virtual, so an implementer has to handle the error as well as the result.
// The assets arrive by const reference: copy them to use them after the call returns.
class LXAssetsViewControllerDelegate {
public:
    virtual ~LXAssetsViewControllerDelegate() = default;
    virtual void assetsViewControllerDidFinishPickingAssets(LXAssetsViewController&,
                                                            const LXAssets& assets) = 0;
    virtual void assetsViewControllerFailedWithError(LXAssetsViewController&,
                                                     const LXError& error) = 0;
};

// The cell passes itself along with the index, so the receiver can read isCellSelected() and call
// markAsSelected() on the very cell that was tapped.
class AssetCellDelegate {
public:
    virtual ~AssetCellDelegate() = default;
    virtual void assetCellSelectedIndex(AssetCell& cell, int64_t index) = 0;
};

// A square thumbnail with a selection mark in its corner and a clear button
// over the mark that reports the button's tag to the delegate.
class AssetCell : public platform::uikit::CollectionViewCell {
public:
    explicit AssetCell(std::string reuseIdentifier = {}, const platform::graphics::Rect& = {});
    static platform::graphics::Size preferedCellSize() { return {100, 100}; }
    static platform::graphics::Rect preferedThumbnailRect() { return {0, 0, 100, 100}; }
    // Placed for the 100 x 100 cell: 73 + 22 = 95 leaves 5 points at the right, the same as the 5
    // at the top. A change of preferedCellSize() has to move this rectangle and
    // preferedThumbnailRect() with it.
    static platform::graphics::Rect preferedMovieMarkRect() { return {73, 5, 22, 22}; }
    static std::shared_ptr<platform::graphics::Image> preferedMovieMarkImage();
    static platform::graphics::Color preferedBackgroundColorForStateNormal() {
        return platform::graphics::Color::white(0.7, 0.3);
    }
    static platform::graphics::Color preferedBackgroundColorForStateSelected() {
        // The 255.0f divisor keeps the divisions in floating point; with a plain 255, 21 / 255
        // would be 0.
        return platform::graphics::Color::rgba(21 / 255.0f, 150 / 255.0f, 210 / 255.0f, 1);
    }

    // The three accessors give references to views the cell holds, good only while the cell keeps
    // those views.
    platform::uikit::ImageView& thumbnailImageView();
    platform::uikit::ImageView& movieMarkImageView();
    // A recycled cell keeps its old tag until a new one is written, so the tag has to be set for
    // each index path; otherwise a tap reports another photo's index.
    platform::uikit::Button& markButton();
    bool isCellSelected() const { return selected_; }
    // Held weakly: the controller owns the collection and so its cells, and a strong pointer back
    // would keep them all alive together.
    void setDelegate(std::weak_ptr<AssetCellDelegate> d) { delegate_ = std::move(d); }
    void configure(const LXAsset&) {}
    void markAsSelected(bool selected);
    void prepareForReuse() override;

private:
    void setup();
    // Describes the photo the cell shows at the moment, not a particular asset, because the cell
    // is reused. The lasting selection is in the LXAssetsManager.
    bool selected_ = false;
    std::weak_ptr<AssetCellDelegate> delegate_;
    std::shared_ptr<platform::uikit::ImageView> thumbnail_;
    std::shared_ptr<platform::uikit::ImageView> mark_;
    std::shared_ptr<platform::uikit::Button> button_;
};

// The grid's collection view: every redisplay also turns bouncing and
// scrolling on and the background white.
class AssetsCollectionView : public platform::uikit::CollectionView {
public:
    AssetsCollectionView();
    void setNeedsDisplay() override;
};

// One object is the collection's data source and delegate, the cells' delegate and the preview's
// delegate, so taps in the grid and the end of the preview both come back here.
class LXAssetsViewController : public platform::uikit::ViewController,
                               public platform::uikit::CollectionViewDataSource,
                               public platform::uikit::CollectionViewDelegate,
                               public AssetCellDelegate,
                               public CVXLXAssetsPrviewControllerDelegate {
public:
    LXAssetsViewController();
    ~LXAssetsViewController() override;

    // Neither the delegate nor the picker is kept alive by this screen; lock the pointer and test
    // it at each use.
    void setDelegate(std::weak_ptr<LXAssetsViewControllerDelegate> d) { delegate_ = std::move(d); }
    void setPicker(std::weak_ptr<LXAssetsPickerController> p) { picker_ = std::move(p); }
    void configureWithAlbumName(const std::string& name);
    const std::shared_ptr<platform::uikit::CollectionView>& collectionView() const {
        return collection_;
    }
    const std::shared_ptr<platform::uikit::Button>& sendButton() const { return send_; }
    const std::shared_ptr<platform::uikit::Button>& previewButton() const { return preview_; }
    const std::shared_ptr<LXAssetsManager>& assetsManager() const { return manager_; }
    // The queue is a member of the controller, so the reference must not outlive the controller.
    platform::dispatch::OperationQueue& thumbnailQueue() { return queue_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willRotateToInterfaceOrientation(platform::uikit::InterfaceOrientation o,
                                          double duration) override;

    int collectionViewNumberOfItemsInSection(platform::uikit::CollectionView&, int) override;
    std::shared_ptr<platform::uikit::CollectionViewCell> collectionViewCellForItemAtIndexPath(
        platform::uikit::CollectionView& cv, const platform::uikit::IndexPath& ip) override;
    bool collectionViewShouldSelectItemAtIndexPath(platform::uikit::CollectionView&,
                                                   const platform::uikit::IndexPath& ip) override;

    // An index taken before the album is read again may afterwards stand for another photo or lie
    // past the end.
    void assetCellSelectedIndex(AssetCell& cell, int64_t index) override;
    void finishAssetsPrviewController(CVXLXAssetsPrviewController&) override;

    // These three actions take and return nothing, the shape of the member pointer LXButtonCalling
    // expects.
    void buttonScannerTouchedAction();
    void buttonSendTouchedAction();
    void onSelectPressed();

private:
    void p_fetchAssets();
    void p_changeSendButtonState();
    // The index is unsigned while a cell reports an int64_t: a negative value passed here would
    // turn into a huge position, so check it before converting.
    void p_nextPreviewController(size_t index);
    void p_setupViews();
    void p_setupBottomViews();

    std::weak_ptr<LXAssetsViewControllerDelegate> delegate_;
    std::weak_ptr<LXAssetsPickerController> picker_;
    std::string albumName_;
    std::shared_ptr<LXAssetsManager> manager_;
    // Work on this queue runs off the main queue and must hand its image back there before
    // touching a view. Members go in reverse order of declaration, so the view pointers are
    // released before the queue, and manager_ after it.
    platform::dispatch::OperationQueue queue_{3, "photos.thumbnails"};
    std::shared_ptr<platform::uikit::CollectionView> collection_;
    // The title carries the number selected, so each change of the selection has to refresh it: a
    // mark tap, the return from the preview, and a re-read that drops photos.
    std::shared_ptr<platform::uikit::Button> send_;
    std::shared_ptr<platform::uikit::Button> preview_;
    std::shared_ptr<platform::uikit::ActivityIndicatorView> indicator_;
    uint64_t activeObserver_ = 0;
};
