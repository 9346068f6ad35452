// The photo pickers as a finger meets them over a library folder: the album
// list and its placeholder, the grid's marks under the limit and its send
// button, the full-screen preview's paging, marks and send, the grid's
// layout on each device and orientation, a data source missing a required
// answer, and the one-photo camera picker. Each screen is written as a PNG
// when CORVEX_SNAPSHOT_DIR is set.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "platform/device/Camera.h"
#include "platform/foundation/Bundle.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/ImagePickerController.h"
#include "platform/uikit/ProgressOverlay.h"
#include "platform/uikit/Screen.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/photos/PhotoFixtures.h"
#include "ui/chat/CVXMoreInputView.h"
#include "ui/photos/CVXCustomImagePickerController.h"
#include "ui/photos/LXAlbumsViewController.h"
#include "ui/photos/LXAssetsViewController.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::uikit;
using platform::host::HeadlessHost;

// The screen that opens the picker: its data source and delegate.
struct Host : ViewController, LXAssetsPickerControllerDataSource, LXAssetsPickerControllerDelegate {
    // An empty optional stands for a question the data source leaves unanswered, so a test can
    // withhold the limit or the filter without another host class. The defaults answer both
    // required questions, with a limit of one photo.
    std::optional<size_t> limit = 1;
    std::optional<LXFilter> filter = LXFilter::filterWithType(0);
    // Left empty, as here, albums without a matching photo stay out of the list. Only a test that
    // sets it to true sees them.
    std::optional<bool> showEmpty;
    // One entry per delivery, so a test can check how often the picker delivered as well as what
    // it delivered.
    std::vector<LXAssets> picked;
    int cancels = 0;
    std::vector<LXError> errors;

    std::optional<size_t> numberOfItemsToSelectInAssetsPickerController(
        LXAssetsPickerController&) override {
        return limit;
    }
    std::optional<LXFilter> filterOfAssetsPickerController(LXAssetsPickerController&) override {
        return filter;
    }
    std::optional<bool> assetsPickerControllerShouldShowEmptyAlbums(
        LXAssetsPickerController&) override {
        return showEmpty;
    }
    void assetsPickerControllerDidFinishPickingAssets(LXAssetsPickerController&,
                                                      const LXAssets& assets) override {
        picked.push_back(assets);
    }
    void assetsPickerControllerDidCancel(LXAssetsPickerController&) override { ++cancels; }
    void assetsPickerControllerFailedWithError(LXAssetsPickerController&,
                                               const LXError& e) override {
        errors.push_back(e);
    }
};

// Reduces assets to file names without extension, keeping their order, so a comparison against
// {"c", "a"} checks the sequence as well as the members.
std::vector<std::string> assetNames(const LXAssets& assets) {
    std::vector<std::string> out;
    for (const auto& a : assets) {
        out.push_back(a->file().stem().string());
    }
    return out;
}

struct PhotoPicker : ::testing::Test {
    // Member order matters here: the clock and the home folder are made before the window, the
    // host and the picker, and outlive them, since members are destroyed in reverse. The harness
    // needs the window to exist already.
    testsupport::ScopedVirtualClock clock;
    testsupport::ScopedTempHome home;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<LXAssetsPickerController> picker = LXAssetsPickerController::create();

    // Gives the host a visible window first, because a picker is presented from a controller that
    // is already on screen.
    PhotoPicker() {
        window->makeKeyAndVisible();
        window->setRootViewController(host);
        harness.advance(1);
    }
    // The application object is shared by the whole process, so a turned interface or a status bar
    // hidden by the preview would otherwise carry over into the next test.
    ~PhotoPicker() override {
        Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
        Application::sharedApplication().setStatusBarHidden(false);
    }

    // The data source must be in place before presentation: the picker checks it when its view
    // loads and stays without screens if a required answer is missing. The album rows arrive
    // later, so callers pump for them before touching the table.
    LXAlbumsViewController& present() {
        picker->setDataSource(host);
        picker->setDelegate(std::weak_ptr<LXAssetsPickerControllerDelegate>(host));
        host->presentViewController(picker, false);
        harness.advance(1);
        return *picker->albumsViewController();
    }
    // Looks the table up through the current picker on every call, so it follows when a test puts
    // a new picker into the member.
    TableView& table() { return *picker->albumsViewController()->tableView(); }
    // Opens an album by its row and waits for its photos.
    LXAssetsViewController& open(int row, size_t expected) {
        // The row must already be in the table. Selecting it pushes the grid, but the photos are
        // fetched asynchronously, so the wait ends on the collection view's own item count. With
        // that count reached, cells can be asked for.
        EXPECT_TRUE(harness.selectRow(table(), {0, row}));
        harness.advance(1);
        auto* grid = dynamic_cast<LXAssetsViewController*>(picker->topViewController());
        EXPECT_TRUE(grid);
        EXPECT_TRUE(harness.pumpUntil([&] {
            return grid->collectionView()->numberOfItemsInSection(0) == static_cast<int>(expected);
        }));
        return *grid;
    }
    AssetCell& cell(LXAssetsViewController& grid, int row) {
        // A collection view only has cells for items in or near its visible part, so the row is
        // scrolled in and laid out before its cell is asked for. The reference is good only until
        // the cell is reused, which is why tests ask again instead of keeping it for long.
        grid.collectionView()->scrollToItemAtIndexPath({0, row}, CollectionViewScrollPosition::None,
                                                       false);
        window->layoutIfNeeded();
        auto c = grid.collectionView()->cellForItemAtIndexPath({0, row});
        EXPECT_TRUE(c);
        return dynamic_cast<AssetCell&>(*c);
    }
    // No alert reads as an empty string, so one comparison covers both "this message" and "no
    // alert".
    std::string alertText() {
        auto* alert = harness.shownAlert();
        return alert ? alert->alertMessage() : "";
    }
    // Does nothing when no alert is up, so a loop can call it after every tap. The time step lets
    // the alert leave before the next tap, which it would otherwise catch.
    void closeAlert() {
        if (auto* alert = harness.shownAlert()) {
            alert->pressButtonWithTitle(alert->buttonTitles().at(0));
            harness.advance(1);
        }
    }
};

TEST_F(PhotoPicker, TheAlbumListShowsPhotoAlbumsOrItsPlaceholder) {
    photofixtures::makeLibrary();
    auto& albums = present();
    // Waits for exactly two rows, not merely some: the placeholder counts as one row as well. The
    // library also holds "Clips", which has only videos and is left out because the host gives no
    // answer about empty albums.
    ASSERT_TRUE(harness.pumpUntil([&] { return table().numberOfRowsInSection(0) == 2; }));
    harness.advance(1);
    EXPECT_EQ(albums.title(), "相册");
    EXPECT_EQ(albums.navigationItem().rightBarButtonItem()->title(), "取消");
    std::vector<std::string> shown;
    std::vector<bool> lines;
    for (int row = 0; row < 2; ++row) {
        auto* c = dynamic_cast<AlbumCell*>(table().cellForRowAtIndexPath({0, row}).get());
        ASSERT_TRUE(c);
        shown.push_back(c->contextLabel().text());
        // The line separates one album from the next, so the last row has none: with two rows the
        // result is true, false.
        lines.push_back(!c->lineView().isHidden());
        EXPECT_TRUE(c->headImageView().image());
        EXPECT_EQ(c->contextLabel().alpha(), 1.0);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Beach", "Harbour"}));
    EXPECT_EQ(lines, (std::vector<bool>{true, false}));
    HeadlessHost::snapshot(*window, "photo-albums");

    // Cancelling from the album list is reported to the delegate, unlike cancelling from the grid.
    albums.navigationItem().rightBarButtonItem()->press();
    EXPECT_EQ(host->cancels, 1);
}

TEST_F(PhotoPicker, EmptyAlbumsAreDimmedWhenShownAndAPlaceholderStandsForNone) {
    // The library is this one folder with a film in it. Under the host's filter the album has no
    // photos, so it is listed only when empty albums are asked for.
    photofixtures::writeBytes(platform::device::PhotoLibrary::defaultFolder() / "Clips/c.mp4",
                              std::string("film"));
    host->showEmpty = true;
    present();
    // Row 0 can be missing or hold a different kind of cell while the albums load, so the wait is
    // for the cell's type and not for the row count, which is 1 with the placeholder too.
    ASSERT_TRUE(harness.pumpUntil([&] {
        return table().cellForRowAtIndexPath({0, 0}) != nullptr &&
               dynamic_cast<AlbumCell*>(table().cellForRowAtIndexPath({0, 0}).get());
    }));
    auto* dimmed = dynamic_cast<AlbumCell*>(table().cellForRowAtIndexPath({0, 0}).get());
    EXPECT_EQ(dimmed->contextLabel().alpha(), 0.3);

    // The same library with the answer withdrawn: the only album disappears and the placeholder
    // takes its row. A new picker is built so that nothing listed by the first one remains.
    host->showEmpty = std::nullopt;
    host->dismissViewControllerAnimated(false);
    harness.advance(1);
    picker = LXAssetsPickerController::create();
    present();
    // Looks the cell up afresh on each call, because a reload may replace it. The result is null
    // both when there is no cell and when the cell is an album's.
    auto placeholder = [&]() -> NoAlbumsCell* {
        return dynamic_cast<NoAlbumsCell*>(table().cellForRowAtIndexPath({0, 0}).get());
    };
    // The cell can be in place before its text is, so both are awaited before the text is
    // compared.
    ASSERT_TRUE(
        harness.pumpUntil([&] { return placeholder() && !placeholder()->label().text().empty(); }));
    EXPECT_EQ(table().numberOfRowsInSection(0), 1);
    EXPECT_EQ(table().rectForRowAtIndexPath({0, 0}).height(), 90);
    EXPECT_EQ(placeholder()->label().text(), "No albums for selected filter");
    HeadlessHost::snapshot(*window, "photo-albums-none");
    // The placeholder is a row like any other to the table, but selecting it must not open a grid:
    // the album list stays on top.
    EXPECT_TRUE(harness.selectRow(table(), {0, 0}));
    harness.advance(1);
    EXPECT_EQ(picker->topViewController(), picker->albumsViewController());
}

TEST_F(PhotoPicker, MarksObeyTheLimitAndTheSendButtonCounts) {
    photofixtures::makeLibrary();
    const std::string tips = platform::foundation::localizedString("STR_PHOTO_SEND_NUMBER_TIPS");
    struct Case {
        // The value the host answers for this case. Zero is a real limit that refuses every mark,
        // not a way of saying unlimited.
        size_t limit;
        // Marks tapped in turn (rows of the grid) and whether each raised the alert.
        std::vector<std::pair<int, bool>> taps;
        // Names in the order they should be delivered, which need not be the order of the taps.
        std::vector<std::string> selected;
    };
    // Rows 0, 1, 2 are c, b, a. With limit 1, c is marked, b is refused, c is unmarked and b then
    // fits, leaving b. With limit 2, a is marked before c, yet c comes first in the delivery, so
    // tap order does not decide it.
    const Case cases[] = {
        {1, {{0, false}, {1, true}, {0, false}, {1, false}}, {"b"}},
        {0, {{0, true}, {2, true}}, {}},
        {2, {{2, false}, {0, false}, {1, true}}, {"c", "a"}},
    };
    // Each case gets a new picker, so its selection starts empty and its limit is the one just
    // set.
    for (const auto& c : cases) {
        host->limit = c.limit;
        picker = LXAssetsPickerController::create();
        present();
        ASSERT_TRUE(harness.pumpUntil([&] { return table().numberOfRowsInSection(0) == 2; }));
        auto& grid = open(0, 3);
        EXPECT_EQ(assetNames(grid.assetsManager()->fetchedAssets()),
                  (std::vector<std::string>{"c", "b", "a"}));
        for (const auto& [row, alerts] : c.taps) {
            AssetCell& tapped = cell(grid, row);
            // The state before the tap is kept because the expectation depends on it: an accepted
            // tap flips the mark, marking or unmarking, while a refused one leaves it as it was.
            const bool before = tapped.isCellSelected();
            harness.tap(tapped.markButton());
            harness.advance(0.5);
            EXPECT_EQ(alertText(), alerts ? tips : "") << "limit " << c.limit << " row " << row;
            EXPECT_EQ(tapped.isCellSelected(), alerts ? before : !before);
            closeAlert();
        }
        // The title carries the count even at zero, in full-width brackets, and at zero the button
        // is disabled.
        EXPECT_EQ(grid.sendButton()->titleForState(ControlStateNormal),
                  "发送（" + std::to_string(c.selected.size()) + "）");
        EXPECT_EQ(grid.sendButton()->isEnabled(), !c.selected.empty());
        if (c.limit == 1) {
            HeadlessHost::snapshot(*window, "photo-grid");
        }
        // Tapped in the limit 0 case too, where the button is disabled: nothing may reach the
        // delegate then.
        harness.tap(*grid.sendButton());
        harness.advance(1);
        if (c.selected.empty()) {
            EXPECT_TRUE(host->picked.empty());
        } else {
            ASSERT_FALSE(host->picked.empty());
            EXPECT_EQ(assetNames(host->picked.back()), c.selected);
        }
        // Clears the record so the next case reads its own delivery. The dismissal matters most
        // after the limit 0 case, where nothing was sent and the picker is still up.
        host->picked.clear();
        host->dismissViewControllerAnimated(false);
        harness.advance(1);
    }
}

TEST_F(PhotoPicker, AMarkTappedBeforeItsThumbnailCountsForItsOwnRow) {
    photofixtures::makeLibrary();
    // Room for all three photos, so a refusal by the limit cannot hide which row was marked.
    host->limit = 3;
    present();
    ASSERT_TRUE(harness.pumpUntil([&] { return table().numberOfRowsInSection(0) == 2; }));
    // Does not go through open(), whose pumping could let the thumbnails arrive and remove the
    // state under test.
    EXPECT_TRUE(harness.selectRow(table(), {0, 0}));
    auto* grid = dynamic_cast<LXAssetsViewController*>(picker->topViewController());
    ASSERT_TRUE(grid);
    // The fetch answers; the thumbnails are still to come.
    ASSERT_TRUE(platform::dispatch::runMainQueueUntil(
        [&] { return grid->assetsManager()->fetchedAssets().size() == 3; }));
    // Builds the cells by hand as soon as the fetch has answered, so they exist while their
    // thumbnails are still missing.
    grid->collectionView()->reloadData();
    window->layoutIfNeeded();
    auto second = std::dynamic_pointer_cast<AssetCell>(
        grid->collectionView()->cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(second);
    // Sends the action straight to the button, without a tap that would let time pass. A cell that
    // learned its row only along with its thumbnail could not report row 1 here, and "b" would not
    // be the one selected.
    second->markButton().sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(assetNames(grid->assetsManager()->selectedAssets()), (std::vector<std::string>{"b"}));
}

TEST_F(PhotoPicker, BrokenPicturesInAnAlbumShowAsEmptyTilesBesideTheGoodOnes) {
    const fs::path harbour = photofixtures::makeLibrary() / "Harbour";
    // One good picture serves twice: whole, and cut to its first half, so the second file starts
    // like a real JPEG and then ends in the middle of its data.
    const auto good = *testsupport::halves(1200, 900)->jpegData(0.8);
    photofixtures::writeBytes(harbour / "good.jpg", good);
    photofixtures::writeBytes(
        harbour / "cut.jpg",
        photofixtures::Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)));
    // Small files that claim huge pictures. At 60000 x 60000 the second one would hold 3.6 billion
    // pixels, over 14 GB at four bytes each, so it must end as an empty tile without being decoded
    // in full.
    photofixtures::writeBytes(harbour / "bomb.png", testsupport::blackPng(20000));
    photofixtures::writeBytes(harbour / "bomb.jpg", testsupport::jpegDeclaring(60000, 60000));
    host->limit = 3;
    present();
    ASSERT_TRUE(harness.pumpUntil([&] { return table().numberOfRowsInSection(0) == 2; }));
    // Harbour is row 1 because the empty "Clips" is not listed. The four files written above join
    // two photos already in the album, which makes six.
    auto& grid = open(1, 6);
    // Every tile fits the first screen: each thumbnail made once, then shown.
    ASSERT_TRUE(grid.thumbnailQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(30)));
    // The queue being finished only means the thumbnails are made. This step lets the main queue
    // put them into the cells.
    harness.advance(0.5);
    const auto& assets = grid.assetsManager()->fetchedAssets();
    for (int row = 0; row < 6; ++row) {
        // Goes by file name, so the expectations do not depend on the order in which the album
        // returns its files.
        const std::string name = assets[static_cast<size_t>(row)]->file().filename().string();
        auto shown = cell(grid, row).thumbnailImageView().image();
        if (name == "good.jpg" || name == "d.png") {
            ASSERT_TRUE(shown) << name;
            // The middle square, never enlarged (d.png is 120 x 90).
            EXPECT_EQ(shown->bitmap()->width(), name == "d.png" ? 90 : 150);
        } else {
            EXPECT_FALSE(shown) << name;
        }
    }
}

TEST_F(PhotoPicker, ThePreviewPagesMarksAndSendsTheWholeSelection) {
    photofixtures::makeLibrary();
    const std::string tips = platform::foundation::localizedString("STR_PHOTO_SEND_NUMBER_TIPS");
    present();
    ASSERT_TRUE(harness.pumpUntil([&] { return table().numberOfRowsInSection(0) == 2; }));
    auto& grid = open(0, 3);
    harness.tap(cell(grid, 2).markButton());  // "a", at the end of the grid
    harness.advance(1);

    // A tap on a photo opens the preview there.
    ASSERT_TRUE(harness.selectItem(*grid.collectionView(), {0, 1}));
    harness.advance(1);
    auto* preview = dynamic_cast<CVXLXAssetsPrviewController*>(picker->topViewController());
    ASSERT_TRUE(preview);
    EXPECT_TRUE(picker->isNavigationBarHidden());
    EXPECT_TRUE(Application::sharedApplication().isStatusBarHidden());
    // The page index is the grid row that was tapped, so the preview is on "b".
    EXPECT_EQ(preview->currentPage(), 1u);
    // The mark button speaks for the page in view and the send button for the whole selection: "b"
    // is unmarked, yet sending is possible because "a" is marked.
    EXPECT_FALSE(preview->selectButton()->isSelected());
    EXPECT_TRUE(preview->sendButton()->isEnabled());
    ASSERT_TRUE(preview->pageAt(1));
    EXPECT_TRUE(preview->pageAt(1)->imageView().image());

    // Paging follows the half-page mark.
    const double w = preview->pager()->bounds().width();
    struct Drag {
        double offset;
        size_t page;
        bool marked;
    };
    // The page changes once more than half of the next one shows. With a pager 320 wide, 479 is
    // still page 1 and 481 is page 2, which is "a" and marked. Pulling past the left edge, at -40,
    // stays on page 0 and does not wrap or go negative.
    const Drag drags[] = {{1.5 * w - 1, 1, false}, {1.5 * w + 1, 2, true}, {-40, 0, false}};
    for (const auto& d : drags) {
        preview->pager()->setContentOffset({d.offset, 0});
        EXPECT_EQ(preview->currentPage(), d.page) << d.offset;
        EXPECT_EQ(preview->selectButton()->isSelected(), d.marked) << d.offset;
    }
    preview->pager()->setContentOffset({w, 0});
    HeadlessHost::snapshot(*window, "photo-preview");
    // Two fingers zoom the photo up to twice its size and back to its own.
    ScrollView& zoom = preview->pageAt(1)->scrollView();
    // Spreading from 40 to 300 asks for 7.5 times the size and is held at 2. Closing from 280 to
    // 20 asks for far less than the photo's own size and is held at 1.
    harness.pinch({160, 284}, 40, 300);
    EXPECT_EQ(zoom.zoomScale(), 2.0);
    harness.pinch({160, 284}, 280, 20);
    EXPECT_EQ(zoom.zoomScale(), 1.0);
    preview->pager()->setContentOffset({0, 0});

    // Under the limit of 1 a second mark alerts; unmarking "a" frees it.
    harness.tap(*preview->selectButton());
    harness.advance(0.5);
    EXPECT_EQ(alertText(), tips);
    closeAlert();
    EXPECT_FALSE(preview->selectButton()->isSelected());
    // Page 2 is "a", the only marked photo. Unmarking it empties the selection, which disables
    // sending and frees the one place, so the mark on page 0 is now accepted.
    preview->pager()->setContentOffset({2 * w, 0});
    harness.tap(*preview->selectButton());
    harness.advance(0.5);
    EXPECT_FALSE(preview->sendButton()->isEnabled());
    preview->pager()->setContentOffset({0, 0});
    harness.tap(*preview->selectButton());
    harness.advance(0.5);
    EXPECT_TRUE(preview->selectButton()->isSelected());

    // Back in the grid the marks are the preview's.
    harness.tap(*preview->backButton());
    harness.advance(1);
    EXPECT_FALSE(picker->isNavigationBarHidden());
    EXPECT_FALSE(Application::sharedApplication().isStatusBarHidden());
    ASSERT_EQ(picker->topViewController(), &grid);
    // The grid brings its cells up to date after it returns, so the new mark on row 0 is awaited.
    // Row 2 has lost its mark, and the count is still 1 because one photo replaced the other.
    ASSERT_TRUE(harness.pumpUntil([&] { return cell(grid, 0).isCellSelected(); }));
    EXPECT_FALSE(cell(grid, 2).isCellSelected());
    EXPECT_EQ(grid.sendButton()->titleForState(ControlStateNormal), "发送（1）");

    // "预览" starts at the first photo, and its send sends the selection.
    harness.tap(*grid.previewButton());
    harness.advance(1);
    // Going back removed the first preview, so the pointer is taken again from the stack before it
    // is used.
    preview = dynamic_cast<CVXLXAssetsPrviewController*>(picker->topViewController());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->currentPage(), 0u);
    harness.tap(*preview->sendButton());
    harness.advance(1);
    ASSERT_EQ(host->picked.size(), 1u);
    EXPECT_EQ(assetNames(host->picked[0]), (std::vector<std::string>{"c"}));
    // Once the selection is handed over the grid takes no more touches, so it cannot change while
    // the picker is on its way out.
    EXPECT_FALSE(grid.collectionView()->isUserInteractionEnabled());
}

TEST_F(PhotoPicker, APreviewOfAnEmptyAlbumShowsAndSendsNothing) {
    photofixtures::makeLibrary();
    host->showEmpty = true;
    present();
    // With empty albums listed the order is Beach, Clips, Harbour, so row 1 is now "Clips" and not
    // Harbour.
    ASSERT_TRUE(harness.pumpUntil([&] { return table().numberOfRowsInSection(0) == 3; }));
    auto& grid = open(1, 0);  // "Clips": videos only
    harness.advance(1);
    EXPECT_EQ(picker->topViewController(), &grid);
    // There is no cell to tap in an empty album, so a photo from another album is put into the
    // selection directly. This gives the preview a selection with no page to show.
    grid.assetsManager()->selectAsset(std::make_shared<platform::device::Asset>(
        platform::device::PhotoLibrary::defaultFolder() / "Beach/a.png",
        platform::device::AssetType::Photo));
    harness.tap(*grid.previewButton());
    harness.advance(1);
    auto* preview = dynamic_cast<CVXLXAssetsPrviewController*>(picker->topViewController());
    ASSERT_TRUE(preview);
    // With no photos there is no page 0, and asking for it gives null. The mark button then has no
    // photo to act on, so it must neither mark nor raise the limit alert.
    EXPECT_FALSE(preview->pageAt(0));
    harness.tap(*preview->selectButton());
    harness.advance(0.5);
    EXPECT_FALSE(harness.shownAlert());
    // Sending stays off even though an asset was selected by hand above, and tapping the disabled
    // button delivers nothing.
    EXPECT_FALSE(preview->sendButton()->isEnabled());
    harness.tap(*preview->sendButton());
    harness.advance(1);
    EXPECT_TRUE(host->picked.empty());
}

TEST_F(PhotoPicker, CancelInTheGridClosesThePickerSilentlyAndBackForgetsTheSelection) {
    photofixtures::makeLibrary();
    present();
    ASSERT_TRUE(harness.pumpUntil([&] { return table().numberOfRowsInSection(0) == 2; }));
    auto& grid = open(0, 3);
    harness.tap(cell(grid, 0).markButton());
    harness.advance(1);
    // The left item goes back to the album list. Opening the same album again must start with an
    // empty selection, although "c" was marked a moment ago.
    grid.navigationItem().leftBarButtonItem()->press();
    harness.advance(1);
    auto& again = open(0, 3);
    EXPECT_EQ(again.assetsManager()->selectedCount(), 0u);
    again.navigationItem().rightBarButtonItem()->press();
    harness.advance(1);
    EXPECT_EQ(host->presentedViewController(), nullptr);
    // The grid's cancel closes the picker without telling the delegate, so a host cannot rely on
    // that call to learn that the picker has gone.
    EXPECT_EQ(host->cancels, 0);
}

TEST_F(PhotoPicker, RefusedAccessReachesTheDelegate) {
    photofixtures::makeLibrary();
    // Set before presenting, because the refusal comes out of the album fetch that presentation
    // starts. The status belongs to the library as a whole and the fixture does not reset it, so
    // it is put back below for later tests.
    platform::device::PhotoLibrary::setAuthorizationStatus(
        platform::device::AuthorizationStatus::Denied);
    present();
    ASSERT_TRUE(harness.pumpUntil([&] { return !host->errors.empty(); }));
    platform::device::PhotoLibrary::setAuthorizationStatus(
        platform::device::AuthorizationStatus::Authorized);
    EXPECT_EQ(host->errors[0].code, platform::device::PhotoLibrary::kErrorAccessDenied);
}

TEST_F(PhotoPicker, ADataSourceMissingARequiredAnswerIsRefusedWithItsReason) {
    struct Case {
        bool count, filter;
        std::optional<std::string> reason;
    };
    const std::string countReason =
        "dataSource must responds to numberOfItemsToSelectInAssetsPickerController:";
    const std::string filterReason = "dataSource must responds to filterOfAssetsPickerController:";
    // The count is checked before the filter, so when both are missing only the count's reason is
    // given.
    const Case cases[] = {
        {true, true, std::nullopt},
        {true, false, filterReason},
        {false, true, countReason},
        {false, false, countReason},
    };
    for (const auto& c : cases) {
        host->limit = c.count ? std::optional<size_t>(1) : std::nullopt;
        host->filter = c.filter ? std::optional(LXFilter::filterWithType(0)) : std::nullopt;
        auto p = LXAssetsPickerController::create();
        p->setDataSource(host);
        EXPECT_EQ(p->checkDataSource(), c.reason);
        // Asking for the view makes it load, which is when the album screen is put on the stack. A
        // refused data source leaves the stack empty, so there is no screen that could ask the
        // unanswered questions.
        p->view();
        EXPECT_EQ(p->viewControllers().empty(), c.reason.has_value());
    }
}

TEST_F(PhotoPicker, TheGridLayoutFollowsTheDeviceAndTheOrientation) {
    using Rect = platform::graphics::Rect;
    struct Case {
        std::string model;
        InterfaceOrientation orientation;
        double screenHeight, width;
        size_t columns;
        // Items 1 and 3 fix the horizontal step and the wrap. For 320 points and 3 columns: 5 +
        // 100 + 5 = 110 for item 1, while item 3 starts the second row at 5 + 100 + 4 = 109.
        Rect second, fourth;
        double contentHeight;  // for 7 items
    };
    // clang-format off
    const Case cases[] = {
        {"iPhone", InterfaceOrientation::Portrait, 568, 320, 3,
         {110, 5, 100, 100}, {5, 109, 100, 100}, 318},
        {"iPhone", InterfaceOrientation::LandscapeLeft, 568, 568, 7,
         {81, 5, 100, 100}, {234, 5, 100, 100}, 110},
        {"iPhone", InterfaceOrientation::LandscapeRight, 480, 480, 6,
         {79, 5, 100, 100}, {227, 5, 100, 100}, 215},
        {"iPad", InterfaceOrientation::Portrait, 1024, 768, 6,
         {136, 10, 115, 115}, {389, 10, 115, 115}, 260},
        {"iPod touch", InterfaceOrientation::LandscapeLeft, 568, 1024, 8,
         {137, 10, 115, 115}, {391, 10, 115, 115}, 135},
    };
    // clang-format on
    auto& app = Application::sharedApplication();
    // Seven 100-point cells do not fit in 568, so they overlap: the step is (568 - 10 - 100) / 6,
    // about 76.3, which puts item 1 at 81 and item 3 at 234. On the iPad the step is 126.6, giving
    // 136 and 389 with the fraction dropped. The seventh item adds a row wherever there are fewer
    // than seven columns.
    for (const auto& c : cases) {
        app.setModel(c.model);
        // The screen is given in portrait terms even for the landscape cases. Its height tells the
        // long phone (568, seven columns) from the short one (480, six).
        Screen::mainScreen().setSize({320, c.screenHeight}, 2);
        picker->setDataSource(host);
        auto layout = picker->assetsCollectionViewLayoutForOrientation(c.orientation);
        EXPECT_EQ(layout->numberOfColumns(), c.columns) << c.model;
        struct Items : CollectionViewDataSource {
            // Seven items: one full row at seven columns, and one item over at six.
            int collectionViewNumberOfItemsInSection(CollectionView&, int) override { return 7; }
            std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(
                CollectionView&, const IndexPath&) override {
                return std::make_shared<CollectionViewCell>("x");
            }
        };
        auto items = std::make_shared<Items>();
        auto view = std::make_shared<CollectionView>(Rect{0, 0, c.width, 300}, layout);
        view->setDataSource(items);
        // Frames are worked out here and only read afterwards, so this has to run again after the
        // column count changes.
        layout->prepareLayout();
        EXPECT_EQ(layout->frameForCellAtIndexPath({0, 1}), c.second) << c.model;
        EXPECT_EQ(layout->frameForCellAtIndexPath({0, 3}), c.fourth) << c.model;
        EXPECT_EQ(layout->collectionViewContentSize().height, c.contentHeight) << c.model;
        // The rectangle is far taller than the tallest content, 318, so all seven items must be
        // found in it.
        EXPECT_EQ(layout->layoutAttributesForElementsInRect({0, 0, c.width, 2000}).size(), 7u);
        // Without columns nothing is laid out, and nothing divides by zero.
        layout->setNumberOfColumns(0);
        layout->prepareLayout();
        EXPECT_TRUE(layout->layoutAttributesForElementsInRect({0, 0, c.width, 2000}).empty());
        // The frame is optional: with no columns it is absent, not an empty rectangle at the
        // origin.
        EXPECT_FALSE(layout->frameForCellAtIndexPath({0, 1}));
    }
    // The model and the screen size are shared by the process and the fixture does not restore
    // them, so the standard phone is put back here.
    app.setModel("iPhone");
    Screen::mainScreen().setSize({320, 568}, 2);
}

TEST_F(PhotoPicker, TheGridTakesTheLandscapeLayoutWhenTheInterfaceTurns) {
    photofixtures::makeLibrary();
    present();
    ASSERT_TRUE(harness.pumpUntil([&] { return table().numberOfRowsInSection(0) == 2; }));
    auto& grid = open(0, 3);
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    // Turning the interface may give the grid another layout object, so the layout is read after
    // the turn. Seven columns is the landscape figure for a 568-point screen.
    auto* layout = dynamic_cast<AssetsCollectionViewLayout*>(
        grid.collectionView()->collectionViewLayout().get());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->numberOfColumns(), 7u);
}

struct Avatar : ViewController, CVXCustomImagePickerControllerDelegate {
    std::vector<std::shared_ptr<platform::graphics::Image>> images;
    void customImagePickerControllerDidFinishPickingMediaWithImage(
        CVXCustomImagePickerController&,
        const std::shared_ptr<platform::graphics::Image>& image) override {
        images.push_back(image);
    }
};

TEST_F(PhotoPicker, TheCameraPickerHandsOverTheCroppedPictureOnly) {
    using platform::device::Camera;
    auto avatar = std::make_shared<Avatar>();
    window->setRootViewController(avatar);
    harness.advance(1);
    Camera::setFolder({});
    // No camera: nothing is presented.
    auto picker = CVXCustomImagePickerController::customImagePickerControllerWithTarget(avatar);
    // Runs only where no camera source is available. Opening must then do nothing, and the same
    // picker must still work once a source appears below.
    if (!ImagePickerController::isSourceTypeAvailable(
            platform::device::ImagePickerSourceType::Camera)) {
        picker->openCamera();
        harness.advance(1);
        EXPECT_EQ(avatar->presentedViewController(), nullptr);
    }
    // Placing a picture in the default folder is what makes the camera source available. It is 60
    // x 40, so a square crop can be told from the full picture.
    photofixtures::writeSolid(Camera::defaultFolder() / "shot.png", 60, 40, 0x3080C0FF);
    ASSERT_TRUE(ImagePickerController::isSourceTypeAvailable(
        platform::device::ImagePickerSourceType::Camera));
    picker->openCamera();
    harness.advance(1);
    EXPECT_EQ(avatar->presentedViewController(), picker.get());
    EXPECT_TRUE(picker->allowsEditing());
    EXPECT_EQ(Application::sharedApplication().statusBarStyle(), 1);
    EXPECT_EQ(picker->navigationBar().titleLabel()->textColor(), Color::whiteColor());
    HeadlessHost::snapshot(*window, "camera-picker");

    // A film is ignored and the picker stays.
    platform::device::ImagePickerInfo film;
    // Calls the delegate method directly with a media type that is not an image and no picture
    // attached. The picker must not hand anything over or close.
    film.mediaType = "public.movie";
    picker->imagePickerControllerDidFinishPickingMediaWithInfo(*picker, film);
    harness.advance(1);
    EXPECT_EQ(avatar->presentedViewController(), picker.get());
    EXPECT_TRUE(avatar->images.empty());

    ASSERT_TRUE(picker->takePicture());
    harness.advance(1);
    EXPECT_EQ(avatar->presentedViewController(), nullptr);
    ASSERT_EQ(avatar->images.size(), 1u);
    // The square takes the shorter side of the 60 x 40 shot, so an uncropped picture would show as
    // a width of 60.
    EXPECT_EQ(avatar->images[0]->bitmap()->width(), 40);  // the cropped square
    EXPECT_EQ(avatar->images[0]->bitmap()->height(), 40);
}

// The chat's more panel takes its photos through these pickers: an album
// photo is read on the panel's queue, under the waiting overlay, after the
// picker has handed it over; a camera photo is scaled to the screen's
// pixels; a cancel sends nothing and leaves the panel open.
TEST_F(PhotoPicker, TheChatPanelReadsItsPhotosOnItsQueueUnderTheOverlay) {
    struct Heard : CVXMoreInputViewDelegate {
        std::vector<std::vector<std::shared_ptr<UIImage>>> images;
        // The panel asks by operation name which calls its delegate takes. Only the one for
        // selected images is answered with true, so this stub needs no other method.
        bool answers(std::string_view operation) const override {
            return operation == "moreView:didSelectedImages:";
        }
        void moreViewDidSelectedImages(CVXMoreInputView&,
                                       const std::vector<std::shared_ptr<UIImage>>& i) override {
            images.push_back(i);
        }
    };
    const fs::path root = photofixtures::makeLibrary();
    auto heard = std::make_shared<Heard>();
    auto panel = CVXMoreInputView::initWithSuperView(host->view());
    panel->setDelegate(heard);
    panel->configureForTargetType(CVXMakeFourCC("user"), true);
    panel->show();
    // Counts the overlays instead of looking for one, so a second one stacked on top would show up
    // as 2.
    auto overlays = [&] {
        size_t n = 0;
        for (const auto& v : window->subviews()) {
            n += dynamic_cast<ProgressOverlay*>(v.get()) != nullptr;
        }
        return n;
    };
    // The panel's queue works in real time, the clock standing.
    auto arrived = [&](size_t deliveries) {
        return testsupport::waitUntil([&] {
            platform::dispatch::drainMainQueue();
            return heard->images.size() == deliveries;
        });
    };

    // An album photo, picked while the panel's queue is held.
    harness.tap(*panel->pickPhotoButton());
    harness.advance(1);
    // The panel makes its own picker. Putting it into the fixture's member lets table() and open()
    // work on it, and keeps it alive for the second presentation below.
    picker = std::dynamic_pointer_cast<LXAssetsPickerController>(
        host->presentedViewController()->shared_from_this());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(harness.pumpUntil([&] { return table().numberOfRowsInSection(0) == 2; }));
    auto& grid = open(0, 3);
    harness.tap(cell(grid, 2).markButton());  // "a", red
    // A block that waits on the promise is queued before the send tap, so the photo's read stays
    // behind it until the value is set. The future is shared so that the block holding it can be
    // copied.
    auto gate = std::make_shared<std::promise<void>>();
    panel->moreInputViewQueue()->async([held = gate->get_future().share()] { held.wait(); });
    harness.tap(*grid.sendButton());
    harness.advance(1);
    // The picker closes without waiting for the read, and the overlay covers the time until the
    // photo arrives.
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_EQ(overlays(), 1u) << "the overlay shows before the photo is read";
    EXPECT_TRUE(heard->images.empty());
    // The photo changes on disk before the queue reads it: what arrives is
    // what the queue read, not a picture made on the main queue at the tap.
    photofixtures::writeSolid(root / "Beach/a.png", 640, 480, 0x4060E0FF);
    gate->set_value();
    ASSERT_TRUE(arrived(1));
    ASSERT_EQ(heard->images[0].size(), 1u);
    // Pixels hold alpha in the lowest byte, so shifting by 8 leaves the colour: 0x4060E0FF becomes
    // 0x4060E0. The photo was red when it was picked, so this colour can only come from the
    // rewritten file.
    EXPECT_EQ(heard->images[0][0]->bitmap()->pixel(5, 5) >> 8, 0x4060E0u);
    EXPECT_EQ(overlays(), 0u);

    // A camera photo, wider than tall, takes the screen's pixel height.
    using platform::device::Camera;
    Camera::setFolder({});
    photofixtures::writeSolid(Camera::defaultFolder() / "shot.png", 1600, 1200, 0x3080C0FF);
    harness.tap(*panel->takePhotoButton());
    harness.advance(1);
    auto* camera = dynamic_cast<ImagePickerController*>(host->presentedViewController());
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->modalPresentationStyle(), ModalPresentationStyle::CurrentContext);
    ASSERT_TRUE(camera->takePicture());
    harness.advance(1);
    ASSERT_TRUE(arrived(2));
    ASSERT_EQ(heard->images[1].size(), 1u);
    const auto& shot = *heard->images[1][0];
    // The screen is 568 points at scale 2, so 1136 pixels high. The 1600 x 1200 shot shrinks by
    // 1136 / 1200, which makes the width about 1514.67. Size times scale is compared, so the
    // result does not depend on the scale the image carries.
    EXPECT_NEAR(shot.size().width * shot.scale(), 1514.67, 1);
    EXPECT_NEAR(shot.size().height * shot.scale(), 1136, 1);
    EXPECT_EQ(host->presentedViewController(), nullptr);

    // Cancels send nothing; the panel stays open.
    harness.tap(*panel->takePhotoButton());
    harness.advance(1);
    camera = dynamic_cast<ImagePickerController*>(host->presentedViewController());
    ASSERT_TRUE(camera);
    camera->cancel();
    harness.advance(1);
    harness.tap(*panel->pickPhotoButton());
    harness.advance(1);
    // The panel presents the same picker object again, so the pointer taken earlier is still the
    // right one.
    ASSERT_EQ(host->presentedViewController(), picker.get());
    picker->albumsViewController()->onCancelPressed();
    harness.advance(1);
    EXPECT_EQ(host->presentedViewController(), nullptr);
    // Still the two deliveries from before, and no overlay was left waiting for photos that will
    // not come.
    EXPECT_EQ(heard->images.size(), 2u);
    EXPECT_EQ(overlays(), 0u);
    // The panel's bottom edge on the bottom edge of the host's view is what open means here.
    EXPECT_EQ(panel->frame().maxY(), host->view()->bounds().height());
}

}  // namespace

namespace {

TEST(AssetCell, StartsUnmarkedReturnsToNormalAndForgetsItsThumbnailOnReuse) {
    struct Taps : AssetCellDelegate {
        std::vector<int64_t> indexes;
        void assetCellSelectedIndex(AssetCell&, int64_t index) override {
            indexes.push_back(index);
        }
    };
    auto made = std::make_shared<AssetCell>("AssetCell");
    AssetCell& cell = *made;
    EXPECT_EQ(cell.frame().size, AssetCell::preferedCellSize());
    EXPECT_EQ(cell.movieMarkImageView().frame(), AssetCell::preferedMovieMarkRect());
    // The button sits in the top right corner: 70 + 30 reaches the right edge of a cell 100 wide.
    EXPECT_EQ(cell.markButton().frame(), (platform::graphics::Rect{70, 0, 30, 30}));
    EXPECT_FALSE(cell.isCellSelected());
    // Without a delegate a tap on the mark goes nowhere.
    cell.markButton().sendActionsForControlEvents(ControlEventTouchUpInside);
    auto taps = std::make_shared<Taps>();
    cell.setDelegate(taps);
    // The button's tag carries the item's index, and the cell passes it on as it is. A negative
    // value shows that it is neither clamped nor made unsigned.
    cell.markButton().setTag(-3);
    cell.markButton().sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(taps->indexes, (std::vector<int64_t>{-3}));

    // Kept as the reference for both directions: marking must show a different image, and
    // unmarking must bring the same picture back.
    auto normal = cell.movieMarkImageView().image();
    cell.markAsSelected(true);
    EXPECT_TRUE(cell.isCellSelected());
    EXPECT_EQ(cell.backgroundColor(), AssetCell::preferedBackgroundColorForStateSelected());
    EXPECT_NE(cell.movieMarkImageView().image(), normal);
    cell.markAsSelected(false);
    EXPECT_EQ(cell.backgroundColor(), AssetCell::preferedBackgroundColorForStateNormal());
    // Compares the pixels and not the pointers, since the normal image may be a new object after
    // the mark is removed.
    EXPECT_EQ(cell.movieMarkImageView().image()->bitmap()->rgbaData(),
              normal->bitmap()->rgbaData());

    // Any image will do as a thumbnail. The cell is filled and marked first so that reuse has
    // something to clear; otherwise a recycled cell would show the previous photo and mark on a
    // new row.
    cell.thumbnailImageView().setImage(normal);
    cell.markAsSelected(true);
    cell.prepareForReuse();
    EXPECT_FALSE(cell.thumbnailImageView().image());
    EXPECT_FALSE(cell.isCellSelected());
}

}  // namespace
