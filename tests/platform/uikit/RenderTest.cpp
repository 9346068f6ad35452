// The headless host draws a tree: labels, buttons, stretchable images and
// rounded, bordered layers, checked by a few pixel probes and written to a PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CairoContext.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/UIKitNames.h"

namespace {

using namespace platform::uikit;
using platform::graphics::Image;
using platform::host::HeadlessHost;

uint32_t rgb(uint32_t pixel) {
    return pixel >> 8;
}

// A 9 × 9 bubble image: a 3-pixel red frame around a white middle, to be
// stretched with 3-point caps.
std::shared_ptr<Image> bubble() {
    platform::image::Image::Bytes rgba;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            bool edge = x < 3 || x > 5 || y < 3 || y > 5;
            rgba.insert(rgba.end(), {uint8_t(edge ? 0xFF : 0xFF), uint8_t(edge ? 0 : 0xFF),
                                     uint8_t(edge ? 0 : 0xFF), 0xFF});
        }
    }
    return Image::withBitmap(platform::image::Image::fromRGBA(9, 9, rgba), 1);
}

std::shared_ptr<View> sampleTree() {
    auto root = Window::create({0, 0, 320, 480});
    root->setBackgroundColor(Color::hex(0xEFEFF4));

    auto title = Label::create({20, 20, 280, 30});
    title->setText("航程消息 Cruise chat");
    title->setFont(Font::boldSystemFontOfSize(20));
    title->setTextAlignment(TextAlignment::Center);
    root->addSubview(title);

    auto body = Label::create({20, 60, 280, 60});
    AttributedString text("今晚七点甲板见面 — see you on deck 😀");
    text.addColor(Color::redColor(), {0, 4});
    text.addColor(Color::blueColor(), {9, 20});
    body->setAttributedText(text);
    body->setNumberOfLines(0);
    body->setFont(Font::systemFontOfSize(16));
    root->addSubview(body);

    auto bubbleView = ImageView::create({20, 140, 200, 60});
    bubbleView->setImage(bubble()->resizableWithCapInsets({3, 3, 3, 3}));
    root->addSubview(bubbleView);
    auto bubbleText = Label::create({30, 150, 180, 40});
    bubbleText->setText("拉伸的气泡 stretched");
    root->addSubview(bubbleText);

    auto card = View::create({20, 220, 130, 90});
    card->setBackgroundColor(Color::hex(0xFFCC00));
    card->layer().setCornerRadius(16);
    card->layer().setBorderWidth(4);
    card->layer().setBorderColor(Color::hex(0x336699));
    card->setClipsToBounds(true);
    auto overflow = View::create({-20, -20, 60, 60});  // clipped by the rounded corner
    overflow->setBackgroundColor(Color::greenColor());
    card->addSubview(overflow);
    root->addSubview(card);

    auto gradientHost = View::create({170, 220, 130, 90});
    auto gradient = GradientLayer::layer();
    gradient->setFrame({0, 0, 130, 90});
    gradient->setColors({Color::hex(0x0066FF), Color::whiteColor()});
    gradientHost->layer().addSublayer(gradient);
    gradientHost->layer().setCornerRadius(45);
    gradientHost->layer().setMasksToBounds(true);
    root->addSubview(gradientHost);

    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame({20, 330, 280, 44});
    button->setBackgroundImage(
        Image::filled(0x1AAD19FF, {10, 10})->stretchableWithLeftCapWidth(5, 5), ControlStateNormal);
    button->setTitle("发送 Send", ControlStateNormal);
    button->setTitleColor(Color::whiteColor(), ControlStateNormal);
    button->layer().setCornerRadius(6);
    button->setClipsToBounds(true);
    root->addSubview(button);

    auto system = Button::buttonWithType(ButtonType::System);
    system->setFrame({20, 390, 130, 44});
    system->setTitle("取消", ControlStateNormal);
    system->layer().setBorderWidth(1);
    system->layer().setBorderColor(Color::tintColor());
    system->layer().setCornerRadius(8);
    root->addSubview(system);

    auto toggle = Switch::create({170, 396, 0, 0});
    toggle->setOn(true);
    root->addSubview(toggle);

    auto turned = Label::create({230, 380, 80, 20});
    turned->setText("竖排 rotated");
    turned->setFont(Font::systemFontOfSize(12));
    turned->setTransform(AffineTransform::rotation(M_PI / 2));
    turned->setCenter({300, 420});
    root->addSubview(turned);
    return root;
}

TEST(HeadlessHost, RendersASampleTreeWithProbesAndWritesAPNG) {
    auto root = sampleTree();
    auto bitmap = HeadlessHost::render(*root, 2.0);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixelWidth(), 640);
    EXPECT_EQ(bitmap->pixelHeight(), 960);
    // Background, the rounded card's yellow middle, its border, and the
    // corner outside the rounding (background again, not the green overflow).
    EXPECT_EQ(rgb(bitmap->pixelAtPoint({5, 470})), 0xEFEFF4u);
    EXPECT_EQ(rgb(bitmap->pixelAtPoint({85, 265})), 0xFFCC00u);
    EXPECT_EQ(rgb(bitmap->pixelAtPoint({85, 221})), 0x336699u);
    EXPECT_EQ(rgb(bitmap->pixelAtPoint({21, 221})), 0xEFEFF4u);
    EXPECT_EQ(rgb(bitmap->pixelAtPoint({30, 232})), 0x00FF00u)
        << "the overflow shows inside the corner";
    // The stretched bubble keeps a 3-point red frame and a white middle.
    EXPECT_EQ(rgb(bitmap->pixelAtPoint({21, 170})), 0xFF0000u);
    EXPECT_EQ(rgb(bitmap->pixelAtPoint({218.5, 170})), 0xFF0000u);
    EXPECT_EQ(rgb(bitmap->pixelAtPoint({25, 195})), 0xFFFFFFu);
    // The gradient runs blue at the top to white at the bottom.
    uint32_t top = bitmap->pixelAtPoint({235, 222}), bottom = bitmap->pixelAtPoint({235, 308});
    EXPECT_GT(top >> 8 & 0xFF, top >> 24 & 0xFF) << "more blue than red at the top";
    EXPECT_GT(bottom >> 24 & 0xFF, 0xF0u);
    // Button background under its title.
    EXPECT_EQ(rgb(bitmap->pixelAtPoint({25, 335})), 0x1AAD19u);
    // Text drew something dark in the title's row.
    bool ink = false;
    for (double x = 40; x < 280 && !ink; x += 0.5) {
        ink = (bitmap->pixelAtPoint({x, 35}) >> 24) < 0x60;
    }
    EXPECT_TRUE(ink);

    std::filesystem::path out = std::filesystem::temp_directory_path() / "corvex-uikit-sample.png";
    if (const char* dir = std::getenv("CORVEX_SNAPSHOT_DIR")) {
        out = std::filesystem::path(dir) / "uikit-sample.png";
    }
    ASSERT_TRUE(bitmap->writePNG(out));
    auto back = platform::image::Image::fromFile(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 640);
}

// Frames of one size follow each other: a new bitmap never shows what the
// last one of its size held.
TEST(HeadlessHost, ANewBitmapIsTransparentWhereTheLastOneOfItsSizeWasPainted) {
    for (int round = 0; round < 3; ++round) {
        auto bitmap = platform::graphics::Bitmap::create({320, 568}, 2);
        ASSERT_TRUE(bitmap);
        for (auto p : {platform::graphics::Point{0, 0}, {160, 284}, {319.5, 567.5}}) {
            EXPECT_EQ(bitmap->pixelAtPoint(p), 0u) << "round " << round;
        }
        bitmap->clear(platform::graphics::Color::redColor());
    }
}

// A frame kept from frame to frame shows only the tree as it is now, over
// the background asked for or over nothing.
TEST(HeadlessHost, AKeptFrameShowsOnlyTheTreeAsItIsNow) {
    auto root = UIView::create({0, 0, 100, 100});
    auto box = UIView::create({0, 0, 20, 20});
    box->setBackgroundColor(UIColor::redColor());
    root->addSubview(box);
    auto frame = platform::graphics::Bitmap::create({100, 100}, 2);
    ASSERT_TRUE(frame);
    HeadlessHost::renderInto(*root, *frame);
    EXPECT_EQ(frame->pixelAtPoint({10, 10}), 0xFF0000FFu);
    EXPECT_EQ(frame->pixelAtPoint({60, 60}), 0xFFFFFFFFu);
    box->setFrame({50, 50, 20, 20});
    HeadlessHost::renderInto(*root, *frame);
    EXPECT_EQ(frame->pixelAtPoint({10, 10}), 0xFFFFFFFFu) << "the last frame's box shows";
    EXPECT_EQ(frame->pixelAtPoint({60, 60}), 0xFF0000FFu);
    box->setFrame({0, 0, 20, 20});
    HeadlessHost::renderInto(*root, *frame, std::nullopt);
    EXPECT_EQ(frame->pixelAtPoint({60, 60}), 0u) << "the last frame shows under nothing";
    EXPECT_EQ(frame->pixelAtPoint({10, 10}), 0xFF0000FFu);
}

// A stretched opaque picture stays opaque where its pieces meet, also when
// the caps shrink to fit and the pieces' edges fall inside a pixel.
TEST(HeadlessHost, AStretchedPictureHasNoSeamBetweenItsPieces) {
    auto key = Image::filled(0x3366AAFF, {64, 50}, 1)->stretchableWithLeftCapWidth(26, 25);
    for (platform::graphics::Size size :
         {platform::graphics::Size{60, 60}, {47.3, 31.7}, {200.25, 44.5}}) {
        auto b = platform::graphics::Bitmap::create(size, 2);
        b->context().drawImage(*key, {{0, 0}, size});
        const int w = int(size.width * 2) - 1, h = int(size.height * 2) - 1;
        int holes = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                holes += (b->pixel(x, y) & 0xFF) != 0xFF;
            }
        }
        EXPECT_EQ(holes, 0) << size.width << " x " << size.height;
    }
}

TEST(HeadlessHost, LabelColourRangesAndHiddenViews) {
    auto root = View::create({0, 0, 200, 40});
    root->setBackgroundColor(Color::whiteColor());
    auto label = Label::create({0, 0, 200, 40});
    AttributedString text("■■■■");
    text.addColor(Color::redColor(), {0, 2});
    text.addColor(Color::blueColor(), {2, 2});
    label->setAttributedText(text);
    label->setFont(Font::systemFontOfSize(30));
    root->addSubview(label);
    auto bitmap = HeadlessHost::render(*root, 1.0);
    ASSERT_TRUE(bitmap);
    Size s = label->sizeThatFits({200, 40});
    bool red = false, blue = false;
    for (double x = 0; x < s.width; x += 1) {
        uint32_t p = rgb(bitmap->pixelAtPoint({x, 20}));
        red = red || p == 0xFF0000u;
        blue = blue || p == 0x0000FFu;
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
    label->setHidden(true);
    bitmap = HeadlessHost::render(*root, 1.0);
    for (double x = 0; x < s.width; x += 1) {
        ASSERT_EQ(rgb(bitmap->pixelAtPoint({x, 20})), 0xFFFFFFu);
    }
}

}  // namespace

namespace {

// A picture of two halves: opaque red on the left, half-transparent blue on
// the right.
std::shared_ptr<platform::image::Image> halves(int w, int h) {
    platform::image::Image::Bytes rgba;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool left = x < w / 2;
            rgba.insert(rgba.end(), {uint8_t(left ? 0xE0 : 0x10), 0x20, uint8_t(left ? 0x10 : 0xC0),
                                     uint8_t(left ? 0xFF : 0x80)});
        }
    }
    return platform::image::Image::fromRGBA(w, h, rgba);
}

}  // namespace

TEST(BundlePictures, AreReadForTheDisplaysScaleWithTheSameSizeAndLook) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("corvex-pictures-" + std::to_string(getpid()));
    fs::create_directories(dir / "images");
    auto write = [&](const char* name, const platform::image::Image& picture) {
        auto png = picture.pngData();
        ASSERT_TRUE(png);
        std::ofstream(dir / "images" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    };
    const auto source = halves(40, 20);
    write("halves@2x.png", *source);
    write("odd@2x.png", *halves(5, 5));

    const std::string previous = platform::foundation::bundlePath();
    platform::foundation::setBundlePath(dir.string());
    auto asFiled = Image::named("halves");
    Image::setNamedPictureScale(1);
    auto forWindow = Image::named("halves");
    auto odd = Image::named("odd");
    Image::setNamedPictureScale(0);
    platform::foundation::setBundlePath(previous);
    fs::remove_all(dir);
    ASSERT_TRUE(asFiled && forWindow && odd);

    // The same size in points: a quarter of the pixels at 1x; a picture
    // that would not halve exactly stays as filed.
    EXPECT_EQ(asFiled->scale(), 2);
    EXPECT_EQ(asFiled->pixelWidth(), 40);
    EXPECT_EQ(forWindow->scale(), 1);
    EXPECT_EQ(forWindow->pixelWidth(), 20);
    EXPECT_EQ(forWindow->pixelHeight(), 10);
    EXPECT_EQ(forWindow->size(), asFiled->size());
    EXPECT_EQ(odd->scale(), 2);
    EXPECT_EQ(odd->size(), (platform::graphics::Size{2.5, 2.5}));

    // Kept as its drawing surface, the picture still answers its pixels:
    // opaque ones as filed, translucent ones within the premultiplied
    // surface's rounding.
    EXPECT_EQ(asFiled->bitmap()->pixel(3, 3), source->pixel(3, 3));
    for (auto [x, y] : {std::pair{30, 12}, std::pair{39, 19}}) {
        const uint32_t a = asFiled->bitmap()->pixel(x, y), b = source->pixel(x, y);
        for (int shift : {24, 16, 8, 0}) {
            EXPECT_NEAR(int(a >> shift & 0xFF), int(b >> shift & 0xFF), 1) << x << "," << y;
        }
    }

    // Drawn on a 1x screen, both look the same inside each half.
    auto drawn = [](const Image& picture) {
        auto b = platform::graphics::Bitmap::create(picture.size(), 1);
        b->context().drawImage(picture, {{0, 0}, picture.size()});
        return b;
    };
    auto filed = drawn(*asFiled), window = drawn(*forWindow);
    for (auto [x, y] : {std::pair{2, 2}, std::pair{7, 5}, std::pair{13, 3}, std::pair{18, 8}}) {
        const uint32_t a = filed->pixel(x, y), b = window->pixel(x, y);
        for (int shift : {24, 16, 8, 0}) {
            EXPECT_NEAR(int(a >> shift & 0xFF), int(b >> shift & 0xFF), 2) << x << "," << y;
        }
    }
}

TEST(BundlePictures, LargerThanTheWindowKeepOnlyThePixelsThatCoverIt) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("corvex-pictures-limit-" + std::to_string(getpid()));
    fs::create_directories(dir / "images");
    const auto source = halves(80, 40);
    auto png = source->pngData();
    ASSERT_TRUE(png);
    for (const char* name : {"big@2x.png", "tall@2x.png"}) {
        std::ofstream(dir / "images" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }

    const std::string previous = platform::foundation::bundlePath();
    platform::foundation::setBundlePath(dir.string());
    auto whole = Image::named("big");
    Image::setNamedPictureLimit(30, 12);
    auto limited = Image::named("big");
    // Narrower than the picture one way only: every pixel stays.
    Image::setNamedPictureLimit(100, 12);
    auto narrow = Image::named("tall");
    Image::setNamedPictureLimit(0, 0);
    platform::foundation::setBundlePath(previous);
    ASSERT_TRUE(whole && limited && narrow);

    auto held = [](const Image& i) {
        cairo_surface_t* s = platform::graphics::cairoSurfaceOf(i);
        return std::pair{cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
    };
    // The fewest pixels that cover 30 by 12 with the picture's proportions;
    // its size in points and pixels as filed.
    EXPECT_EQ(held(*limited), (std::pair{30, 15}));
    EXPECT_EQ(held(*narrow), (std::pair{80, 40}));
    EXPECT_EQ(held(*whole), (std::pair{80, 40}));
    EXPECT_EQ(limited->size(), whole->size());
    EXPECT_EQ(limited->pixelWidth(), 80);
    EXPECT_EQ(limited->pixelHeight(), 40);

    // Every pixel still answers, read from the file again.
    ASSERT_TRUE(limited->bitmap());
    EXPECT_EQ(limited->bitmap()->width(), 80);
    EXPECT_EQ(limited->bitmap()->pixel(3, 3), source->pixel(3, 3));
    fs::remove_all(dir);

    // Drawn at the limit's size, plain and stretched by its caps, it looks
    // as the whole picture does inside each half.
    for (bool caps : {false, true}) {
        auto drawn = [caps](const std::shared_ptr<Image>& picture) {
            auto b = platform::graphics::Bitmap::create({15, 6}, 2);
            b->context().drawImage(caps ? *picture->resizableWithCapInsets({2, 2, 2, 2}) : *picture,
                                   {{0, 0}, {15, 6}});
            return b;
        };
        auto a = drawn(whole), b = drawn(limited);
        for (auto [x, y] :
             {std::pair{3, 3}, std::pair{10, 8}, std::pair{20, 4}, std::pair{26, 9}}) {
            const uint32_t p = a->pixel(x, y), q = b->pixel(x, y);
            for (int shift : {24, 16, 8, 0}) {
                EXPECT_NEAR(int(p >> shift & 0xFF), int(q >> shift & 0xFF), 3)
                    << x << "," << y << (caps ? " with caps" : "");
            }
        }
    }
}

// A window on a scale-2 display hands over a surface whose 2x is its device
// scale, not the drawing's matrix: a picture drawn much smaller there looks
// as it does on a scale-2 bitmap, not as a copy made for half the pixels and
// stretched.
TEST(Pictures, DrawnSmallerOnAScaleTwoWindowLookAsOnAScaleTwoBitmap) {
    platform::image::Image::Bytes rgba;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Stripes four pixels wide: a stretched copy blurs them away.
            rgba.insert(rgba.end(), x / 4 % 2
                                        ? std::initializer_list<uint8_t>{0xE0, 0x20, 0x10, 0xFF}
                                        : std::initializer_list<uint8_t>{0x10, 0x20, 0xC0, 0xFF});
        }
    }
    auto picture = Image::withBitmap(platform::image::Image::fromRGBA(200, 200, rgba), 1);
    auto bitmap = platform::graphics::Bitmap::create({40, 40}, 2);
    bitmap->context().drawImage(*picture, {0, 0, 40, 40});

    cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80);
    cairo_surface_set_device_scale(window, 2, 2);
    cairo_t* cr = cairo_create(window);
    platform::graphics::makeContext(cr)->drawImage(*picture, {0, 0, 40, 40});
    cairo_destroy(cr);
    cairo_surface_flush(window);
    const unsigned char* data = cairo_image_surface_get_data(window);
    const int stride = cairo_image_surface_get_stride(window);
    int worst = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 80; ++x) {
            // Opaque pixels: the surface's premultiplied ARGB is the colour.
            uint32_t got;
            std::memcpy(&got, data + y * stride + x * 4, 4);
            const uint32_t want = bitmap->pixel(x, y);
            for (auto [g, w] : {std::pair{got >> 16 & 0xFF, want >> 24 & 0xFF},
                                std::pair{got >> 8 & 0xFF, want >> 16 & 0xFF},
                                std::pair{got & 0xFF, want >> 8 & 0xFF}}) {
                worst = std::max(worst, std::abs(int(g) - int(w)));
            }
        }
    }
    cairo_surface_destroy(window);
    EXPECT_LE(worst, 3);
}

// A picture drawn much smaller than it is looks as its pixels do at each size
// it is drawn at in turn, wrapped anew each time as a row wraps a passenger's
// photo each time it shows; so does another picture made after it.
TEST(Pictures, DrawnMuchSmallerLookAsTheirOwnPixelsAtEverySize) {
    auto expectLook = [](const std::shared_ptr<platform::image::Image>& pixels, double side,
                         uint32_t left, uint32_t right) {
        auto picture = Image::withBitmap(pixels, 1);
        auto b = platform::graphics::Bitmap::create({side, side}, 2);
        b->context().drawImage(*picture, {0, 0, side, side});
        for (auto [x, want] : {std::pair{side * 0.2, left}, std::pair{side * 0.8, right}}) {
            const uint32_t got = b->pixelAtPoint({x, side / 2});
            for (int shift : {24, 16, 8, 0}) {
                EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 3)
                    << side << " points, at " << x;
            }
        }
    };
    {
        const auto photo = halves(200, 200);
        for (double side : {20.0, 40.0, 20.0, 13.5}) {
            expectLook(photo, side, 0xE02010FF, 0x1020C080);
        }
    }
    // Made once the first is gone, so that it may take the first one's
    // address: what was kept for the first must not be drawn for it.
    platform::image::Image::Bytes green;
    for (int i = 0; i < 200 * 200; ++i) {
        green.insert(green.end(), {0x10, 0xC0, 0x20, 0xFF});
    }
    expectLook(platform::image::Image::fromRGBA(200, 200, green), 20, 0x10C020FF, 0x10C020FF);
}
