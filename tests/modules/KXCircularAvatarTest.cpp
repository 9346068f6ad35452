// The composite group avatar: its layout for a 200-point square, the bites,
// and the pictures themselves (written as PNG files to look at: set
// CORVEX_SNAPSHOT_DIR to keep them).
#include "modules/groups/KXCircularAvatar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

CVXImageRef solid(uint8_t r, uint8_t g, uint8_t b, int side = 64) {
    platform::image::Image::Bytes rgba(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 0xFF;
    }
    return platform::image::Image::fromRGBA(side, side, rgba);
}

std::vector<CVXImageRef> pictures(size_t n) {
    const uint8_t colours[6][3] = {{220, 40, 40},  {40, 160, 60},  {40, 80, 220},
                                   {230, 200, 30}, {180, 50, 190}, {30, 190, 200}};
    std::vector<CVXImageRef> images;
    for (size_t i = 0; i < n; ++i) {
        images.push_back(solid(colours[i][0], colours[i][1], colours[i][2]));
    }
    return images;
}

constexpr uint32_t kBackground = 0xFFFFFFCC;

uint32_t rgbaOf(const CVXImageRef& image) {
    return image->pixel(0, 0);
}

}  // namespace

// The Part's numbers for W = 200: radius, centres and bite directions.
TEST(KXCircularAvatarTest, LayoutFor200Points) {
    struct Case {
        size_t n;
        double radius;
        std::vector<std::pair<double, double>> centres;
        std::vector<double> angles;
    };
    std::vector<Case> cases = {
        {1, 100, {{100, 100}}, {0}},
        {2, 52.63158, {{66.5055, 66.5055}, {133.4945, 133.4945}}, {45, 0}},
        {3, 48.780487, {{100, 48.7805}, {55.6426, 125.6098}, {144.3574, 125.6098}}, {120, 0, -120}},
        {4,
         44.444443,
         {{60.7163, 60.7163}, {60.7163, 139.2837}, {139.2837, 139.2837}, {139.2837, 60.7163}},
         {90, 0, -90, -180}},
        {5,
         40,
         {{100, 40},
          {42.9366, 81.4590},
          {64.7329, 148.5410},
          {135.2671, 148.5410},
          {157.0634, 81.4590}},
         {144, 72, 0, -72, -144}},
    };
    // Only the first five of six are placed, as with five.
    Case six = cases.back();
    six.n = 6;
    cases.push_back(six);
    for (const auto& c : cases) {
        KXCircularAvatar avatar({200, 200}, pictures(c.n));
        const auto& items = avatar.avatarItems();
        ASSERT_EQ(items.size(), c.centres.size()) << c.n;
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& frame = items[i]->frame();
            EXPECT_NEAR(items[i]->cycleRadius(), c.radius, 1e-4) << c.n << " item " << i;
            EXPECT_NEAR(frame.width, 2 * c.radius, 2e-4);
            EXPECT_NEAR(frame.x + frame.width / 2, c.centres[i].first, 1e-4)
                << c.n << " item " << i;
            EXPECT_NEAR(frame.y + frame.height / 2, c.centres[i].second, 1e-4)
                << c.n << " item " << i;
            EXPECT_EQ(items[i]->rotateAngle(), c.angles[i]);
            double bite = (c.n == 1 || (c.n == 2 && i == 1)) ? 1 : 35;
            EXPECT_EQ(items[i]->cycleClipAngle(), bite) << c.n << " item " << i;
        }
    }
    EXPECT_TRUE(KXCircularAvatar({200, 200}, {}).avatarItems().empty());
}

// The pictures: none gives the bare translucent square; one is that image
// itself; more are clipped circles on it with their bites cut out, later
// ones over earlier ones. Each count is written as a PNG.
TEST(KXCircularAvatarTest, CompositePictures) {
    const char* kept = std::getenv("CORVEX_SNAPSHOT_DIR");
    std::filesystem::path dir = kept ? std::filesystem::path(kept)
                                     : std::filesystem::temp_directory_path() / "corvex-avatars";
    std::filesystem::create_directories(dir);
    for (size_t n = 0; n <= 6; ++n) {
        auto images = pictures(n);
        KXCircularAvatar avatar({200, 200}, images);
        auto image = avatar.avatarImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(avatar.avatarImage(), image) << "made once";
        auto png = image->pngData();
        ASSERT_TRUE(png);
        std::ofstream(dir / ("group-avatar-" + std::to_string(n) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()),
                   static_cast<std::streamsize>(png->size()));
        if (n == 1) {
            EXPECT_EQ(image, images[0]);
            continue;
        }
        EXPECT_EQ(image->width(), 200);
        EXPECT_EQ(image->height(), 200);
        EXPECT_EQ(image->pixel(1, 1), kBackground) << n;
        if (n == 0) {
            EXPECT_EQ(image->pixel(100, 100), kBackground);
            continue;
        }
        // Each item's centre shows its own picture.
        const auto& items = avatar.avatarItems();
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& f = items[i]->frame();
            EXPECT_EQ(image->pixel(static_cast<int>(f.x + f.width / 2),
                                   static_cast<int>(f.y + f.height / 2)),
                      rgbaOf(images[i]))
                << n << " item " << i;
        }
    }
    // Two: the first bites towards the second (down and to the right), where
    // the background shows through between them; its other side is whole.
    auto images = pictures(2);
    KXCircularAvatar two({200, 200}, images);
    auto image = two.avatarImage();
    const auto& first = two.avatarItems()[0]->frame();
    const double cx = first.x + first.width / 2, cy = first.y + first.height / 2;
    const double r = first.width / 2;
    const double toward = 45 * M_PI / 180;
    auto at = [&](double angle, double distance) {
        return image->pixel(static_cast<int>(cx + distance * std::cos(angle)),
                            static_cast<int>(cy + distance * std::sin(angle)));
    };
    // Inside the circle but in the bite, just short of the second picture.
    EXPECT_EQ(at(toward + 30 * M_PI / 180, r - 4), kBackground);
    EXPECT_EQ(at(toward + M_PI, r - 4), rgbaOf(images[0]));
    // The item pictures themselves have the bite as transparent pixels.
    auto item = two.avatarItems()[0]->itemImage();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->pixel(static_cast<int>(r + (r - 4) * std::cos(toward + 0.5)),
                          static_cast<int>(r + (r - 4) * std::sin(toward + 0.5))) &
                  0xFF,
              0u);
    EXPECT_EQ(item->pixel(static_cast<int>(r), static_cast<int>(r)), rgbaOf(images[0]));
}
