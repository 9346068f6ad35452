// The device stand-ins read from folders a person fills: the address book's
// vCards, photo albums, the camera's stills with QR codes in them, the image
// picker, saving to the album with access refused or not, and system sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVEX_COUNTED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVEX_COUNTED_HEAP 1
#endif
#endif
#ifdef CORVEX_COUNTED_HEAP
// The sanitizers' allocator answers these (declared by hand: not every
// compiler ships their header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_heap_size();
#endif

#include "platform/device/AddressBook.h"
#include "platform/device/Camera.h"
#include "platform/device/ImagePicker.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/device/QRCode.h"
#include "platform/device/SystemSound.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::device;
namespace fs = std::filesystem;
using platform::graphics::Size;
using Bytes = platform::image::Image::Bytes;

void writeBytes(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void writePng(const fs::path& file, int w, int h) {
    writeBytes(file, *testsupport::halves(w, h)->pngData());
}

TEST(AddressBook, ReadsThePeopleOfEveryCardFileOnlyOnceThePersonAllowedIt) {
    testsupport::ScopedTempHome home;
    fs::copy(fs::path(testsupport::sourceDir()) / "tests/platform/device/fixtures/AddressBook",
             AddressBook::defaultFolder(), fs::copy_options::recursive);
    AddressBook book;
    // Not yet asked: nothing is read.
    EXPECT_TRUE(book.people().empty());

    auto ask = [&book] {
        auto answered = std::make_shared<std::atomic<int>>(0);
        auto answeredOn = std::make_shared<std::thread::id>();
        book.requestAccess([answered, answeredOn](bool granted) {
            *answeredOn = std::this_thread::get_id();
            *answered = granted ? 1 : 2;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return *answered != 0; }));
        // Answered off the calling thread, so a caller may wait for it.
        EXPECT_NE(*answeredOn, std::this_thread::get_id());
        return answered->load() == 1;
    };
    // Nobody to ask: refused, and asked again next time.
    EXPECT_FALSE(ask());
    EXPECT_EQ(AddressBook::authorizationStatus(), AuthorizationStatus::NotDetermined);

    // The person answers once; the answer is remembered.
    std::atomic<int> asked{0};
    AddressBook::setAsker([&](std::function<void(bool)> answer) {
        ++asked;
        answer(true);
        answer(false);  // a second answer counts for nothing
    });
    EXPECT_TRUE(ask());
    EXPECT_TRUE(ask());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(AddressBook::authorizationStatus(), AuthorizationStatus::Authorized);

    auto people = book.people();
    // crew.VCF sorts before family.vcf; the card without an end is dropped.
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(people[0].compositeName, "");
    EXPECT_EQ(people[0].firstName, "John");
    EXPECT_EQ(people[0].lastName, "Smith");
    EXPECT_EQ(people[0].phones, (std::vector<std::string>{"555-0100"}));
    EXPECT_EQ(people[1].compositeName, "张 三");
    EXPECT_EQ(people[1].phones, (std::vector<std::string>{"138-0013-8000", "+86 10 6552 0000"}));
    EXPECT_EQ(people[2].firstName, "Anna, Maria");
    EXPECT_TRUE(people[2].phones.empty());

    // A refusal is remembered too, and nothing is read after it.
    AddressBook::setAuthorizationStatus(AuthorizationStatus::NotDetermined);
    AddressBook::setAsker([&](std::function<void(bool)> answer) {
        ++asked;
        answer(false);
    });
    EXPECT_FALSE(ask());
    EXPECT_FALSE(ask());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(book.people().empty());
    AddressBook::setAsker(nullptr);
    AddressBook::setAuthorizationStatus(AuthorizationStatus::NotDetermined);
}

// The heap the process holds now, where the build can tell it (the
// sanitizers' allocator counts every block); nothing elsewhere.
std::optional<size_t> heapInUse() {
#ifdef CORVEX_COUNTED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return std::nullopt;
#endif
}

// The most heap held above the start while `work` runs, sampled every
// millisecond; nothing where the build cannot tell.
template <class Work>
std::optional<size_t> peakHeapDuring(Work work) {
    const auto start = heapInUse();
    if (!start) {
        work();
        return std::nullopt;
    }
    std::atomic<bool> done{false};
    std::atomic<size_t> peak{*start};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), *heapInUse());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak - std::min(peak.load(), *start);
}

TEST(AddressBook, AGreatBookIsReadWholeAndABrokenCardOrFloodOfLinesCostsLittle) {
    testsupport::ScopedTempHome home;
    AddressBook::setAuthorizationStatus(AuthorizationStatus::Authorized);
    const fs::path folder = AddressBook::defaultFolder();
    fs::create_directories(folder);
    // 50,000 cards as a phone exports them (about 6 MB), one broken card in
    // the middle: no end, then bytes that are no text.
    {
        std::ofstream out(folder / "book.vcf", std::ios::binary);
        for (int i = 0; i < 50'000; ++i) {
            if (i == 25'000) {
                out << "BEGIN:VCARD\r\nFN:Half\r\nTEL:\xFF\xFE\x7F\r\n\x01\x02:\r\n";
            }
            out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Passenger;No. " << i
                << ";;;\r\nFN:Passenger No. " << i << "\r\nTEL;TYPE=CELL:+86 138 0000 " << i
                << "\r\nEND:VCARD\r\n";
        }
    }
    auto people = AddressBook().people();
    ASSERT_EQ(people.size(), 50'000u);
    EXPECT_EQ(people.front().compositeName, "Passenger No. 0");
    EXPECT_EQ(people[25'000].compositeName, "Passenger No. 25000");
    EXPECT_EQ(people.back().phones, (std::vector<std::string>{"+86 138 0000 49999"}));

    // Eight megabytes of line breaks and one card of 200,000 numbers:
    // read at the cost of the text, a line and a few numbers.
    {
        std::ofstream out(folder / "lines.vcf", std::ios::binary);
        out << std::string(8u << 20, '\n') << "BEGIN:VCARD\nFN:Many\n";
        for (int i = 0; i < 200'000; ++i) {
            out << "TEL:1\n";
        }
        out << "END:VCARD\n";
    }
    people.clear();
    people.shrink_to_fit();
    const auto peak = peakHeapDuring([&] { people = AddressBook().people(); });
    ASSERT_EQ(people.size(), 50'001u);
    EXPECT_EQ(people.back().compositeName, "Many");
    EXPECT_LE(people.back().phones.size(), 50u);
    if (peak) {
        EXPECT_LT(*peak, 96u << 20);
    }
    // A book past its size is read up to it.
    std::ofstream(folder / "zz.vcf", std::ios::binary)
        << std::string(AddressBook::kMaxBookBytes, ' ') << "BEGIN:VCARD\nFN:Late\nEND:VCARD\n";
    EXPECT_EQ(AddressBook().people().size(), 50'001u);
    AddressBook::setAuthorizationStatus(AuthorizationStatus::NotDetermined);
}

struct PhotoFixture : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    testsupport::ScopedTempHome home;
    fs::path photos = PhotoLibrary::defaultFolder();
    void SetUp() override {
        writePng(photos / "Cruise" / "IMG_0001.png", 400, 200);
        writePng(photos / "Cruise" / "IMG_0002.png", 60, 90);
        writeBytes(photos / "Cruise" / "broken.jpg", {1, 2, 3});
        writeBytes(photos / "Videos" / "clip.mp4", {0, 0, 0});
        std::ofstream(photos / "Cruise" / "readme.txt") << "not a photo";
    }
    void TearDown() override {
        PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Authorized);
        Camera::setAuthorizationStatus(AuthorizationStatus::Authorized);
    }
};

using PhotoLibraryTest = PhotoFixture;

TEST_F(PhotoLibraryTest, AlbumsAreFoldersAndAssetsTheirPictures) {
    PhotoLibrary library;
    std::vector<std::string> names;
    bool ended = false;
    library.enumerateGroups(
        [&](AssetsGroupPtr g) {
            if (!g) {
                ended = true;
                return;
            }
            names.push_back(g->name());
        },
        nullptr);
    EXPECT_TRUE(names.empty());  // answered on the main queue, later
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(names, (std::vector<std::string>{"Cruise", "Videos"}));
    EXPECT_TRUE(ended);

    auto groups = library.groups();
    auto cruise = groups[0];
    cruise->setAssetsFilter(AssetsFilter::AllPhotos);
    ASSERT_EQ(cruise->numberOfAssets(), 3u);
    auto first = cruise->assets()[0];
    EXPECT_EQ(first->dimensions(), (Size{400, 200}));
    EXPECT_EQ(first->thumbnail()->size(), (Size{75, 75}));
    EXPECT_EQ(first->aspectRatioThumbnail()->size(), (Size{75, 37.5}));
    PhotoLibrary::setScreenPixelSize({200, 300});
    EXPECT_EQ(first->fullScreenImage()->bitmap()->width(), 200);
    EXPECT_EQ(cruise->assets()[1]->fullScreenImage()->bitmap()->width(), 60);  // never enlarged
    PhotoLibrary::setScreenPixelSize({640, 1136});
    EXPECT_EQ(cruise->assets()[2]->thumbnail(), nullptr);  // broken.jpg
    EXPECT_TRUE(cruise->posterImage());
    EXPECT_EQ(library.assetForURL(first->url())->file(), first->file());

    // A photo filter leaves the video album empty, with no poster.
    groups[1]->setAssetsFilter(AssetsFilter::AllPhotos);
    EXPECT_EQ(groups[1]->numberOfAssets(), 0u);
    EXPECT_EQ(groups[1]->posterImage(), nullptr);
    groups[1]->setAssetsFilter(AssetsFilter::AllVideos);
    EXPECT_EQ(groups[1]->numberOfAssets(), 1u);

    PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Denied);
    std::optional<PhotoLibraryError> failed;
    library.enumerateGroups([&](AssetsGroupPtr) { ADD_FAILURE(); },
                            [&](const PhotoLibraryError& e) { failed = e; });
    platform::dispatch::drainMainQueue();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, PhotoLibrary::kErrorAccessDenied);
}

TEST_F(PhotoLibraryTest, CameraPhotosGiveUprightThumbnailsAndKeepNoWholePicture) {
    // Camera photos of 3,000 x 2,000, left half red; the last one stored a
    // quarter turn off ("turn right" in its tag).
    const auto jpeg = *testsupport::halves(3000, 2000)->jpegData(0.8);
    for (int i = 0; i < 4; ++i) {
        writeBytes(photos / "Camera" / ("IMG_" + std::to_string(i) + ".jpg"), jpeg);
    }
    writeBytes(photos / "Camera" / "IMG_9.jpg", testsupport::withOrientation(jpeg, 6));
    auto assets = PhotoLibrary().groups()[0]->assets();
    ASSERT_EQ(assets.size(), 5u);

    const auto before = heapInUse();
    std::vector<std::shared_ptr<platform::graphics::Image>> shown;
    for (const auto& asset : assets) {
        shown.push_back(asset->thumbnail());
        ASSERT_TRUE(shown.back());
        EXPECT_EQ(shown.back()->size(), (Size{75, 75}));
        EXPECT_EQ(shown.back()->bitmap()->width(), 150);
    }
    // Every asset still held, every thumbnail shown: no whole picture kept
    // (one would be 24 MB).
    if (before) {
        EXPECT_LT(*heapInUse(), *before + (4u << 20));
    }
    EXPECT_EQ(assets[0]->dimensions(), (Size{3000, 2000}));
    // The turned photo: 2,000 wide, its red half on top of its middle square.
    EXPECT_EQ(assets[4]->dimensions(), (Size{2000, 3000}));
    auto turned = shown[4]->bitmap();
    EXPECT_GT(turned->pixel(75, 10) >> 24, 200u);
    EXPECT_LT(turned->pixel(75, 140) >> 24, 60u);
    EXPECT_EQ(assets[4]->aspectRatioThumbnail()->bitmap()->width(), 100);
    EXPECT_EQ(assets[4]->aspectRatioThumbnail()->bitmap()->height(), 150);
    EXPECT_EQ(assets[4]->fullScreenImage()->bitmap()->height(), 960);

    // The whole picture lives while someone holds it, and goes with him.
    {
        auto full = assets[0]->fullResolutionImage();
        ASSERT_TRUE(full);
        EXPECT_EQ(full->bitmap()->width(), 3000);
        EXPECT_EQ(assets[0]->fullResolutionImage()->bitmap(), full->bitmap());
    }
    if (before) {
        EXPECT_LT(*heapInUse(), *before + (4u << 20));
    }
}

TEST_F(PhotoLibraryTest, PictureBombsAndCutPhotosShowAsNothingAtABoundedCost) {
    const auto good = *testsupport::halves(1200, 900)->jpegData(0.8);
    struct Case {
        std::string name, bytes;
    };
    const Case cases[] = {
        {"bomb.png", testsupport::blackPng(20000)},
        {"bomb.jpg", testsupport::jpegDeclaring(60000, 60000)},
        // Within the pixel limit, from a few hundred bytes: decoded at the
        // thumbnail's size, never at its own.
        {"declared.jpg", testsupport::jpegDeclaring(4000, 4000)},
        {"cut.jpg", std::string(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"empty.jpg", ""},
    };
    for (const auto& c : cases) {
        writeBytes(photos / "Mixed" / c.name, Bytes(c.bytes.begin(), c.bytes.end()));
    }
    auto group = PhotoLibrary().groups()[1];
    ASSERT_EQ(group->name(), "Mixed");
    const auto before = heapInUse();
    for (const auto& asset : group->assets()) {
        const std::string name = asset->file().filename().string();
        auto thumbnail = asset->thumbnail();
        if (name == "declared.jpg") {
            ASSERT_TRUE(thumbnail);
            EXPECT_EQ(thumbnail->bitmap()->width(), 150);
            EXPECT_EQ(asset->dimensions(), (Size{4000, 4000}));
            continue;
        }
        EXPECT_EQ(thumbnail, nullptr) << name;
        EXPECT_EQ(asset->dimensions(), Size{}) << name;
        EXPECT_EQ(asset->fullScreenImage(), nullptr) << name;
        EXPECT_EQ(asset->fullResolutionImage(), nullptr) << name;
    }
    if (before) {
        EXPECT_LT(*heapInUse(), *before + (4u << 20));
    }
}

TEST_F(PhotoLibraryTest, SavingToTheAlbumHonoursARefusal) {
    PhotoLibrary library;
    auto code = encodeQRCode("corvex.user://abc", 200);
    ASSERT_TRUE(code);
    std::vector<std::optional<PhotoLibraryError>> results;
    auto done = [&](std::optional<PhotoLibraryError> e) { results.push_back(e); };

    library.writeImageToSavedPhotosAlbum(code, done);
    library.writeImageToSavedPhotosAlbum(code, done);
    PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Denied);
    library.writeImageToSavedPhotosAlbum(code, done);
    platform::dispatch::drainMainQueue();

    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);
    ASSERT_TRUE(results[2]);
    EXPECT_EQ(results[2]->code, PhotoLibrary::kErrorAccessDenied);
    fs::path album = photos / PhotoLibrary::kSavedPhotosAlbum;
    EXPECT_TRUE(fs::exists(album / "IMG_0001.png"));
    EXPECT_TRUE(fs::exists(album / "IMG_0002.png"));
    EXPECT_FALSE(fs::exists(album / "IMG_0003.png"));
    // What was saved is the code, readable again.
    auto saved = platform::graphics::Image::withContentsOfFile(album / "IMG_0002.png");
    EXPECT_EQ(decodeQRCode(*saved), "corvex.user://abc");
}

struct Picked : ImagePickerDelegate {
    std::vector<ImagePickerInfo> infos;
    int cancelled = 0;
    void imagePickerDidFinishPickingMediaWithInfo(ImagePicker&,
                                                  const ImagePickerInfo& info) override {
        infos.push_back(info);
    }
    void imagePickerDidCancel(ImagePicker&) override { ++cancelled; }
};

TEST_F(PhotoLibraryTest, ThePickerGivesUprightPicturesFromCameraAndAlbums) {
    Camera::setFolder({});
    ImagePicker picker;
    auto delegate = std::make_shared<Picked>();
    picker.setDelegate(delegate);
    picker.setSourceType(ImagePickerSourceType::Camera);
    EXPECT_FALSE(ImagePicker::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    EXPECT_FALSE(picker.takePicture());

    // The camera stored a 32 x 16 picture, left half red, with "turn right"
    // in its tag: picked, it stands 16 x 32 with the red half on top.
    auto jpeg = testsupport::halves(32, 16)->jpegData(1.0);
    writeBytes(Camera::defaultFolder() / "still.jpg", testsupport::withOrientation(*jpeg, 6));
    EXPECT_TRUE(ImagePicker::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    picker.setAllowsEditing(true);
    ASSERT_TRUE(picker.takePicture());
    ASSERT_EQ(delegate->infos.size(), 1u);
    const auto& info = delegate->infos[0];
    EXPECT_EQ(info.mediaType, "public.image");
    auto original = info.originalImage->bitmap();
    EXPECT_EQ(original->width(), 16);
    EXPECT_EQ(original->height(), 32);
    EXPECT_GT((original->pixel(8, 4) >> 24) & 0xFF, 200u);  // red on top
    EXPECT_LT((original->pixel(8, 28) >> 24) & 0xFF, 60u);
    EXPECT_EQ(info.editedImage->bitmap()->width(), 16);  // the middle square
    EXPECT_EQ(info.editedImage->bitmap()->height(), 16);

    Camera::setAuthorizationStatus(AuthorizationStatus::Denied);
    EXPECT_FALSE(picker.takePicture());

    picker.setSourceType(ImagePickerSourceType::PhotoLibrary);
    picker.setAllowsEditing(false);
    auto assets = PhotoLibrary().groups()[0]->assets();
    ASSERT_TRUE(picker.pickAsset(*assets[1]));
    EXPECT_EQ(delegate->infos.back().originalImage->bitmap()->width(), 60);
    EXPECT_EQ(delegate->infos.back().editedImage, nullptr);
    EXPECT_EQ(delegate->infos.back().referenceURL, assets[1]->url());
    EXPECT_FALSE(picker.pickAsset(*assets[2]));  // no picture in it
    picker.cancel();
    EXPECT_EQ(delegate->cancelled, 1);
    EXPECT_EQ(delegate->infos.size(), 2u);
}

struct Decoded : QRScannerDelegate {
    std::vector<std::string> texts;
    void scannerDidDecode(QRScanner&, const std::string& text) override { texts.push_back(text); }
};

TEST_F(PhotoLibraryTest, TheScannerReadsCodesFromTheCamerasStills) {
    Camera::setFolder({});
    // A code on a grey page, and a still with no code.
    auto code = encodeQRCode("corvex.group://群 42", 180);
    ASSERT_TRUE(code);
    EXPECT_EQ(decodeQRCode(*code), "corvex.group://群 42");
    writeBytes(Camera::defaultFolder() / "a.png", *code->bitmap()->pngData());
    writePng(Camera::defaultFolder() / "b.png", 100, 100);

    auto scanner = QRScanner::create();
    auto delegate = std::make_shared<Decoded>();
    EXPECT_FALSE(scanner->scanCameraFrame());  // not scanning yet
    scanner->setDelegate(delegate);
    EXPECT_FALSE(scanner->scanCameraFrame());  // b.png comes next: nothing in it
    EXPECT_TRUE(scanner->scanCameraFrame());   // a.png
    EXPECT_TRUE(delegate->texts.empty());      // delivered on the main queue
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(delegate->texts, (std::vector<std::string>{"corvex.group://群 42"}));

    // A scan rectangle that misses the code reads nothing.
    scanner->setScanRect({0, 0, 20, 20});
    EXPECT_FALSE(scanner->feedFrame(*code));
    scanner->setDelegate({});
    scanner->setScanRect({});
    EXPECT_FALSE(scanner->feedFrame(*code));
}

TEST_F(PhotoLibraryTest, WhileScanningTheScannerTakesTheCamerasStillsAtItsPace) {
    Camera::setFolder({});
    auto code = encodeQRCode("corvex.user://a@b", 180);
    ASSERT_TRUE(code);
    writeBytes(Camera::defaultFolder() / "a.png", *code->bitmap()->pngData());
    auto scanner = QRScanner::create();
    auto delegate = std::make_shared<Decoded>();
    int told = 0;
    scanner->setFrameObserver([&] { ++told; });
    // One tick of the pace; true when a still arrived on the main queue.
    auto tick = [&](std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        const uint64_t before = scanner->framesTaken();
        clock->advance(std::chrono::milliseconds(200));
        return testsupport::waitUntil(
            [&] {
                platform::dispatch::drainMainQueue();
                return scanner->framesTaken() > before;
            },
            wait);
    };
    const auto briefly = std::chrono::milliseconds(300);

    EXPECT_FALSE(tick(briefly));  // not scanning: no camera
    scanner->setDelegate(delegate);
    ASSERT_TRUE(tick());
    ASSERT_TRUE(tick());
    // A code that stays in view is told once.
    EXPECT_EQ(delegate->texts, (std::vector<std::string>{"corvex.user://a@b"}));
    EXPECT_EQ(told, 2);
    ASSERT_TRUE(scanner->latestFrame());
    EXPECT_EQ(scanner->latestFrame()->bitmap()->width(), 180);

    // A scan rectangle in a preview's points: the 180-pixel still shows as
    // 360 x 360 in the middle of a 360 x 640 preview, so a frame around
    // the middle reads it and one in the top band does not.
    scanner->setPreviewSize({360, 640});
    scanner->setScanRect({0, 140, 360, 360});
    EXPECT_TRUE(scanner->feedFrame(*code));
    scanner->setScanRect({0, 0, 360, 140});
    EXPECT_FALSE(scanner->feedFrame(*code));
    // After a frame without it, the code is told again.
    scanner->setScanRect({0, 140, 360, 360});
    EXPECT_TRUE(scanner->feedFrame(*code));
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(delegate->texts,
              (std::vector<std::string>{"corvex.user://a@b", "corvex.user://a@b"}));

    // Stopped: the camera rests. Started again with the same code in view:
    // it was told already.
    scanner->setDelegate({});
    EXPECT_FALSE(tick(briefly));
    EXPECT_EQ(scanner->framesTaken(), 2u);
    scanner->setScanRect({});
    scanner->setDelegate(delegate);
    ASSERT_TRUE(tick());
    EXPECT_EQ(delegate->texts.size(), 2u);
}

TEST(QRCodes, TheMarginIsTheCallersOrTheLibrarysAndOtherSymbologiesReadNothing) {
    const std::string text = "corvex.group://g1@group.ship.local";
    // The first row with a dark pixel: the top finder pattern's edge.
    auto firstDark = [](const platform::graphics::Image& image) {
        const auto& b = *image.bitmap();
        for (int y = 0; y < b.height(); ++y) {
            for (int x = 0; x < b.width(); ++x) {
                if (((b.pixel(x, y) >> 24) & 0xFF) < 128) {
                    return y;
                }
            }
        }
        return b.height();
    };
    // The margin is a least quiet zone in pixels; the library centres the
    // code, scaled by whole pixels a module, in what is left.
    auto wide = encodeQRCode(text, 400, 100);
    auto library = encodeQRCode(text, 400, kQRCodeLibraryMargin);
    ASSERT_TRUE(wide && library);
    EXPECT_EQ(library->bitmap()->width(), 400);
    EXPECT_EQ(wide->bitmap()->width(), 400);
    EXPECT_GE(firstDark(*wide), 100);
    EXPECT_LT(firstDark(*library), firstDark(*wide));
    EXPECT_EQ(library->bitmap()->rgbaData(), encodeQRCode(text, 400, 0)->bitmap()->rgbaData());
    EXPECT_EQ(decodeQRCode(*library), text);
    EXPECT_EQ(decodeQRCode(*wide), text);
    // Stripes of a one-dimensional code are no QR code.
    std::vector<uint8_t> stripes(200 * 100, 255);
    for (int x = 20; x < 180; x += 6) {
        for (int y = 0; y < 100; ++y) {
            stripes[size_t(y) * 200 + size_t(x)] = 0;
            stripes[size_t(y) * 200 + size_t(x) + 1] = 0;
        }
    }
    EXPECT_FALSE(decodeQRCodeLuminance(stripes.data(), 200, 100, {0, 0, 200, 100}));
    EXPECT_FALSE(encodeQRCode(std::string(8000, 'x'), 400));
}

TEST(SystemSounds, CallsAreRecordedAndCompletionsRunAfterTheSound) {
    testsupport::ScopedVirtualClock clock;
    testsupport::ScopedTempHome home;
    SystemSounds::clearRecordedCalls();
    SystemSoundID missing = 0;
    EXPECT_EQ(SystemSounds::create(home.root() / "nothing.caf", &missing), kSystemSoundErrorNoFile);

    fs::create_directories(home.root());
    std::ofstream(home.root() / "ring.m4r") << "ring";
    SystemSoundID ring = 0;
    ASSERT_EQ(SystemSounds::create(home.root() / "ring.m4r", &ring), 0);
    int rings = 0;
    // A ring that plays again each time it ends, with a vibration, until
    // its completion is removed.
    ASSERT_EQ(SystemSounds::addCompletion(ring,
                                          [&](SystemSoundID id) {
                                              ++rings;
                                              SystemSounds::play(id);
                                              SystemSounds::play(kSystemSoundID_Vibrate);
                                          }),
              0);
    SystemSounds::setSoundDuration(2);
    SystemSounds::play(ring);
    auto pump = [&](double seconds) {
        auto& c = *clock;
        for (int i = 0; i < seconds * 10; ++i) {
            c.advance(std::chrono::milliseconds(100));
            platform::dispatch::drainMainQueue();
        }
    };
    pump(5);
    EXPECT_EQ(rings, 2);
    SystemSounds::removeCompletion(ring);
    EXPECT_EQ(SystemSounds::dispose(ring), 0);
    SystemSounds::play(kSystemSoundID_Vibrate);
    pump(5);
    EXPECT_EQ(rings, 2);
    EXPECT_EQ(SystemSounds::dispose(ring), kSystemSoundErrorBadID);

    using Call = SystemSounds::Call;
    std::string file = (home.root() / "ring.m4r").string();
    EXPECT_EQ(SystemSounds::recordedCalls(),
              (std::vector<Call>{{"create", ring, file},
                                 {"play", ring, ""},
                                 {"complete", ring, ""},
                                 {"play", ring, ""},
                                 {"play", kSystemSoundID_Vibrate, ""},
                                 {"complete", ring, ""},
                                 {"play", ring, ""},
                                 {"play", kSystemSoundID_Vibrate, ""},
                                 {"dispose", ring, ""},
                                 {"play", kSystemSoundID_Vibrate, ""},
                                 {"dispose", ring, ""}}));
    SystemSounds::setSoundDuration(1);
}

}  // namespace
