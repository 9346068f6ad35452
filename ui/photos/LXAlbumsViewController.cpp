/*
 * Shows the photo picker's list of albums and hands whatever happens in the album grids up to the
 * picker. The loader is made when the view loads, with its filter and order taken from the picker,
 * so the picker has to be set before then. Each appearance starts a new fetch, and each successful
 * answer reloads the table, which reads its rows back from the loader. Tapping an album pushes a
 * grid that reports to this screen as its delegate. The table and rows are built through a class
 * registry, which lets the picker put subclasses in their place.
 */
#include "ui/photos/LXAlbumsViewController.h"

#include "platform/graphics/Font.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using namespace platform::uikit;
using platform::graphics::Font;
using platform::graphics::Image;
using platform::graphics::TextAlignment;

namespace {

// Registers the list's own classes for the picker's class lookup.
const bool kRegisteredOfLXAlbumsViewController = [] {
    // A table takes no reuse identifier, so this factory drops the argument that the two cell
    // factories pass on.
    LXRegisterViewClass("AlbumsTableView",
                        [](const std::string&) { return std::make_shared<AlbumsTableView>(); });
    LXRegisterViewClass("AlbumCell",
                        [](const std::string& id) { return std::make_shared<AlbumCell>(id); });
    LXRegisterViewClass("NoAlbumsCell",
                        [](const std::string& id) { return std::make_shared<NoAlbumsCell>(id); });
    return true;
}();

// Builds the view class the picker names for className. An unregistered name, or one whose view is
// not a T, leaves the cast null and a plain T is made instead, so the result is never null.
template <class T>
std::shared_ptr<T> make(LXAssetsPickerController* picker, const std::string& className) {
    const std::string name = picker ? picker->subclassForClass(className) : className;
    if (auto made = std::dynamic_pointer_cast<T>(LXMakeViewOfClass(name, {}))) {
        return made;
    }
    return std::make_shared<T>();
}

}  // namespace

// ---- rows

AlbumCell::AlbumCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    (void)kRegisteredOfLXAlbumsViewController;
    // The row draws its own arrow as an image, so the system accessory stays off.
    setAccessoryType(TableViewCellAccessoryType::None);
    p_initView();
}

// The frames assume a row height of 90: the poster ends at 80, and the label (25 + 20) and the
// arrow (39 + 6) are both centred on 45. On a screen 320 wide the label spans 100 to 300, exactly
// where the arrow starts.
void AlbumCell::p_initView() {
    const double s = Screen::mainScreen().bounds().width();
    head_ = ImageView::create({10, 10, 70, 70});
    head_->setBackgroundColor(Color::clearColor());
    addSubview(head_);
    arrow_ = ImageView::create({s - 20, 39, 7, 12});
    arrow_->setImage(Image::named("arrow9"));
    arrow_->setBackgroundColor(Color::clearColor());
    addSubview(arrow_);
    // Sits at 89 with height 1, so it fills the last point of the 90 point row.
    line_ = ImageView::create({10, 89, 310, 1});
    line_->setBackgroundColor(Color::white(0.8));
    addSubview(line_);
    label_ = Label::create({100, 25, s - 120, 40});
    label_->setText("系统相册");
    label_->setFont(Font::systemFontOfSize(18));
    label_->setTextAlignment(TextAlignment::Left);
    label_->setTextColor(Color::blackColor());
    addSubview(label_);
}

// Only the name fades; the poster and the arrow keep their full strength. Passing false restores
// the name.
void AlbumCell::dimm(bool dim) {
    label_->setAlpha(dim ? 0.3 : 1.0);
}

// The last row hides its separator because no row follows it.
void AlbumCell::configureForAlbumRepresentation(const AlbumRepresentation& album, bool isLast) {
    head_->setImage(album.image());
    label_->setText(album.name());
    line_->setHidden(isLast);
}

NoAlbumsCell::NoAlbumsCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// Creates the label on first use, so the text can be set before the cell has ever been laid out.
Label& NoAlbumsCell::label() {
    if (!label_) {
        label_ = Label::create({0, 0, 100, 21});
        label_->setTextAlignment(TextAlignment::Center);
        label_->setFont(Font::systemFontOfSize(13));
        addSubview(label_);
    }
    return *label_;
}

void NoAlbumsCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    Label& l = label();
    Rect b = bounds();
    // The frame is set before the centre because it puts the origin back at zero. In a cell 320
    // wide the label becomes 280 wide, and centring then moves its left edge to 20.
    l.setFrame({0, 0, b.width() - 2 * margin(), l.frame().height()});
    l.setCenter({b.midX(), b.midY()});
}

// ---- the list

// The picker's first screen is made here, where the list is known.
void LXAssetsPickerController::p_configureAlbumsViewController() {
    albums_ = std::make_shared<LXAlbumsViewController>();
    auto self = std::static_pointer_cast<LXAssetsPickerController>(shared_from_this());
    // Both links back to the picker are weak: the picker owns this controller through albums_, and
    // a strong link back would keep the two alive forever.
    albums_->setDelegate(std::weak_ptr<LXAlbumsViewControllerDelegate>(self));
    albums_->setPicker(self);
    setViewControllers({albums_});
}

std::shared_ptr<platform::device::PhotoLibrary> LXAlbumsViewController::sharedLibrary() {
    // One for the process, made again only when the application's home moves
    // (a test's home of its own).
    static std::filesystem::path folder;
    static std::shared_ptr<platform::device::PhotoLibrary> library;
    auto now = platform::device::PhotoLibrary::defaultFolder();
    // A loader made earlier keeps its own shared pointer to the library it was given, so replacing
    // this one does not pull it away.
    if (!library || now != folder) {
        folder = now;
        library = std::make_shared<platform::device::PhotoLibrary>(now);
    }
    return library;
}

void LXAlbumsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto picker = picker_.lock();
    loader_ = std::make_shared<LXAlbumsLoader>(
        sharedLibrary(), picker ? picker->filter() : LXFilter::filterWithType(0));
    // These settings are read once, when the view loads; later changes in the picker's answers do
    // not reach this loader.
    if (picker) {
        loader_->setShouldReverseOrder(picker->shouldReverseAlbumsOrder());
        loader_->setShouldReturnEmptyAlbums(picker->shouldShowEmptyAlbums());
        setTitle(picker->albumsViewControllerTitle());
    }
    // The button belongs to this controller's navigation item, so a strong capture in its handler
    // would form a cycle. If the controller is gone, the lock gives null and the press does
    // nothing.
    std::weak_ptr<Responder> weak = weak_from_this();
    auto cancel = BarButtonItem::withTitle(picker ? picker->cancelButtonTitle() : "取消",
                                           BarButtonItemStyle::Plain, {}, {});
    cancel->setHandler([weak](BarButtonItem&) {
        if (auto self = std::static_pointer_cast<LXAlbumsViewController>(weak.lock())) {
            self->onCancelPressed();
        }
    });
    navigationItem().setRightBarButtonItem(cancel);

    View& root = *view();
    table_ = make<AlbumsTableView>(picker.get(), "AlbumsTableView");
    table_->setFrame(root.bounds());
    table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table_->setBackgroundColor(Color::clearColor());
    table_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The list starts under the status and navigation bars, as the system
    // insets a screen's scroll view below a translucent bar.
    table_->setContentInset({64, 0, 0, 0});
    table_->setContentOffset({0, -64});
    auto backdrop = View::create(table_->bounds());
    backdrop->setBackgroundColor(Color::clearColor());
    // Starts 64 above the table's top and is 64 taller, so the picture also covers the strip
    // behind the bars.
    auto picture =
        ImageView::create({0, -64, table_->bounds().width(), table_->bounds().height() + 64});
    picture->setImage(Image::named("background"));
    backdrop->addSubview(picture);
    table_->setBackgroundView(backdrop);
    auto self = std::static_pointer_cast<LXAlbumsViewController>(shared_from_this());
    table_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
    table_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
    root.addSubview(table_);
    Application::sharedApplication().setStatusBarStyle(1);
}

// Fetches on each appearance, so the list is also renewed when the user comes back from a grid.
void LXAlbumsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    p_fetchAlbums();
}

void LXAlbumsViewController::p_fetchAlbums() {
    // Cleared for each fetch, not just the first, so the placeholder row stays without its message
    // until this fetch has answered.
    fetchedFirstTime_ = false;
    if (indicator_) {
        indicator_->startAnimating();
    }
    std::weak_ptr<Responder> weak = weak_from_this();
    loader_->fetchAlbumNames(
        [weak](const LXAlbumsLoader::Albums&, const std::optional<LXError>& error) {
            auto self = std::static_pointer_cast<LXAlbumsViewController>(weak.lock());
            if (!self) {
                return;
            }
            self->fetchedFirstTime_ = true;
            if (self->indicator_) {
                self->indicator_->stopAnimating();
            }
            // An error goes to the delegate and ends here; the table is not reloaded for it.
            if (error) {
                if (auto d = self->delegate_.lock()) {
                    d->albumsViewControllerFailedWithError(*self, *error);
                }
                return;
            }
            // The albums in the answer are ignored, because the rows are read from the loader.
            // With three matching albums this runs three times and the list grows by one row each
            // time.
            self->table_->reloadData();
        });
    // Starting the fetch emptied the loader's list, so the table has to drop the rows it still
    // shows for the old one.
    table_->reloadData();
}

void LXAlbumsViewController::onCancelPressed() {
    if (auto d = delegate_.lock()) {
        d->albumsViewControllerDidCancel(*this);
    }
}

// An empty list still counts one row, which holds the placeholder.
int LXAlbumsViewController::tableViewNumberOfRowsInSection(TableView&, int) {
    const size_t n = loader_ ? loader_->fetchedAlbumRepresentations().size() : 0;
    return n == 0 ? 1 : static_cast<int>(n);
}

std::shared_ptr<TableViewCell> LXAlbumsViewController::tableViewCellForRowAtIndexPath(
    TableView&, const IndexPath& ip) {
    auto picker = picker_.lock();
    // A copy in display order. The row count and the selection read the same list, so a row number
    // means the same album in all three.
    auto albums = loader_->fetchedAlbumRepresentations();
    if (albums.empty()) {
        auto cell = make<NoAlbumsCell>(picker.get(), "NoAlbumsCell");
        cell->label().setText(fetchedFirstTime_ && picker ? picker->noAlbumsForSelectedFilter()
                                                          : "");
        return cell;
    }
    auto cell = make<AlbumCell>(picker.get(), "AlbumCell");
    const auto& album = albums.at(static_cast<size_t>(ip.row));
    // With four albums, row 3 gives 3 + 1 == 4 and is the last.
    cell->configureForAlbumRepresentation(*album, ip.row + 1 == static_cast<int>(albums.size()));
    // An album counts as empty when none of its assets passes the filter, even if it holds others.
    if (picker && picker->shouldDimmEmptyAlbums()) {
        cell->dimm(album->isEmpty());
    }
    return cell;
}

void LXAlbumsViewController::tableViewDidSelectRowAtIndexPath(TableView& table,
                                                              const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    auto albums = loader_->fetchedAlbumRepresentations();
    // Catches a tap on the placeholder: its row 0 is not below a size of 0, so no grid opens.
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= albums.size()) {
        return;
    }
    auto grid = std::make_shared<LXAssetsViewController>();
    auto self = std::static_pointer_cast<LXAlbumsViewController>(shared_from_this());
    grid->setDelegate(std::weak_ptr<LXAssetsViewControllerDelegate>(self));
    grid->setPicker(picker_);
    // The grid finds its album by name, so two albums of the same name open the same assets.
    grid->configureWithAlbumName(albums[static_cast<size_t>(ip.row)]->name());
    if (auto* nav = navigationController()) {
        nav->pushViewController(grid, true);
    }
}

// The grid's result is passed on unchanged, with this controller as the sender. If the delegate is
// gone, the result is dropped.
void LXAlbumsViewController::assetsViewControllerDidFinishPickingAssets(LXAssetsViewController&,
                                                                        const LXAssets& assets) {
    if (auto d = delegate_.lock()) {
        d->albumsViewControllerDidFinishPickingAssets(*this, assets);
    }
}

void LXAlbumsViewController::assetsViewControllerFailedWithError(LXAssetsViewController&,
                                                                 const LXError& error) {
    if (auto d = delegate_.lock()) {
        d->albumsViewControllerFailedWithError(*this, error);
    }
}
