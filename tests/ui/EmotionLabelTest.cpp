// The emotion label: tokens become inline pictures that take their room on
// the line (none without a picture, a taller line for a tall one), the text
// around them is plain text (never markup), and only lines that fit are
// drawn; the shared provider's table and pictures.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/host/HeadlessHost.h"
#include "ui/widgets/CVXEmotionProvider.h"
#include "ui/widgets/ZELEmotionLabel.h"

namespace {

// Red and blue squares of 12 points, a red bar 40 points tall, and a token
// without a picture.
struct SquaresProvider : ZELEmotionProvider {
    std::shared_ptr<const platform::foundation::RegularExpression> emotionRegularExpression()
        override {
        return platform::foundation::RegularExpression::create(R"(\[\w+\])");
    }
    std::shared_ptr<UIImage> emotionImageForKey(const std::string& key) override {
        if (key == "[a]") {
            return UIImage::filled(0xFF0000FF, {12, 12});
        }
        if (key == "[b]") {
            return UIImage::filled(0x0000FFFF, {12, 12});
        }
        if (key == "[tall]") {
            return UIImage::filled(0xFF0000FF, {12, 40});
        }
        return nullptr;
    }
};

std::shared_ptr<ZELEmotionLabel> label(const std::string& text) {
    auto made = ZELEmotionLabel::initWithProvider(std::make_shared<SquaresProvider>());
    made->setFont(UIFont::systemFontOfSize(15));
    made->setLineBreakMode(NSLineBreakMode::WordWrap);
    made->setText(text);
    return made;
}

TEST(EmotionLabel, TokensBecomeOnePlaceholderEachWithTheirBox) {
    const std::string P = ZELEmotionLabel::kPlaceholder;
    struct Box {
        size_t location;
        std::string key;
        double width;
    };
    struct Case {
        std::string text, drawing;
        std::vector<Box> boxes;
    };
    const Case cases[] = {
        {"[a][b]", P + P, {{0, "[a]", 12}, {1, "[b]", 12}}},
        // After two CJK characters and an emoji of two UTF-16 units.
        {"中文😀[b]!", "中文😀" + P + "!", {{4, "[b]", 12}}},
        {"[none] and [a]", P + " and " + P, {{0, "[none]", 0}, {6, "[a]", 12}}},
        {"no tokens [at all", "no tokens [at all", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto l = label(c.text);
        auto drawing = l->attributedText();
        ASSERT_TRUE(drawing);
        EXPECT_EQ(drawing->string(), c.drawing);
        const auto& boxes = drawing->inlineBoxes();
        ASSERT_EQ(boxes.size(), c.boxes.size());
        const double middle = (l->fontAscent() + l->fontDescent()) / 2 - l->fontDescent();
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].location, c.boxes[i].location);
            EXPECT_EQ(boxes[i].key, c.boxes[i].key);
            EXPECT_EQ(boxes[i].width, c.boxes[i].width);
            // As tall as the font's size at least, centred on the glyph box.
            EXPECT_DOUBLE_EQ(boxes[i].ascent + boxes[i].descent, 15);
            EXPECT_DOUBLE_EQ((boxes[i].ascent - boxes[i].descent) / 2, middle);
        }
    }
    auto empty = label("");
    EXPECT_FALSE(empty->attributedText());
    EXPECT_EQ(empty->preferredSizeWithMaxWidth(200), CGSizeZero);
}

TEST(EmotionLabel, PicturesTakeTheirRoomOnTheLine) {
    auto height = [](const std::string& text) {
        return label(text)->preferredSizeWithMaxWidth(300).height;
    };
    auto width = [](const std::string& text) {
        return label(text)->preferredSizeWithMaxWidth(300).width;
    };
    EXPECT_EQ(height("x[a]"), height("x"));
    EXPECT_EQ(width("x[none]"), width("x"));
    EXPECT_NEAR(width("x[a]"), width("x") + 12, 1);
    // A picture taller than the font makes its line taller, split evenly
    // about the middle of the glyph box.
    auto tall = label("x[tall]");
    double grown = height("x[tall]") - height("x");
    EXPECT_GT(grown, 40 - 15 - 8);
    EXPECT_LE(height("x[tall]"), 40 + 2 * (15 + 1));
    // Wrapping counts the pictures: twenty squares need two lines of 150.
    std::string many;
    for (int i = 0; i < 20; ++i) {
        many += "[a]";
    }
    CGSize wrapped = label(many)->preferredSizeWithMaxWidth(150);
    EXPECT_LE(wrapped.width, 150);
    EXPECT_EQ(wrapped.height, 2 * height("x"));
}

TEST(EmotionLabel, PeerTextIsNeverMarkup) {
    const std::string typed = "<b>&amp;</b>";
    CGSize size = label(typed)->preferredSizeWithMaxWidth(1000);
    EXPECT_EQ(size,
              platform::graphics::measureText(typed, UIFont::systemFontOfSize(15), {1000, 1e9}));
    EXPECT_GT(
        size.width,
        platform::graphics::measureText("&", UIFont::systemFontOfSize(15), {1000, 1e9}).width * 4);
}

TEST(EmotionLabel, DrawsPicturesOnlyOnTheLinesThatFit) {
    std::string many;
    for (int i = 0; i < 12; ++i) {
        many += "[a]";
    }
    auto l = label(many);
    CGSize size = l->preferredSizeWithMaxWidth(100);
    const double line = size.height / 2;
    ASSERT_EQ(size.height, 2 * label("x")->preferredSizeWithMaxWidth(100).height);
    auto redIn = [](platform::graphics::Bitmap& bitmap, double top, double bottom) {
        int red = 0;
        for (double y = top; y < bottom; y += 0.5) {
            for (double x = 0; x < 100; x += 0.5) {
                red += bitmap.pixelAtPoint({x, y}) == 0xFF0000FFu;
            }
        }
        return red;
    };
    for (auto [height, secondLine] : {std::pair{size.height, true}, {line * 1.5, false}}) {
        SCOPED_TRACE(height);
        l->setFrame({0, 0, 100, height});
        auto bitmap = platform::host::HeadlessHost::render(*l, 2.0);
        ASSERT_TRUE(bitmap);
        EXPECT_GT(redIn(*bitmap, 0, line), 100);
        EXPECT_EQ(redIn(*bitmap, line, height) > 0, secondLine);
    }
    // Nothing is drawn for an empty text, nor for the placeholder of a token
    // without a picture.
    for (const char* text : {"", "[none][none][none]"}) {
        l->setText(text);
        l->setTextColor(UIColor::blackColor());
        auto blank = platform::host::HeadlessHost::render(*l, 2.0);
        int marks = 0;
        for (double y = 0; y < line * 1.5; y += 0.5) {
            for (double x = 0; x < 100; x += 0.5) {
                marks += blank->pixelAtPoint({x, y}) != 0xFFFFFFFFu;
            }
        }
        EXPECT_EQ(marks, 0) << text;
    }
}

TEST(EmotionLabel, TheDrawingTextKeepsTheLookItWasBuiltWith) {
    auto l = label("颜色[a]");
    l->setTextColor(UIColor::redColor());
    auto first = l->attributedText();
    l->setTextColor(UIColor::blueColor());
    l->setFont(UIFont::systemFontOfSize(30));
    EXPECT_EQ(l->attributedText(), first);
    EXPECT_EQ(l->preferredSizeWithMaxWidth(300), label("颜色[a]")->preferredSizeWithMaxWidth(300));
    l->setText("颜色[a]");
    EXPECT_GT(l->preferredSizeWithMaxWidth(300).height, 30);
}

TEST(EmotionProvider, KnowsTheTableTokensAndTheirPictures) {
    auto& provider = *CVXEmotionProvider::sharedProvider();
    const auto& table = provider.normalEmotions();
    ASSERT_EQ(table.size(), 45u);
    EXPECT_EQ(table.rbegin()->first, 44);
    auto picture = provider.emotionImageForKey(table.at(5));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (CGSize{24, 24}));
    EXPECT_EQ(provider.emotionImageForKey(table.at(5)), picture);
    EXPECT_FALSE(provider.emotionImageForKey("[不在表里]"));
    EXPECT_FALSE(provider.emotionImageForKey("微笑"));
    auto matches = provider.emotionRegularExpression()->matchesInString("好[微笑]呀[开心]]");
    EXPECT_EQ(matches.size(), 2u);
}

}  // namespace
