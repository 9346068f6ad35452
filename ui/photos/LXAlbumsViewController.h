// The picker's first screen: the albums holding an asset that passes the
// filter (poster and name, empty ones dimmed when listed), or one
// placeholder row; an album opens its grid. Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/ViewController.h"
#include "ui/photos/LXAssetsModel.h"
#include "ui/photos/LXAssetsPickerController.h"
#include "ui/photos/LXAssetsViewController.h"

// Adds nothing to the table view; it gives the list's table a class name of its own, for which the
// picker's data source can name a subclass.
class AlbumsTableView : public platform::uikit::TableView {
public:
    using TableView::TableView;
};

// One album row: poster, name, arrow and a separator line under it.
class AlbumCell : public platform::uikit::TableViewCell {
public:
    explicit AlbumCell(std::string reuseIdentifier = {});
    // Changes the label's opacity only, and keeps that state until it is called again.
    void dimm(bool dim);
    // Fills all the parts that differ between rows; isLast hides the separator line.
    void configureForAlbumRepresentation(const AlbumRepresentation& album, bool isLast);
    // These references are valid for the cell's whole life, since the constructor creates the
    // views behind them.
    platform::uikit::ImageView& headImageView() const { return *head_; }
    platform::uikit::ImageView& lineView() const { return *line_; }
    platform::uikit::Label& contextLabel() const { return *label_; }

private:
    // Called once, from the constructor; a second call would add a second set of subviews.
    void p_initView();
    std::shared_ptr<platform::uikit::ImageView> head_;
    std::shared_ptr<platform::uikit::ImageView> arrow_;
    std::shared_ptr<platform::uikit::ImageView> line_;
    std::shared_ptr<platform::uikit::Label> label_;
};

// The placeholder row, with one line of centred text. Its label is placed anew at each layout
// pass, so it follows the cell's width.
class NoAlbumsCell : public platform::uikit::TableViewCell {
public:
    explicit NoAlbumsCell(std::string reuseIdentifier = {});
    // Space kept free on each side of the label, so it is 40 narrower than the cell.
    static constexpr double margin() { return 20; }
    platform::uikit::Label& label();
    void layoutSubviews() override;

private:
    // Null until label() is first called, which a layout pass also does; go through label() rather
    // than this field.
    std::shared_ptr<platform::uikit::Label> label_;
};

// Data source and delegate of its own table, and delegate of each grid it opens. It has to be
// owned by a shared pointer, because it hands out weak pointers to itself.
class LXAlbumsViewController : public platform::uikit::ViewController,
                               public platform::uikit::TableViewDataSource,
                               public platform::uikit::TableViewDelegate,
                               public LXAssetsViewControllerDelegate {
public:
    void setDelegate(std::weak_ptr<LXAlbumsViewControllerDelegate> d) { delegate_ = std::move(d); }
    void setPicker(std::weak_ptr<LXAssetsPickerController> p) { picker_ = std::move(p); }
    // Null until the view has loaded, as is the loader.
    const std::shared_ptr<platform::uikit::TableView>& tableView() const { return table_; }
    const std::shared_ptr<LXAlbumsLoader>& albumsLoader() const { return loader_; }
    // The library every album list of the process reads.
    static std::shared_ptr<platform::device::PhotoLibrary> sharedLibrary();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void onCancelPressed();

    int tableViewNumberOfRowsInSection(platform::uikit::TableView&, int) override;
    std::shared_ptr<platform::uikit::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::uikit::TableView&, const platform::uikit::IndexPath& ip) override;
    double tableViewHeightForRowAtIndexPath(platform::uikit::TableView&,
                                            const platform::uikit::IndexPath&) override {
        // AlbumCell's frames are laid out for this height, so change both together.
        return 90;
    }
    void tableViewDidSelectRowAtIndexPath(platform::uikit::TableView& table,
                                          const platform::uikit::IndexPath& ip) override;

    void assetsViewControllerDidFinishPickingAssets(LXAssetsViewController&,
                                                    const LXAssets& assets) override;
    void assetsViewControllerFailedWithError(LXAssetsViewController&,
                                             const LXError& error) override;

private:
    // Needs the loader and the table, so it can run only after viewDidLoad.
    void p_fetchAlbums();
    std::weak_ptr<LXAlbumsViewControllerDelegate> delegate_;
    std::weak_ptr<LXAssetsPickerController> picker_;
    std::shared_ptr<platform::uikit::TableView> table_;
    std::shared_ptr<LXAlbumsLoader> loader_;
    std::shared_ptr<platform::uikit::ActivityIndicatorView> indicator_;
    // Whether the current fetch has answered, with albums or with an error.
    bool fetchedFirstTime_ = false;
};
