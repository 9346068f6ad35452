// The photo picker's model over a library folder: size comparisons and the
// filter's gates, the two loaders (order, reversal, empty albums, albums of
// one name, refused access, a refetch overtaking the last), the selection
// kept across fetches; and the picture helpers: the eight orientations and
// thumbnails.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/graphics/Bitmap.h"
#include "platform/uikit/Screen.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/photos/PhotoFixtures.h"
#include "ui/photos/LXAssetsModel.h"
#include "ui/widgets/CVXImageExtensions.h"

namespace {

namespace fs = std::filesystem;
using platform::device::AuthorizationStatus;
using platform::device::PhotoLibrary;
using platform::graphics::ImageOrientation;
using platform::graphics::Size;

// Keeps the order of the list and drops the folders, so a test can check both which photos came
// back and in what order by comparing plain file names.
std::vector<std::string> names(const LXAssets& assets) {
    std::vector<std::string> out;
    for (const auto& a : assets) {
        out.push_back(a->file().filename().string());
    }
    return out;
}

// A pair of sizes is compared side by side, never by area. 200x50 against 100x100 is wider but
// lower, so neither the greater codes (2, 3) nor the less codes (4, 5) hold, and only "differs"
// (0) does. Codes 1, 3 and 5 accept equal sizes, while 0, 2 and 4 refuse them. A code outside 0 to
// 5 matches nothing, even for equal sizes.
TEST(PhotoFilter, ComparisonsNeedBothSidesAndGatesCombinePredicates) {
    struct Case {
        Size a, b;
        int code;
        bool expected;
    };
    const Case comparisons[] = {
        {{200, 50}, {100, 100}, 0, true},   {{200, 50}, {100, 100}, 1, false},
        {{200, 50}, {100, 100}, 2, false},  {{200, 50}, {100, 100}, 3, false},
        {{200, 50}, {100, 100}, 4, false},  {{200, 50}, {100, 100}, 5, false},
        {{100, 100}, {100, 100}, 0, false}, {{100, 100}, {100, 100}, 1, true},
        {{100, 100}, {100, 100}, 2, false}, {{100, 100}, {100, 100}, 3, true},
        {{100, 100}, {100, 100}, 4, false}, {{100, 100}, {100, 100}, 5, true},
        {{101, 101}, {100, 100}, 2, true},  {{99, 99}, {100, 100}, 4, true},
        {{100, 100}, {100, 100}, 6, false}, {{100, 100}, {100, 100}, -1, false},
    };
    for (const auto& c : comparisons) {
        EXPECT_EQ(LXSizeComparator::compareSizeToSizeWithEquality(c.a, c.b, c.code), c.expected)
            << c.a.width << "x" << c.a.height << " code " << c.code;
    }

    // The last argument of the filter chooses how the two predicates combine: 1 wants both to
    // hold, 0 is content with one. 1200x800 passes the lower bound but is too wide for the upper
    // one, so it fails the first filter and passes the second. 1200x50 is too low for one bound
    // and too wide for the other, so even the second filter refuses it.
    const auto atLeast = LXSizePredicate::matchSizeGreaterThan({100, 100}, true);
    const auto atMost = LXSizePredicate::matchSizeLessThan({1000, 1000}, true);
    const LXFilter every(0, std::vector<LXSizePredicate>{atLeast, atMost}, 1);
    const LXFilter any(0, std::vector<LXSizePredicate>{atLeast, atMost}, 0);
    // The filter is held by reference, so the named filters must be declared ahead of the table
    // and live as long as it does.
    struct Gate {
        const LXFilter& filter;
        Size size;
        bool expected;
    };
    // Having no size check differs from having an empty list of predicates. The plain filter lets
    // even 0x0 through. With an empty list, "any" finds nothing that holds and refuses, while
    // "every" finds nothing that fails and accepts. A gate other than 0 or 1 refuses even a size
    // that its predicate would accept.
    const LXFilter none = LXFilter::filterWithType(0);
    const LXFilter emptyAny(0, std::vector<LXSizePredicate>{}, 0);
    const LXFilter emptyEvery(0, std::vector<LXSizePredicate>{}, 1);
    const LXFilter oddGate(0, std::vector<LXSizePredicate>{atLeast}, 2);
    const Gate gates[] = {
        {none, {0, 0}, true},         {every, {500, 500}, true},    {every, {1200, 800}, false},
        {any, {1200, 800}, true},     {any, {1200, 50}, false},     {emptyAny, {10, 10}, false},
        {emptyEvery, {10, 10}, true}, {oddGate, {500, 500}, false},
    };
    for (const auto& g : gates) {
        EXPECT_EQ(g.filter.isSizeMatch(g.size), g.expected) << g.size.width << "x" << g.size.height;
    }
    // A predicate with several sizes is satisfied by one of them; one with no sizes matches
    // nothing, although its code asks for equality.
    EXPECT_TRUE(LXSizePredicate::matchSizes({{1, 1}, {640, 480}}).isSizeMatch({640, 480}));
    EXPECT_FALSE(LXSizePredicate({}, 1).isSizeMatch({640, 480}));
    EXPECT_EQ(LXFilter::filterWithType(1).assetsFilter(),
              platform::device::AssetsFilter::AllVideos);
    // A type without a counterpart in the library gives an empty result here instead of falling
    // back to some default filter.
    EXPECT_FALSE(LXFilter::filterWithType(3).assetsFilter());
}

// The order of the members matters: the temporary home must be in place before the library folder
// is written under it, and the folder must be filled before the library object is made. Members
// are destroyed in reverse, so the home goes last.
struct PhotoLoaders : ::testing::Test {
    testsupport::ScopedTempHome home;
    fs::path root = photofixtures::makeLibrary();
    std::shared_ptr<PhotoLibrary> library = std::make_shared<PhotoLibrary>();
    // The access status is static and outlasts a single test. Without this reset, the refusal set
    // by one test would carry over to the tests that run after it.
    ~PhotoLoaders() override {
        PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Authorized);
    }

    // The loaders' answers arrive on the main queue, so a test has to run that queue while it
    // waits. A failed assertion here returns only from this helper: the test is marked as failed
    // but goes on with its next line.
    template <class F>
    void pumpUntil(F done) {
        ASSERT_TRUE(platform::dispatch::runMainQueueUntil(done));
    }
};

TEST_F(PhotoLoaders, AlbumsListedInOrderWithEmptyOnesOnlyWhenAsked) {
    struct Case {
        bool reverse, returnEmpty;
        std::vector<std::string> names;
        std::vector<bool> empty;
    };
    const Case cases[] = {
        {false, false, {"Beach", "Harbour"}, {false, false}},
        {true, false, {"Harbour", "Beach"}, {false, false}},
        {false, true, {"Beach", "Clips", "Harbour"}, {false, true, false}},
    };
    // "Clips" holds only a video, so under the photo filter it counts as empty and is listed only
    // in the last case.
    for (const auto& c : cases) {
        auto loader = std::make_shared<LXAlbumsLoader>(library, LXFilter::filterWithType(0));
        loader->setShouldReverseOrder(c.reverse);
        loader->setShouldReturnEmptyAlbums(c.returnEmpty);
        int answers = 0;
        loader->fetchAlbumNames([&](const auto&, const auto& error) {
            EXPECT_FALSE(error);
            ++answers;
        });
        pumpUntil([&] { return answers == static_cast<int>(c.names.size()); });
        // Lets answers that are still queued run before the list is read, so an album too many
        // would show up in the comparison. It also matters because the callback refers to a
        // counter that lives for one pass of the loop only.
        platform::dispatch::drainMainQueue();
        std::vector<std::string> got;
        std::vector<bool> empty;
        for (const auto& album : loader->fetchedAlbumRepresentations()) {
            got.push_back(album->name());
            empty.push_back(album->isEmpty());
            // An album that has photos must also have a cover image. "Harbour" has to manage this
            // although one of its two files cannot be decoded.
            EXPECT_TRUE(album->isEmpty() || album->image());
        }
        EXPECT_EQ(got, c.names);
        EXPECT_EQ(empty, c.empty);
    }
}

TEST_F(PhotoLoaders, AlbumsWithNoMatchEachAnswerEmpty) {
    // A filter no photo passes: each album answers empty, and none is listed.
    LXFilter huge(0, std::vector<LXSizePredicate>{LXSizePredicate::matchSize({9999, 9999})}, 0);
    auto loader = std::make_shared<LXAlbumsLoader>(library, huge);
    std::vector<size_t> answers;
    loader->fetchAlbumNames(
        [&](const auto& albums, const auto&) { answers.push_back(albums.size()); });
    // One answer for each of the three folders, even though nothing matches, so a caller that
    // waits for an answer is not left hanging.
    pumpUntil([&] { return answers.size() == 3; });
    EXPECT_EQ(answers, (std::vector<size_t>{0, 0, 0}));
}

TEST_F(PhotoLoaders, RefusedAccessReachesEveryCallerAsAnError) {
    PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Denied);
    auto albums = std::make_shared<LXAlbumsLoader>(library, LXFilter::filterWithType(0));
    auto manager = LXAssetsManager::managerWithLoader(
        std::make_shared<LXAssetsLoader>(library, LXFilter::filterWithType(0)));
    std::optional<LXError> albumError, assetError;
    // Starts at a value the fetch cannot give, so that the zero checked at the end proves the
    // callback wrote it.
    size_t count = 99;
    albums->fetchAlbumNames([&](const auto& list, const auto& e) {
        EXPECT_TRUE(list.empty());
        albumError = e;
    });
    manager->fetchAssetsWithAlbumName("Beach", [&](size_t n, const auto& e) {
        count = n;
        assetError = e;
    });
    // The two optionals serve as result and as signal: each is filled only when its callback
    // brings an error, so an answer without one would make the wait fail.
    pumpUntil([&] { return albumError && assetError; });
    EXPECT_EQ(albumError->code, PhotoLibrary::kErrorAccessDenied);
    EXPECT_EQ(count, 0u);
}

TEST_F(PhotoLoaders, ARefetchWhileTheLastStillAnswersListsEachAlbumOnce) {
    auto loader = std::make_shared<LXAlbumsLoader>(library, LXFilter::filterWithType(0));
    int answers = 0;
    loader->fetchAlbumNames([&](const auto&, const auto&) { ++answers; });
    // The second fetch starts before the main queue has run, so the first one's answers are still
    // outstanding. Two albums are listed, so two fetches that both answered would make four calls;
    // the expected two mean that the overtaken fetch stays silent.
    loader->fetchAlbumNames([&](const auto&, const auto&) { ++answers; });
    pumpUntil([&] { return answers >= 2; });
    // The wait ends at the second answer. Draining the queue gives a stray third one the chance to
    // arrive before the exact count is checked.
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(loader->fetchedAlbumRepresentations().size(), 2u);
}

TEST_F(PhotoLoaders, TheManagerShowsReversedAndKeepsTheSelectionToSurvivors) {
    auto loader = std::make_shared<LXAssetsLoader>(library, LXFilter::filterWithType(0));
    auto manager = LXAssetsManager::managerWithLoader(loader);
    size_t count = 0;
    int answers = 0;
    auto fetch = [&] {
        manager->fetchAssetsWithAlbumName("Beach", [&](size_t n, const auto& error) {
            EXPECT_FALSE(error);
            count = n;
            ++answers;
        });
        // Read after the fetch has been started, which relies on the answer coming later through
        // the main queue. An answer given inside the call itself would already be counted here,
        // and the wait would run out.
        int before = answers;
        pumpUntil([&] { return answers > before; });
    };
    fetch();
    EXPECT_EQ(count, 3u);
    // The library lists a, b, c; the manager hands them out the other way round.
    EXPECT_EQ(names(manager->fetchedAssets()),
              (std::vector<std::string>{"c.jpg", "b.png", "a.png"}));
    const auto shown = manager->fetchedAssets();
    manager->selectAsset(shown[1]);  // b
    manager->selectAsset(shown[2]);  // a
    manager->selectAsset(shown[2]);  // again: nothing changes
    manager->setSendPhotosMax(1);
    manager->selectAsset(shown[0]);  // the limit is the screens' to apply
    // The selection is handed out last pick first: b, a and c were picked, so c, a, b come back.
    // The repeated pick of a neither adds it twice nor moves it.
    EXPECT_EQ(names(manager->selectedAssets()),
              (std::vector<std::string>{"c.jpg", "a.png", "b.png"}));
    manager->deselectAsset(shown[0]);

    // The file of a selected photo goes; the other survives as a new object.
    fs::remove(root / "Beach/b.png");
    fetch();
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(names(manager->selectedAssets()), (std::vector<std::string>{"a.png"}));
    // The fetch builds new asset objects, so a selection that went by pointer would lose every
    // photo. It is matched by file instead, and the selected entry is replaced by the fresh
    // object.
    EXPECT_NE(manager->selectedAssets()[0].get(), shown[2].get());
    EXPECT_TRUE(manager->isAssetSelected(manager->fetchedAssets()[1]));

    // Library order after a fetch: selecting c then a hands out c, a reversed.
    manager->selectAsset(manager->fetchedAssets()[0]);
    fetch();
    EXPECT_EQ(names(manager->selectedAssets()), (std::vector<std::string>{"c.jpg", "a.png"}));
}

// A folder library cannot hold two albums of one name, so this loader plays
// the library's answers for them: the first album's, then both albums'.
struct TwinAlbumsLoader : LXAssetsLoader {
    using LXAssetsLoader::LXAssetsLoader;
    // The second list contains the first one as well, because each answer carries everything found
    // so far and not just what is new.
    LXAssets first, both;
    void fetchAssetsFromAlbum(const std::string&, Block block) override {
        // The old list is cleared at once, while the answers come later on the main queue. The
        // list is set before each call of the block, so that whoever reads the loader from within
        // the block sees what is being counted. The queued task holds a bare pointer to the
        // loader, which must therefore stay alive until both answers are out.
        removeFetchedAssets();
        platform::dispatch::mainQueue()->async([this, block] {
            fetched_ = first;
            block(fetched_, std::nullopt);
            fetched_ = both;
            block(fetched_, std::nullopt);
        });
    }
};

TEST_F(PhotoLoaders, TwoAlbumsOfOneNameShowAsManyAssetsAsTheyCount) {
    auto loader = std::make_shared<TwinAlbumsLoader>(library, LXFilter::filterWithType(0));
    auto groups = library->groups();
    loader->first = groups[0]->assets();
    loader->both = loader->first;
    // The first album brings three assets and this one two more, as the unreadable picture counts
    // as an asset too. Hence the totals 3 and then 5.
    for (const auto& a : groups[2]->assets()) {
        loader->both.push_back(a);
    }
    auto manager = LXAssetsManager::managerWithLoader(loader);
    std::vector<size_t> counts, shown;
    manager->fetchAssetsWithAlbumName("Beach", [&](size_t n, const auto&) {
        counts.push_back(n);
        // Taken inside the callback, so the manager must have updated its own list before it
        // passes the count on. If it added each answer to the last instead of replacing it, the
        // second entry would be 8 and not 5.
        shown.push_back(manager->fetchedAssets().size());
    });
    pumpUntil([&] { return counts.size() == 2; });
    EXPECT_EQ(counts, (std::vector<size_t>{3, 5}));
    EXPECT_EQ(shown, counts);
}

// Two separate objects for one file count as the same photo. The second add leaves the first
// object in place, removing a photo that is not held changes nothing, and a photo can be removed
// through its twin.
TEST_F(PhotoLoaders, AContainerHoldsEachPhotoOnce) {
    auto a = std::make_shared<platform::device::Asset>(root / "Beach/a.png",
                                                       platform::device::AssetType::Photo);
    auto sameFile = std::make_shared<platform::device::Asset>(root / "Beach/a.png",
                                                              platform::device::AssetType::Photo);
    auto other = std::make_shared<platform::device::Asset>(root / "Beach/b.png",
                                                           platform::device::AssetType::Photo);
    LXAssetsContainer c;
    c.addAsset(a);
    c.addAsset(sameFile);
    c.removeAsset(other);
    EXPECT_EQ(c.count(), 1u);
    EXPECT_EQ(c.assetSimilarTo(sameFile), a);
    c.removeAsset(sameFile);
    EXPECT_EQ(c.count(), 0u);
}

// ---- picture helpers

// Four quadrants: red, green / blue, white (top left to bottom right).
std::shared_ptr<platform::graphics::Image> quadrants(int w, int h, ImageOrientation o,
                                                     double scale = 1) {
    // The stored pixels are laid out the same way for every orientation; the orientation and scale
    // are only attached to the finished bitmap. This lets a test tell a real redraw from a changed
    // label.
    platform::image::Image::Bytes rgba;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t c = y < h / 2 ? (x < w / 2 ? 0xFF0000FF : 0x00FF00FF)
                                   : (x < w / 2 ? 0x0000FFFF : 0xFFFFFFFF);
            rgba.insert(rgba.end(), {static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                                     static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        }
    }
    return platform::graphics::Image::withBitmap(platform::image::Image::fromRGBA(w, h, rgba),
                                                 scale, o);
}

TEST(PictureHelpers, TheEightOrientationsStandUprightWithTheirQuadrantsInPlace) {
    constexpr uint32_t R = 0xFF0000FF, G = 0x00FF00FF, B = 0x0000FFFF, W = 0xFFFFFFFF;
    struct Case {
        ImageOrientation o;
        // The upright picture's top-left, top-right, bottom-left, bottom-right.
        uint32_t tl, tr, bl, br;
    };
    // Each row follows from the stored layout, R G over B W. For Right, the picture is turned a
    // quarter clockwise: the left column, read from the bottom up, becomes the top row (B, R), and
    // the right column becomes the bottom row (W, G). LeftMirrored swaps rows and columns, so R
    // and W stay while G and B change places.
    const Case cases[] = {
        {ImageOrientation::Up, R, G, B, W},           {ImageOrientation::Down, W, B, G, R},
        {ImageOrientation::Left, G, W, R, B},         {ImageOrientation::Right, B, R, W, G},
        {ImageOrientation::UpMirrored, G, R, W, B},   {ImageOrientation::DownMirrored, B, W, R, G},
        {ImageOrientation::LeftMirrored, R, B, G, W}, {ImageOrientation::RightMirrored, W, G, B, R},
    };
    for (const auto& c : cases) {
        auto turned = quadrants(400, 300, c.o);
        auto up = c_imageUsingUpOrientation(turned);
        ASSERT_TRUE(up);
        EXPECT_EQ(up->imageOrientation(), ImageOrientation::Up);
        const bool quarter = platform::graphics::isQuarterTurn(c.o);
        EXPECT_EQ(up->size().width, quarter ? 300 : 400);
        EXPECT_EQ(up->size().height, quarter ? 400 : 300);
        const auto& px = *up->bitmap();
        // The samples lie in the middle of each quadrant, well away from the borders where a
        // redraw may blend colours. For an upright picture of 300x400 the first is at (75, 100).
        const int w = px.width(), h = px.height();
        EXPECT_EQ(px.pixel(w / 4, h / 4), c.tl) << static_cast<int>(c.o);
        EXPECT_EQ(px.pixel(3 * w / 4, h / 4), c.tr) << static_cast<int>(c.o);
        EXPECT_EQ(px.pixel(w / 4, 3 * h / 4), c.bl) << static_cast<int>(c.o);
        EXPECT_EQ(px.pixel(3 * w / 4, 3 * h / 4), c.br) << static_cast<int>(c.o);
        if (c.o == ImageOrientation::Up) {
            // A picture that already stands upright comes back as the same object, without a
            // redraw.
            EXPECT_EQ(up, turned);
        }
    }
    // The redraw keeps the picture's scale, so its size in points stays.
    auto retina = c_imageUsingUpOrientation(quadrants(400, 300, ImageOrientation::Right, 2));
    EXPECT_EQ(retina->scale(), 2);
    // 400x300 pixels turned a quarter make 300x400, which at scale 2 is 150x200 points.
    EXPECT_EQ(retina->size().width, 150);
    EXPECT_EQ(retina->size().height, 200);
}

TEST(PictureHelpers, ThumbnailsAreScreenPixelsAndNeverEnlarged) {
    // The pixel counts below rest on this scale: 100 points at scale 2 are 200 pixels. On another
    // scale they would mean nothing, so the test stops here.
    ASSERT_EQ(platform::uikit::Screen::mainScreen().scale(), 2);
    auto big = quadrants(640, 480, ImageOrientation::Up);
    auto thumb = c_thumbnailWithSize(big, {100, 100});
    EXPECT_EQ(thumb->bitmap()->width(), 200);
    EXPECT_EQ(thumb->bitmap()->height(), 200);
    // The screen's scale is already worked into the pixels, so the thumbnail itself carries scale
    // 1 and measures 200 points a side, not 100.
    EXPECT_EQ(thumb->scale(), 1);
    EXPECT_EQ(thumb->bitmap()->pixel(50, 50), 0xFF0000FFu);  // squeezed, not cropped
    EXPECT_EQ(thumb->bitmap()->pixel(150, 150), 0xFFFFFFFFu);
    auto small = quadrants(150, 150, ImageOrientation::Up);
    // 150 pixels are fewer than the 200 asked for, so the picture itself is returned instead of an
    // enlarged copy.
    EXPECT_EQ(c_thumbnailWithSize(small, {100, 100}), small);
    // Halving goes by the picture's own pixels, 640x480 to 320x240, and takes no account of the
    // screen's scale.
    auto half = c_imageWithHalfSize(big);
    EXPECT_EQ(half->bitmap()->width(), 320);
    EXPECT_EQ(half->bitmap()->height(), 240);
}

}  // namespace
