/*
 * Builds the screens of a photo and camera picker and carries their outcome to a delegate.
 * setSourceType puts the album list or the camera at the root of the navigation stack, and a tap
 * on an album pushes its grid of photos. Screens hold the controller weakly and report to it
 * through pickAsset, takePicture and cancel. The model's answers come back through Forward, which
 * looks up the controller's delegate at that moment. Setup needs a controller already owned by a
 * shared_ptr, which is why create builds it first and attaches the model second.
 */
#include "platform/uikit/ImagePickerController.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/device/Camera.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"

namespace platform::uikit {

namespace {

using PickerRef = std::weak_ptr<ImagePickerController>;

// Every screen of the picker can be left with 取消 in its bar.
void addCancel(ViewController& screen, const PickerRef& picker) {
    auto cancel = BarButtonItem::withTitle("取消", BarButtonItemStyle::Plain, {}, {});
    // The handler holds the picker weakly: the picker owns its screens, and they own this button,
    // so a strong pointer would form a cycle and keep them all alive.
    cancel->setHandler([picker](BarButtonItem&) {
        if (auto p = picker.lock()) {
            p->cancel();
        }
    });
    screen.navigationItem().setRightBarButtonItem(cancel);
}

// The lists start under the status and navigation bars, which lie over them.
constexpr double kBarsHeight = 64;

// ---- one album's photos: four to a row, a tap picks one

class PhotoGridLayout : public CollectionViewLayout {
public:
    static constexpr int kColumns = 4;
    // Used both between photos and as the margin around the grid.
    static constexpr double kGap = 4;

    // Four columns need five gaps: at width 320 the side is (320 - 20) / 4 = 75. Rounding down
    // keeps the photos on whole points and leaves any remainder at the right. The width 320 stands
    // in while the layout has no collection view.
    double side() const {
        const double width = collectionView() ? collectionView()->bounds().width() : 320;
        return std::floor((width - kGap * (kColumns + 1)) / kColumns);
    }
    // With a side of 75, item 5 is in column 1 of row 1, so both x and y are 4 + 79 = 83.
    Rect frameOf(int item) const {
        const double s = side();
        return {kGap + (item % kColumns) * (s + kGap), kGap + (item / kColumns) * (s + kGap), s, s};
    }
    int count() const { return collectionView() ? collectionView()->numberOfItemsInSection(0) : 0; }
    Size collectionViewContentSize() const override {
        // Rounds up so that a partly filled row counts: 5 photos make 2 rows, and with a side of
        // 75 the height is 4 + 2 * 79 = 162. With no photos only the top gap remains.
        const int rows = (count() + kColumns - 1) / kColumns;
        const double width = collectionView() ? collectionView()->bounds().width() : 320;
        return {width, kGap + rows * (side() + kGap)};
    }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const Rect& rect) const override {
        std::vector<CollectionViewLayoutAttributes> out;
        // Goes through all the photos on each call. Comparing heights is enough, because the rows
        // fit the width; a photo that just touches the rectangle's edge is included.
        for (int i = 0, n = count(); i < n; ++i) {
            Rect f = frameOf(i);
            if (f.maxY() >= rect.minY() && f.minY() <= rect.maxY()) {
                out.push_back({IndexPath::forItem(i, 0), f});
            }
        }
        return out;
    }
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const IndexPath& ip) const override {
        // The grid has a single section, so another section or an item out of range has no
        // attributes. The range is checked before frameOf, which checks nothing itself.
        if (ip.section != 0 || ip.item() < 0 || ip.item() >= count()) {
            return std::nullopt;
        }
        return CollectionViewLayoutAttributes{ip, frameOf(ip.item())};
    }
};

class PhotoCell : public CollectionViewCell {
public:
    explicit PhotoCell(std::string reuseIdentifier)
        : CollectionViewCell(std::move(reuseIdentifier)) {
        picture_ = ImageView::create();
        picture_->setContentMode(ContentMode::ScaleAspectFill);
        // An aspect fill picture can be larger than its view, and without clipping it would spill
        // over the neighbouring photos.
        picture_->setClipsToBounds(true);
        picture_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        contentView().addSubview(picture_);
    }
    void show(const std::shared_ptr<graphics::Image>& picture) {
        // The picture view was created without a frame, so it is fitted to the cell here, before
        // the image goes in.
        picture_->setFrame(contentView().bounds());
        picture_->setImage(picture);
    }
    void prepareForReuse() override {
        CollectionViewCell::prepareForReuse();
        // Drops the old photo so that a reused cell can't show it in another place.
        picture_->setImage(nullptr);
    }

private:
    std::shared_ptr<ImageView> picture_;
};

// Shows one album's photos and passes the tapped one to the picker. The photos are read once, in
// the constructor, and both the item count and the item lookups use that same list, so indexes
// stay valid while the screen lives.
class AlbumPhotosScreen : public ViewController,
                          public CollectionViewDataSource,
                          public CollectionViewDelegate {
public:
    AlbumPhotosScreen(PickerRef picker, device::AssetsGroupPtr album)
        : picker_(std::move(picker)), album_(std::move(album)) {
        // The filter has to be set before the assets are read, or the list could hold films as
        // well.
        album_->setAssetsFilter(device::AssetsFilter::AllPhotos);
        assets_ = album_->assets();
    }
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        setTitle(album_->name());
        addCancel(*this, picker_);
        View& root = *view();
        root.setBackgroundColor(Color::whiteColor());
        // Below the bars: a background the grid is given covers what shows.
        const Rect b = root.bounds();
        grid_ = std::make_shared<CollectionView>(
            Rect{0, kBarsHeight, b.width(), b.height() - kBarsHeight},
            std::make_shared<PhotoGridLayout>());
        grid_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        grid_->setBackgroundColor(Color::whiteColor());
        // Dequeuing "photo" then yields a PhotoCell, which the unchecked cast in the cell callback
        // relies on.
        grid_->registerClassForCellWithReuseIdentifier<PhotoCell>("photo");
        // The grid takes its data source and delegate as weak pointers, so the screen owning the
        // grid makes no cycle. shared_from_this requires the screen to be held by a shared_ptr
        // already.
        auto self = std::static_pointer_cast<AlbumPhotosScreen>(shared_from_this());
        grid_->setDataSource(std::weak_ptr<CollectionViewDataSource>(self));
        grid_->setDelegate(std::weak_ptr<CollectionViewDelegate>(self));
        root.addSubview(grid_);
    }
    int collectionViewNumberOfItemsInSection(CollectionView&, int) override {
        return int(assets_.size());
    }
    std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(
        CollectionView& grid, const IndexPath& ip) override {
        auto cell = std::static_pointer_cast<PhotoCell>(
            grid.dequeueReusableCellWithReuseIdentifier("photo", ip));
        // An index outside the list throws here instead of reading past its end.
        cell->show(assets_.at(size_t(ip.item()))->thumbnail());
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
        auto picker = picker_.lock();
        // The picker may be gone by the time of the tap. The sign is tested before the cast, since
        // a negative item would turn into a huge size_t.
        if (picker && ip.item() >= 0 && size_t(ip.item()) < assets_.size()) {
            picker->pickAsset(*assets_[size_t(ip.item())]);
        }
    }

private:
    PickerRef picker_;
    device::AssetsGroupPtr album_;
    std::vector<device::AssetPtr> assets_;
    std::shared_ptr<CollectionView> grid_;
};

// ---- the albums of Library/Photos/: poster, name and count; a tap opens one

class AlbumCell : public TableViewCell {
public:
    // Room for the 70 point poster with 10 points above and below.
    static constexpr double kHeight = 90;
    explicit AlbumCell(std::string reuseIdentifier)
        : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
        poster_ = ImageView::create({10, 10, 70, 70});
        poster_->setContentMode(ContentMode::ScaleAspectFill);
        poster_->setClipsToBounds(true);
        addSubview(poster_);
        name_ = Label::create({100, 25, 200, 40});
        name_->setFont(graphics::Font::systemFontOfSize(18));
        name_->setTextColor(Color::blackColor());
        name_->setAutoresizingMask(FlexibleWidth);
        addSubview(name_);
    }
    void show(const device::AssetsGroup& album) {
        // The name begins at 100 and stops 20 short of the right edge: a 320 wide cell gives it
        // 200 points. The lower limit of 0 keeps a cell narrower than 120 from getting a negative
        // width.
        name_->setFrame({100, 25, std::max(0.0, bounds().width() - 120), 40});
        poster_->setImage(album.posterImage());
        name_->setText(album.name() + " (" + std::to_string(album.numberOfAssets()) + ")");
    }

private:
    std::shared_ptr<ImageView> poster_;
    std::shared_ptr<Label> name_;
};

// The first screen of the photo source. viewDidLoad builds the table and the message label once;
// viewWillAppear reads the albums afresh each time the screen is about to show, and the table
// callbacks index into that list.
class AlbumsScreen : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit AlbumsScreen(PickerRef picker) : picker_(std::move(picker)) {}
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        setTitle("照片");
        addCancel(*this, picker_);
        View& root = *view();
        root.setBackgroundColor(Color::whiteColor());
        table_ = std::make_shared<TableView>(root.bounds());
        table_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
        // The table lies under the bars, so the inset moves its content down by 64, and the offset
        // of -64 makes it start with the first row just below them.
        table_->setContentInset({kBarsHeight, 0, 0, 0});
        table_->setContentOffset({0, -kBarsHeight});
        auto self = std::static_pointer_cast<AlbumsScreen>(shared_from_this());
        table_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
        table_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
        root.addSubview(table_);
        // One label serves both messages, no access and no photos; viewWillAppear picks the text.
        empty_ = Label::create({20, 200, root.bounds().width() - 40, 60});
        empty_->setTextAlignment(graphics::TextAlignment::Center);
        empty_->setNumberOfLines(0);
        empty_->setTextColor(Color::white(0.4));
        empty_->setAutoresizingMask(FlexibleWidth);
        root.addSubview(empty_);
    }
    // The albums as they are now: a person may have filled the folders since.
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        std::optional<device::PhotoLibraryError> error;
        albums_.clear();
        for (auto& album : device::PhotoLibrary().groups(&error)) {
            // The filter comes before the count, so that numberOfAssets counts photos alone, both
            // here and in the cell's text.
            album->setAssetsFilter(device::AssetsFilter::AllPhotos);
            if (album->numberOfAssets() > 0) {  // an album of films alone has nothing to pick
                albums_.push_back(std::move(album));
            }
        }
        // An error wins over an empty list, so a refusal isn't reported as having no photos. The
        // label is hidden only when there is no error and at least one album.
        empty_->setText(error ? "此应用没有权限访问您的照片" : albums_.empty() ? "没有照片" : "");
        empty_->setHidden(!error && !albums_.empty());
        // Comes after albums_ is refilled, because the row count and the cells are taken from it.
        table_->reloadData();
    }
    int tableViewNumberOfRowsInSection(TableView&, int) override { return int(albums_.size()); }
    double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) override {
        return AlbumCell::kHeight;
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  const IndexPath& ip) override {
        auto cell =
            std::dynamic_pointer_cast<AlbumCell>(table.dequeueReusableCellWithIdentifier("album"));
        // Null means there was no cell to reuse. The new one gets the table's width at once, as
        // show sizes the name from the cell's bounds.
        if (!cell) {
            cell = std::make_shared<AlbumCell>("album");
            cell->setFrame({0, 0, table.bounds().width(), AlbumCell::kHeight});
        }
        cell->show(*albums_.at(size_t(ip.row)));
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        // Clears the selection at once, so the row isn't still marked when the person comes back
        // from the album.
        table.deselectRowAtIndexPath(ip, false);
        // Pushing needs a navigation controller; without one, or with a row outside the list, the
        // tap does nothing more.
        if (ip.row < 0 || size_t(ip.row) >= albums_.size() || !navigationController()) {
            return;
        }
        navigationController()->pushViewController(
            std::make_shared<AlbumPhotosScreen>(picker_, albums_[size_t(ip.row)]), true);
    }

private:
    PickerRef picker_;
    std::vector<device::AssetsGroupPtr> albums_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<Label> empty_;
};

// ---- the camera: what the lens sees, a shutter and 取消

class CameraScreen : public ViewController {
public:
    // Height of the strip kept free at the bottom; the shutter's centre sits halfway up it, 48
    // points from the edge.
    static constexpr double kShutterBar = 96;
    explicit CameraScreen(PickerRef picker) : picker_(std::move(picker)) {}
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        setTitle("相机");
        addCancel(*this, picker_);
        View& root = *view();
        const Rect b = root.bounds();
        root.setBackgroundColor(Color::blackColor());
        // One body holds the rest: a dressing of the screen's own subviews
        // (a clear look) leaves the black behind the picture and shutter.
        auto body = View::create(b);
        body->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        root.addSubview(body);
        auto dark = View::create(b);
        dark->setBackgroundColor(Color::blackColor());
        dark->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        body->addSubview(dark);
        lens_ = ImageView::create({0, 0, b.width(), b.height()});
        lens_->setContentMode(ContentMode::ScaleAspectFit);
        lens_->setBackgroundColor(Color::blackColor());
        lens_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        body->addSubview(lens_);
        shutter_ = Button::buttonWithType(ButtonType::Custom);
        // On a 320 by 568 screen this is x 127, y 487. The size of 66 together with the corner
        // radius of 33 makes the button round.
        shutter_->setFrame({b.width() / 2 - 33, b.height() - kShutterBar / 2 - 33, 66, 66});
        // Flexible side margins keep the shutter centred when the width changes, and the flexible
        // top margin keeps it at the same distance from the bottom.
        shutter_->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin);
        shutter_->setBackgroundColor(Color::whiteColor());
        shutter_->layer().setCornerRadius(33);
        shutter_->layer().setBorderWidth(4);
        shutter_->layer().setBorderColor(Color::white(0.6));
        shutter_->setTitle("拍照", ControlStateNormal);
        shutter_->setTitleColor(Color::blackColor(), ControlStateNormal);
        // A local copy lets the handler capture the weak pointer itself rather than this screen,
        // whose button holds the handler.
        PickerRef picker = picker_;
        shutter_->addHandler(
            [picker](Control&, uint32_t) {
                if (auto p = picker.lock()) {
                    p->takePicture();
                }
            },
            ControlEventTouchUpInside);
        body->addSubview(shutter_);
    }
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        // The picture fits between the bars, above the shutter.
        const Rect b = view()->bounds();
        // Replaces the full-size frame from viewDidLoad, now that the view's size for this
        // appearance can be read: a height of 568 leaves 568 - 64 - 96 = 408 for the picture.
        lens_->setFrame({0, kBarsHeight, b.width(), b.height() - kBarsHeight - kShutterBar});
        lens_->setImage(device::Camera::viewfinderImage());
    }

private:
    PickerRef picker_;
    std::shared_ptr<ImageView> lens_;
    std::shared_ptr<Button> shutter_;
};

}  // namespace

// The default for delegates that don't override it: cancelling closes the picker. An override has
// to dismiss it itself.
void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
}

// Hands the model's answers to the controller's delegate.
struct ImagePickerController::Forward : device::ImagePickerDelegate {
    // Weak because the controller owns this object through forward_, and a strong pointer back
    // would keep both alive. It is set from an ImagePickerController, which makes the static casts
    // below valid.
    std::weak_ptr<ViewController> owner;
    void imagePickerDidFinishPickingMediaWithInfo(device::ImagePicker&,
                                                  const device::ImagePickerInfo& info) override {
        // The locked pointers keep the controller and its delegate alive during the call, even if
        // the delegate lets go of the picker. Without a delegate the answer is dropped. Nothing
        // here closes the picker after a pick; that is left to the delegate.
        auto self = std::static_pointer_cast<ImagePickerController>(owner.lock());
        auto d = self ? self->pickerDelegate_.lock() : nullptr;
        if (d) {
            d->imagePickerControllerDidFinishPickingMediaWithInfo(*self, info);
        }
    }
    void imagePickerDidCancel(device::ImagePicker&) override {
        auto self = std::static_pointer_cast<ImagePickerController>(owner.lock());
        auto d = self ? self->pickerDelegate_.lock() : nullptr;
        if (d) {
            d->imagePickerControllerDidCancel(*self);
        } else if (self) {
            self->dismissViewControllerAnimated(true);
        }
    }
};

// Two steps, because attachModel uses shared_from_this, which fails until a shared_ptr owns the
// controller and so can't run in the constructor.
std::shared_ptr<ImagePickerController> ImagePickerController::create() {
    auto picker = std::make_shared<ImagePickerController>();
    picker->attachModel();
    return picker;
}

void ImagePickerController::attachModel() {
    forward_ = std::make_shared<Forward>();
    forward_->owner = std::static_pointer_cast<ViewController>(shared_from_this());
    picker_.setDelegate(forward_);
    // The photo library is the starting source, so a new picker already has a root screen; callers
    // may switch it afterwards.
    setSourceType(device::ImagePickerSourceType::PhotoLibrary);
}

// Sets the model's source and then replaces the whole navigation stack, so an album that was open
// is dropped. Any source other than the camera gets the album list. The new screens store self as
// a weak pointer, so the controller owning them makes no cycle.
void ImagePickerController::setSourceType(device::ImagePickerSourceType s) {
    picker_.setSourceType(s);
    auto self = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    if (s == device::ImagePickerSourceType::Camera) {
        setViewControllers({std::make_shared<CameraScreen>(self)});
    } else {
        setViewControllers({std::make_shared<AlbumsScreen>(self)});
    }
}

}  // namespace platform::uikit
