// Text inside the screen layer: UTF-8 with UTF-16 offsets, and measurement
// with the pinned fonts.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <thread>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/DisplayText.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/FontSet.h"
#include "platform/graphics/TextLayout.h"
#include "platform/graphics/TextMeasure.h"
#include "platform/graphics/Utf16.h"

namespace {

using namespace platform::graphics;

TEST(Utf16, OffsetsBothWaysOnCJKAndEmoji) {
    // "a你😀b": a (1 byte, 1 unit), 你 (3 bytes, 1 unit), 😀 (4 bytes, 2 units), b.
    const std::string text =
        "a你\xF0\x9F\x98\x80"
        "b";
    EXPECT_EQ(utf16Length(text), 5u);
    struct Case {
        size_t units;
        std::optional<size_t> bytes;
    };
    for (auto c : {Case{0, 0}, Case{1, 1}, Case{2, 4}, Case{3, std::nullopt}, Case{4, 8},
                   Case{5, 9}, Case{6, std::nullopt}}) {
        EXPECT_EQ(utf8Offset(text, c.units), c.bytes) << "units " << c.units;
        if (c.bytes) {
            EXPECT_EQ(utf16Offset(text, *c.bytes), c.units) << "bytes " << *c.bytes;
        }
    }
    // A byte offset inside a character counts from the character's start.
    EXPECT_EQ(utf16Offset(text, 2), 1u);
    EXPECT_EQ(utf16Offset(text, 6), 2u);
}

TEST(Utf16, ReplacingRangesKeepsCharactersWhole) {
    const std::string text = "你好\xF0\x9F\x98\x80";  // 你好😀
    EXPECT_EQ(replacingRange(text, {1, 1}, "们"), "你们\xF0\x9F\x98\x80");
    EXPECT_EQ(replacingRange(text, {2, 2}, ""), "你好");
    EXPECT_EQ(replacingRange(text, {4, 0}, "!"), "你好\xF0\x9F\x98\x80!");
    // Half an emoji, or past the end: refused.
    EXPECT_EQ(replacingRange(text, {3, 1}, ""), std::nullopt);
    EXPECT_EQ(replacingRange(text, {4, 1}, ""), std::nullopt);
}

TEST(Utf16, LastCharacterTakesEmojiSequencesWhole) {
    struct Case {
        std::string text;
        TextRange range;
    };
    const Case cases[] = {
        {"", {0, 0}},
        {"ab", {1, 1}},
        {"好", {0, 1}},
        {"x\xF0\x9F\x98\x80", {1, 2}},                              // x😀
        {"x\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {1, 4}},              // x👍🏽 (skin tone)
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", {0, 4}},               // 🇨🇳 (a flag)
        {"\xE2\x9D\xA4\xEF\xB8\x8F", {0, 2}},                       // ❤️ (with selector)
        {"a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", {1, 5}},  // a👨‍👩 (joined)
        {"\xFF", {0, 1}},                                           // a stray byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lastCharacterRange(c.text), c.range) << c.text;
    }
}

TEST(Utf16, ManyOffsetsInOneWalkAgreeWithOneAtATime) {
    const std::string text =
        "a你\xF0\x9F\x98\x80\xFF"
        "b\xC0\x80z";
    const std::vector<size_t> offsets = {7, 0, 3, 2, 99, 5, 4, 1, 6, 8, 3};
    const auto many = utf8Offsets(text, offsets);
    ASSERT_EQ(many.size(), offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_EQ(many[i], utf8Offset(text, offsets[i])) << offsets[i];
    }
    // An overlong NUL is two invalid bytes, one unit each.
    EXPECT_EQ(utf16Length("\xC0\x80"), 2u);
}

TEST(DisplayText, OutsideTextIsCutToWhatAScreenShows) {
    const std::string accents = [] {
        std::string s = "e";
        for (int i = 0; i < 300; ++i) {
            s += "\xCC\x81";  // U+0301
        }
        return s;
    }();
    const DisplayBounds small{10, 2, 3};
    struct Case {
        std::string in, shown;
    };
    const Case cases[] = {
        {"", ""},
        {"短短的一句", "短短的一句"},
        {"0123456789", "0123456789"},
        {"0123456789A", "0123456789\u2026"},
        {"a\nb\r\nc\rd", "a\nb\r\nc\u2026"},
        {std::string(50, '\n'), "\n\n\u2026"},
        {accents + "x", "e\xCC\x81\xCC\x81\xCC\x81x"},
        {"a\xFF"
         "b\xED\xA0\x80",
         "a\uFFFDb\uFFFD\uFFFD\uFFFD"},
        {std::string("a\0b", 3), "a\uFFFDb"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boundedForDisplay(c.in, small), c.shown) << c.in;
        EXPECT_EQ(isWithinDisplayBounds(c.in, small), c.in == c.shown) << c.in;
    }
    // The default bounds, on texts a peer can send.
    for (const std::string& big :
         {std::string(1 << 20, 'a'), std::string(200 << 10, '\n'), accents + accents}) {
        const std::string shown = boundedForDisplay(big);
        EXPECT_LE(utf16Length(shown), DisplayBounds{}.characters + 1);
        EXPECT_LE(std::count(shown.begin(), shown.end(), '\n'), DisplayBounds{}.lineBreaks);
    }
}

TEST(DisplayName, NamesShowOnOneLineWithoutTurningAnythingAround) {
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"", ""},
        {"王小明", "王小明"},
        {"\u202Egnp.exe", "gnp.exe"},
        {"Dave\u202E\u2067x\u2069\u202C", "Davex"},
        {"line\nbreak\r\tand\u2028more\x7F", "line break  and more "},
        {"سارة", "سارة"},
        {"a\xFF", "a\uFFFD"},
        // Stray bytes on both sides of a dropped control never join into a
        // direction control or a line separator.
        {"a\xE2"
         "\u202E"
         "\x81\xA6"
         "b",
         "a\uFFFD\uFFFD\uFFFDb"},
        {"a\xE2"
         "\u2069"
         "\x80\xA8"
         "b",
         "a\uFFFD\uFFFD\uFFFDb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayName(c.name), c.shown) << c.name;
        EXPECT_EQ(isolatedName(c.name), c.shown.empty() ? "" : "\u2068" + c.shown + "\u2069")
            << c.name;
    }
    // 100 KB of controls and direction marks around a long name: one short line.
    std::string big;
    while (big.size() < 100 * 1024) {
        big += "名\u202E\n\u2066";
    }
    const std::string shown = displayName(big);
    EXPECT_EQ(utf16Length(shown), kNameCharacters + 1);
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    EXPECT_EQ(shown.find("\u202E"), std::string::npos);
    EXPECT_TRUE(shown.ends_with("\u2026"));
}

TEST(DisplayText, AttributedRunsAndBoxesFollowTheirCharacters) {
    // "x" + 20 accents + "y" "z" ... with a colour on "yz" and boxes on y and the cut-off tail.
    std::string text = "x";
    for (int i = 0; i < 20; ++i) {
        text += "\xCC\x81";
    }
    text += "yz0123456789";
    AttributedString in(text);
    in.addColor(Color::rgba(1, 0, 0), {21, 2});
    in.addColor(Color::rgba(0, 1, 0), {5, 3});  // only dropped accents
    in.addInlineBox({21, 10, 8, 2, "y"});
    in.addInlineBox({10, 10, 8, 2, "accent"});
    in.addInlineBox({30, 10, 8, 2, "tail"});
    const AttributedString out = boundedForDisplay(in, {10, 5, 2});
    EXPECT_EQ(out.string(), "x\xCC\x81\xCC\x81yz01234\u2026");  // marks count as characters
    ASSERT_EQ(out.runs().size(), 1u);
    EXPECT_EQ(out.runs()[0].range, (TextRange{3, 2}));
    ASSERT_EQ(out.inlineBoxes().size(), 1u);
    EXPECT_EQ(out.inlineBoxes()[0].key, "y");
    EXPECT_EQ(out.inlineBoxes()[0].location, 3u);
}

TEST(TextLayout, ThousandsOfInlineBoxesLeaveTheirRoomEmptyOnEveryLine) {
    // The placeholder under a box is never drawn: a misplaced box would show
    // its glyph (or the next character's) where the picture goes.
    AttributedString probe;
    for (int i = 0; i < 3000; ++i) {
        AttributedString piece(i % 7 == 0 ? "\n\uFFFC" : "你\uFFFC");
        piece.addInlineBox({1, 20, 16, 4, std::to_string(i)});
        probe.append(piece);
    }
    TextAttributes a;
    a.font = Font::systemFontOfSize(15);
    a.numberOfLines = 0;
    TextLayout layout(probe, a, 200);
    const auto rects = layout.inlineBoxRects();
    ASSERT_EQ(rects.size(), 3000u);
    const Size size{200, std::min(layout.size().height, 4000.0)};
    auto bitmap = Bitmap::create(size, 1);
    layout.draw(bitmap->context(), {0, 0});
    int probed = 0;
    for (const auto& placed : rects) {
        const Rect& r = placed.rect;
        if (r.origin.y + r.size.height > size.height) {
            break;
        }
        for (double dx : {3.0, 10.0, 17.0}) {
            ASSERT_EQ(
                bitmap->pixelAtPoint({r.origin.x + dx, r.origin.y + r.size.height / 2}) & 0xFF, 0u)
                << placed.key;
        }
        ++probed;
    }
    EXPECT_GT(probed, 500);
}

TEST(TextMeasure, FontsArePinnedToThePackagedFaces) {
    auto files = pinnedFontFiles();
    ASSERT_EQ(files.size(), 4u)
        << "fonts-dejavu-core, fonts-wqy-microhei and fonts-noto-color-emoji must be installed";
    EXPECT_NE(systemFontFamilies().find("WenQuanYi Micro Hei"), std::string::npos);
}

// A ship and a thumbs-up drawn in black text come out as coloured pictures,
// not as boxes of their code in the text's colour.
TEST(TextLayout, EmojiAreDrawnInColourFromTheEmojiFace) {
    TextAttributes a;
    a.font = Font::systemFontOfSize(24);
    a.color = Color::blackColor();
    TextLayout layout("\xF0\x9F\x9A\xA2\xF0\x9F\x91\x8D", a, 0);
    auto bitmap = Bitmap::create(layout.size(), 2);
    ASSERT_TRUE(bitmap);
    bitmap->clear(Color::whiteColor());
    layout.draw(bitmap->context(), {0, 0});
    int coloured = 0;
    for (int y = 0; y < bitmap->pixelHeight(); ++y) {
        for (int x = 0; x < bitmap->pixelWidth(); ++x) {
            const uint32_t p = bitmap->pixel(x, y);
            const int r = int(p >> 24), g = int(p >> 16 & 0xFF), b = int(p >> 8 & 0xFF);
            coloured += std::max({r, g, b}) - std::min({r, g, b}) > 80;
        }
    }
    EXPECT_GT(coloured, 200) << "no colour: the emoji were drawn as boxes";
}

TEST(TextMeasure, KnownSizesWithThePinnedFonts) {
    const double unlimited = std::numeric_limits<double>::max();
    // The CJK face draws every ideograph one em wide.
    EXPECT_EQ(measureText("你好世界", Font::systemFontOfSize(16), {unlimited, unlimited}).width,
              64);
    EXPECT_EQ(measureText("你好世界", Font::systemFontOfSize(20), {unlimited, unlimited}).width,
              80);
    Font f = Font::systemFontOfSize(16);
    double line = measureText("你", f, {unlimited, unlimited}).height;
    EXPECT_GE(line, 16);
    EXPECT_LE(line, 24);
    // Four ideographs in a 40-point column: two lines of two.
    Size wrapped = measureText("你好世界", f, {40, unlimited});
    EXPECT_EQ(wrapped.width, 32);
    EXPECT_EQ(wrapped.height, 2 * line);
    // Whole lines only within the height limit (at least the first).
    EXPECT_EQ(measureText("你好世界", f, {40, line * 1.5}).height, line);
    EXPECT_EQ(measureText("你好世界", f, {40, 1}).height, line);
    // New lines break; an empty text has no size.
    EXPECT_EQ(measureText("a\nb\nc", f, {unlimited, unlimited}).height, 3 * line);
    EXPECT_EQ(measureText("", f, {100, 100}), Size{});
    // Latin text from the Latin face: DejaVu Sans advances of H, e, l, l, o are
    // 2.535 em (43.1 points at 17, rounded up), 2.889 em in the bold face.
    EXPECT_EQ(measureText("Hello", Font::systemFontOfSize(17), {unlimited, unlimited}).width, 44);
    EXPECT_EQ(measureText("Hello", Font::boldSystemFontOfSize(17), {unlimited, unlimited}).width,
              50);
}

// Pango starts two threads of its own to sort the faces for every new size;
// the program's thread start, which Pango reaches as every library does, runs
// those sorts on the thread that asks, and still starts every other thread.
TEST(TextMeasure, FontSortsForANewSizeRunOnTheThreadThatAsks) {
    using Start = GThread* (*)(const gchar*, GThreadFunc, gpointer);
    auto start = reinterpret_cast<Start>(dlsym(RTLD_DEFAULT, "g_thread_new"));
    ASSERT_NE(start, nullptr);
    GThreadFunc noteThread = [](gpointer ranOn) -> gpointer {
        *static_cast<std::thread::id*>(ranOn) = std::this_thread::get_id();
        return nullptr;
    };
    for (const char* sort : {"[pango] FcFontSetMatch", "[pango] FcFontSetSort"}) {
        std::thread::id ranOn;
        g_thread_unref(start(sort, noteThread, &ranOn));
        EXPECT_EQ(ranOn, std::this_thread::get_id()) << sort;
    }
    std::thread::id ranOn;
    g_thread_join(start("other work", noteThread, &ranOn));
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // Sizes used nowhere else, on another thread: both faces are found.
    const double unlimited = std::numeric_limits<double>::max();
    Size cjk, latin;
    std::thread([&] {
        cjk = measureText("你好", Font::systemFontOfSize(19.5), {unlimited, unlimited});
        latin = measureText("Hello", Font::boldSystemFontOfSize(19.5), {unlimited, unlimited});
    }).join();
    EXPECT_EQ(cjk.width, 39);
    // 2.889 em of DejaVu Sans Bold: 56.3 points, rounded up.
    EXPECT_EQ(latin.width, 57);
}

TEST(TextMeasure, WordsWrapWholeAndPunctuationStaysWithItsWord) {
    Font f = Font::systemFontOfSize(16);
    const double unlimited = std::numeric_limits<double>::max();
    double line = measureText("x", f, {unlimited, unlimited}).height;
    double hello = measureText("hello", f, {unlimited, unlimited}).width;
    // "hello hello" in a width that holds one word: two lines, neither word split.
    Size two = measureText("hello hello", f, {hello + 5, unlimited});
    EXPECT_EQ(two.height, 2 * line);
    EXPECT_EQ(two.width, hello);
    // A closing mark never starts a line: "你好。" in a two-ideograph width
    // moves 好 down with it.
    Size s = measureText("你好。", f, {33, unlimited});
    EXPECT_EQ(s.height, 2 * line);
    EXPECT_EQ(s.width, 32);
    // A word longer than the line breaks between characters.
    Size longWord = measureText("abcdefghijklmnopqrstuvwxyz", f, {50, unlimited});
    EXPECT_LE(longWord.width, 50);
    EXPECT_GE(longWord.height, 4 * line);
}

TEST(TextMeasure, CachedResultsAreTheSameAndLayoutsAgreeWithMeasurement) {
    Font f = Font::systemFontOfSize(15);
    const std::string chat = "今天晚上七点在甲板见面吧 see you on deck 😀";
    Size first = measureText(chat, f, {200, 10000});
    Size again = measureText(chat, f, {200, 10000});
    EXPECT_EQ(first, again);
    clearTextMeasureCache();
    EXPECT_EQ(measureText(chat, f, {200, 10000}), first);
    // A label's layout of the same text measures the same.
    TextAttributes a;
    a.font = f;
    TextLayout layout(chat, a, 200);
    EXPECT_EQ(layout.size(), first);
    EXPECT_GT(layout.lineCount(), 1);
    // A line limit keeps the first lines.
    a.numberOfLines = 1;
    a.lineBreakMode = LineBreakMode::TruncateTail;
    TextLayout one(chat, a, 200);
    EXPECT_EQ(one.lineCount(), 1);
    EXPECT_EQ(one.size().width, 200);
}

}  // namespace
