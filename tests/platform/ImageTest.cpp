#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

#include "platform/image/Image.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempHome.h"

using platform::image::Image;
using testsupport::halves;
using testsupport::kBlue;
using testsupport::kRed;
using testsupport::withOrientation;

namespace {

// Within a few steps per channel, as JPEG keeps them.
bool near(uint32_t a, uint32_t b) {
    for (int shift = 8; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 40) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(Image, CameraOrientationIsAppliedWhenRead) {
    auto stored = halves(32, 16);
    auto jpeg = stored->jpegData(1.0);
    ASSERT_TRUE(jpeg);

    auto plain = Image::fromData(*jpeg);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width(), 32);
    EXPECT_TRUE(near(plain->pixel(4, 8), kRed));

    // 6: turn a quarter clockwise; the left half ends up on top.
    auto turned = Image::fromData(withOrientation(*jpeg, 6));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 16);
    EXPECT_EQ(turned->height(), 32);
    EXPECT_TRUE(near(turned->pixel(8, 4), kRed));
    EXPECT_TRUE(near(turned->pixel(8, 28), kBlue));

    // 3: half a turn; the left half ends up on the right.
    auto flipped = Image::fromData(withOrientation(*jpeg, 3));
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->width(), 32);
    EXPECT_TRUE(near(flipped->pixel(28, 8), kRed));

    testsupport::ScopedTempHome home;
    std::filesystem::create_directories(home.root());
    auto file = home.root() / "camera.jpg";
    auto bytes = withOrientation(*jpeg, 6);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    auto fromFile = Image::fromFile(file);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->height(), 32);
}

TEST(Image, ScalesAndRefusesWhatIsNoImage) {
    auto image = halves(40, 20);
    auto small = image->scaledToSize(10, 5);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 10);
    EXPECT_EQ(small->height(), 5);
    EXPECT_TRUE(near(small->pixel(1, 2), kRed));
    EXPECT_TRUE(near(small->pixel(8, 2), kBlue));
    EXPECT_EQ(image->scaledToSize(0, 5), nullptr);
    EXPECT_EQ(image->scaledToSize(10, -1), nullptr);
    EXPECT_EQ(image->pixel(40, 0), 0u);

    EXPECT_EQ(Image::fromData(std::string_view("<html>404 Not Found</html>")), nullptr);
    EXPECT_EQ(Image::fromData(Image::Bytes{}), nullptr);
    EXPECT_EQ(Image::fromRGBA(2, 2, Image::Bytes(15)), nullptr);
    EXPECT_EQ(Image::fromFile("/nonexistent/x.png"), nullptr);
}

namespace {

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// A few kilobytes declaring 20,000 x 20,000 pixels once took 1-3.5 GB to
// decode: the declared size is read first, and only PNG, JPEG and GIF are
// decoded at all.
TEST(Image, PictureBombsAreRefusedBeforeAnythingIsDecoded) {
    using namespace testsupport;
    const auto png = blackPng(20000);
    ASSERT_LT(png.size(), 64u * 1024);
    testsupport::ScopedTempHome home;
    std::filesystem::create_directories(home.root());
    const long before = peakResidentKilobytes();
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"png", png},
        {"jpeg", jpegDeclaring(20000, 20000)},
        {"svg", svgDeclaring(20000, 20000)},
        {"small svg", svgDeclaring(8, 8)},
        {"gif screen", gifPixel(20000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Image::fromData(std::string_view(c.data)), nullptr);
        auto file = home.root() / c.name;
        std::ofstream(file, std::ios::binary) << c.data;
        EXPECT_EQ(Image::fromFile(file), nullptr);
    }
    EXPECT_LT(peakResidentKilobytes() - before, 200 * 1024) << "kilobytes more at the peak";

    // The limit is a setting: at 100 pixels a 10 x 10 picture passes, 11 x 11 does not.
    const uint64_t limit = Image::maxPixels();
    Image::setMaxPixels(100);
    EXPECT_TRUE(Image::fromData(std::string_view(blackPng(10))));
    EXPECT_EQ(Image::fromData(std::string_view(blackPng(11))), nullptr);
    Image::setMaxPixels(limit);
}

TEST(Image, ATwelveMegapixelPhotoAndAGifsFirstFrameStillDecode) {
    using namespace testsupport;
    auto photo = Image::filledSquare(16, 0x3366CC)->scaledToSize(4032, 3024)->jpegData(0.8);
    ASSERT_TRUE(photo);
    auto decoded = Image::fromData(*photo);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 4032);
    EXPECT_EQ(decoded->height(), 3024);

    // The frames after the first are not decoded, however large they say they are.
    for (const auto& gif : {gifPixel(), gifPixel(1, 60000)}) {
        auto pixel = Image::fromData(std::string_view(gif));
        ASSERT_TRUE(pixel);
        EXPECT_EQ(pixel->width(), 1);
        EXPECT_EQ(pixel->pixel(0, 0), kRed);
    }
}

// Drawing surfaces hold premultiplied pixels: each sample goes there rounded
// and comes back as near as its alpha allows, a clear pixel as nothing.
TEST(Image, PremultipliedPixelsRoundTrip) {
    struct Case {
        uint8_t r, g, b, a;
        uint32_t argb;
        uint32_t back;  // 0xRRGGBBAA
    };
    const Case cases[] = {
        {0xFF, 0x80, 0x00, 0xFF, 0xFFFF8000, 0xFF8000FF},
        {0xFF, 0x80, 0x01, 0x80, 0x80804001, 0xFF800280},
        {0x12, 0x34, 0x56, 0x00, 0x00000000, 0x00000000},
        {0xFF, 0xFF, 0xFF, 0x01, 0x01010101, 0xFFFFFF01},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Image::premultipliedARGB(c.r, c.g, c.b, c.a), c.argb) << std::hex << c.argb;
        EXPECT_EQ(Image::straightRGBA(c.argb), c.back) << std::hex << c.back;
    }

    Image::Bytes rgba = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x80};
    auto image = Image::fromRGBA(1, 2, rgba);
    ASSERT_TRUE(image);
    // Rows further apart than their pixels, as a surface's stride may be.
    std::vector<unsigned char> surface(2 * 12, 0xAB);
    image->writePremultipliedARGB(surface.data(), 12);
    Image::Bytes scratch;
    auto back = Image::fromPremultipliedARGB(surface.data(), 1, 2, 12, scratch);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(back->pixel(0, 1), 0x0000FF80u);
    EXPECT_FALSE(Image::fromPremultipliedARGB(nullptr, 1, 2, 12, scratch));
    EXPECT_FALSE(Image::fromPremultipliedARGB(surface.data(), 0, 1, 12, scratch));
}
