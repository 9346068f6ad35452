// Text inside the screen layer: UTF-8 with UTF-16 offsets, and measurement
// with the pinned fonts.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>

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

TEST(TextMeasure, FontsArePinnedToThePackagedFaces) {
    auto files = pinnedFontFiles();
    ASSERT_EQ(files.size(), 3u) << "fonts-dejavu-core and fonts-wqy-microhei must be installed";
    EXPECT_NE(systemFontFamilies().find("WenQuanYi Micro Hei"), std::string::npos);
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
