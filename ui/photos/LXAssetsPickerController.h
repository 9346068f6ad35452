// The album photo picker: a navigation screen whose first screen lists the
// albums; an album opens its grid, the grid a full-screen preview. A data
// source configures it (required: the selection limit and the filter; the
// rest falls back to defaults) and a delegate hears the chosen assets, the
// cancel or a library error; the delegate dismisses the picker. Main queue
// only; data source and delegate are held weakly.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/NavigationController.h"
#include "ui/photos/LXAssetsModel.h"

class LXAssetsPickerController;
class LXAlbumsViewController;

// The grid's layout: rows of `numberOfColumns` items of `itemSize`, inside
// `itemInsets`, `internItemSpacingY` between lines; the gap between columns
// takes what the width leaves.
class AssetsCollectionViewLayout : public platform::uikit::CollectionViewLayout {
public:
    using Rect = platform::graphics::Rect;
    using Size = platform::graphics::Size;
    using EdgeInsets = platform::graphics::EdgeInsets;
    using IndexPath = platform::uikit::IndexPath;
    using Attributes = platform::uikit::CollectionViewLayoutAttributes;

    EdgeInsets itemInsets() const { return insets_; }
    void setItemInsets(EdgeInsets insets);
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size size);
    double internItemSpacingY() const { return spacingY_; }
    void setInternItemSpacingY(double spacing);
    size_t numberOfColumns() const { return columns_; }
    void setNumberOfColumns(size_t columns);

    // The frame of an item by its row; with no columns there is none.
    std::optional<Rect> frameForCellAtIndexPath(const IndexPath& ip) const;

    void prepareLayout() override;
    Size collectionViewContentSize() const override;
    std::vector<Attributes> layoutAttributesForElementsInRect(const Rect& rect) const override;
    std::optional<Attributes> layoutAttributesForItemAtIndexPath(
        const IndexPath& ip) const override;

private:
    int itemCount() const;
    EdgeInsets insets_{5, 5, 5, 5};
    Size itemSize_{74, 74};
    double spacingY_ = 4;
    size_t columns_ = 4;
    std::map<std::string, std::map<IndexPath, Attributes>> info_;
};

class LXAssetsPickerControllerDataSource {
public:
    virtual ~LXAssetsPickerControllerDataSource() = default;
    // Required: a data source that gives nothing here does not answer, and
    // the picker refuses to load.
    virtual std::optional<size_t> numberOfItemsToSelectInAssetsPickerController(
        LXAssetsPickerController&) {
        return std::nullopt;
    }
    virtual std::optional<LXFilter> filterOfAssetsPickerController(LXAssetsPickerController&) {
        return std::nullopt;
    }
    // Optional: nothing (null) takes the picker's default.
    virtual std::shared_ptr<AssetsCollectionViewLayout>
    assetsPickerControllerNeedsLayoutForOrientation(LXAssetsPickerController&,
                                                    platform::uikit::InterfaceOrientation) {
        return nullptr;
    }
    virtual std::shared_ptr<platform::uikit::ActivityIndicatorView>
    assetsPickerControllerActivityIndicatorViewForPlace(LXAssetsPickerController&, int) {
        return nullptr;
    }
    virtual std::optional<std::string> assetsPickerControllerTitleForAlbumsView(
        LXAssetsPickerController&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> assetsPickerControllerTitleForCancelButtonInAlbumsView(
        LXAssetsPickerController&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> assetsPickerControllerTitleForSelectButtonInAssetsView(
        LXAssetsPickerController&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> assetsPickerControllerTextForCellWhenNoAlbumsAvailable(
        LXAssetsPickerController&) {
        return std::nullopt;
    }
    virtual std::optional<bool> assetsPickerControllerShouldReverseAlbumsOrder(
        LXAssetsPickerController&) {
        return std::nullopt;
    }
    virtual std::optional<bool> assetsPickerControllerShouldReverseAssetsOrder(
        LXAssetsPickerController&) {
        return std::nullopt;
    }
    virtual std::optional<bool> assetsPickerControllerShouldShowEmptyAlbums(
        LXAssetsPickerController&) {
        return std::nullopt;
    }
    virtual std::optional<bool> assetsPickerControllerShouldDimmCellsForEmptyAlbums(
        LXAssetsPickerController&) {
        return std::nullopt;
    }
    // The name of a registered class to make in place of `className`.
    virtual std::optional<std::string> assetsPickerControllerSubclassForClass(
        LXAssetsPickerController&, const std::string& className) {
        (void)className;
        return std::nullopt;
    }
};

class LXAssetsPickerControllerDelegate {
public:
    virtual ~LXAssetsPickerControllerDelegate() = default;
    virtual void assetsPickerControllerDidFinishPickingAssets(LXAssetsPickerController&,
                                                              const LXAssets& assets) = 0;
    virtual void assetsPickerControllerDidCancel(LXAssetsPickerController&) = 0;
    virtual void assetsPickerControllerFailedWithError(LXAssetsPickerController&,
                                                       const LXError& error) = 0;
};

class LXAlbumsViewControllerDelegate {
public:
    virtual ~LXAlbumsViewControllerDelegate() = default;
    virtual void albumsViewControllerDidFinishPickingAssets(LXAlbumsViewController&,
                                                            const LXAssets& assets) = 0;
    virtual void albumsViewControllerDidCancel(LXAlbumsViewController&) = 0;
    virtual void albumsViewControllerFailedWithError(LXAlbumsViewController&,
                                                     const LXError& error) = 0;
};

// The views the picker makes by class name, so a data source may name a
// registered subclass instead. The picker's own classes are registered.
using LXViewFactory =
    std::function<std::shared_ptr<platform::uikit::View>(const std::string& reuseIdentifier)>;
void LXRegisterViewClass(const std::string& className, LXViewFactory factory);
std::shared_ptr<platform::uikit::View> LXMakeViewOfClass(const std::string& className,
                                                         const std::string& reuseIdentifier);

class LXAssetsPickerController : public platform::uikit::NavigationController,
                                 public LXAlbumsViewControllerDelegate {
public:
    static std::shared_ptr<LXAssetsPickerController> create();

    const std::weak_ptr<LXAssetsPickerControllerDataSource>& dataSource() const {
        return dataSource_;
    }
    void setDataSource(std::weak_ptr<LXAssetsPickerControllerDataSource> d) {
        dataSource_ = std::move(d);
    }
    using NavigationController::setDelegate;
    void setDelegate(std::weak_ptr<LXAssetsPickerControllerDelegate> d) {
        pickerDelegate_ = std::move(d);
    }

    // Why the data source cannot serve (the first missing required answer),
    // or nothing. A picker whose data source cannot serve logs the reason
    // and shows no album list.
    std::optional<std::string> checkDataSource();
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    LXAlbumsViewController* albumsViewController() const { return albums_.get(); }

    // The lookups: the data source's answer, else the default.
    std::string albumsViewControllerTitle();
    std::string cancelButtonTitle();
    std::string selectButtonTitle();
    std::string noAlbumsForSelectedFilter();
    std::shared_ptr<AssetsCollectionViewLayout> assetsCollectionViewLayoutForOrientation(
        platform::uikit::InterfaceOrientation orientation);
    std::shared_ptr<platform::uikit::ActivityIndicatorView> activityIndicatorViewForPlace(
        int place);
    bool shouldShowEmptyAlbums();
    bool shouldDimmEmptyAlbums();
    bool shouldReverseAlbumsOrder();
    bool shouldReverseAssetsOrder();
    std::string subclassForClass(const std::string& className);
    // The data source's answers to the required questions (the limit 0 and
    // a photo filter when it gives none).
    size_t numberOfItemsToSelect();
    LXFilter filter();

    void albumsViewControllerDidFinishPickingAssets(LXAlbumsViewController&,
                                                    const LXAssets& assets) override;
    void albumsViewControllerDidCancel(LXAlbumsViewController&) override;
    void albumsViewControllerFailedWithError(LXAlbumsViewController&,
                                             const LXError& error) override;

private:
    void p_configureAlbumsViewController();
    std::weak_ptr<LXAssetsPickerControllerDataSource> dataSource_;
    std::weak_ptr<LXAssetsPickerControllerDelegate> pickerDelegate_;
    std::shared_ptr<LXAlbumsViewController> albums_;
};
