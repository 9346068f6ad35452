/*
 * Checks how DFAFilter replaces listed words in a text and how dfaNextToken cuts text into the
 * tokens that matching compares. A table of word lists and texts goes through filterString, which
 * edits its argument in place. Further tests cover the tokenizer alone, the difference between
 * filterString and filterFullString once the list is emptied, and masking from several threads
 * during that emptying.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "messaging/filters/DFAFilter.h"

namespace {

struct MaskCase {
    const char* name;
    std::vector<std::string> words;
    std::string text;
    std::string masked;
};

// What the matcher makes of texts, with "**" as the censor filter uses it.
TEST(DFAFilterTest, MasksTheLongestWordAtEachPositionAndNeverOverlaps) {
    // Matching goes token by token, and each digit is its own token: "110" takes 1, 1, 0 out of
    // "1100" and leaves the last 0. A letter run is one token, so "bad" does not match in "badly".
    const std::vector<MaskCase> cases = {
        {"empty text", {"bad"}, "", ""},
        {"empty list", {}, "bad words", "bad words"},
        {"an empty word adds nothing", {"", "   ", "\n"}, "a b", "a b"},
        {"whole letter runs, any case", {"bad"}, "Bad, BAD! badly b a d", "**, **! badly b a d"},
        {"capitals in the list", {"BaD"}, "so bad", "so **"},
        {"each occurrence once", {"bad"}, "bad bad", "** **"},
        {"longest wins", {"ab", "ab cd"}, "ab cd", "**"},
        {"shorter word when the longer is incomplete", {"ab", "ab cd ef"}, "ab cd x", "** cd x"},
        {"a text that ends inside a partial match", {"ab cd ef"}, "x ab cd", "x ab cd"},
        {"three nested words", {"ab", "ab cd", "ab cd ef"}, "ab cd ef ab cd ab", "** ** **"},
        {"blanks inside a match go with it", {"ab cd"}, "ab \t\n cd!", "**!"},
        {"overlapping words: the first start wins", {"ab cd", "cd ef"}, "ab cd ef", "** ef"},
        {"a failed start lets a word begin inside it", {"ab cd ef", "cd"}, "ab cd x", "ab ** x"},
        {"digits are single tokens", {"110"}, "call 1100 now", "call **0 now"},
        {"CJK inside a longer text", {"坏话"}, "别说坏话了", "别说**了"},
        {"CJK across a blank and a line break", {"坏话"}, "坏 \n话", "**"},
        {"a CJK prefix of a longer word", {"坏", "坏话连篇"}, "坏话", "**话"},
        {"characters beyond the basic plane", {"😀x"}, "a😀 x😀y", "a**😀y"},
        {"text that ends in blanks", {"bad"}, "bad  \t\n ", "**  \t\n "},
        {"text of blanks only", {"bad"}, " \n\t ", " \n\t "},
        {"a listed word with blanks at the end", {"bad  "}, "bad!", "**!"},
        {"a placeholder per match whatever its length",
         {"supercalifragilistic"},
         "SUPERcalifragilistic x",
         "** x"},
        {"invalid UTF-8 kept as it is",
         {"bad"},
         "\xff"
         "bad\xc3",
         "\xff"
         "**\xc3"},
        {"an invalid byte listed matches only itself",
         {"\xe4\xb8"},
         "\xe4\xb8\xad \xe4\xb8",
         "\xe4\xb8\xad **"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter for each row keeps the words of one case from matching in the next.
        DFAFilter filter(c.words);
        std::string text = c.text;
        filter.filterString(text, "**");
        EXPECT_EQ(text, c.masked);
    }
}

TEST(DFAFilterTest, TokenizerSkipsBlanksAndLowersLetterRuns) {
    std::string text = "  Ab12\t坏 \n ";
    size_t p = 0;
    std::vector<std::string> tokens;
    // Each call moves p past the token it returns. The letter run "Ab" ends at the digit, giving
    // "ab", "1", "2".
    while (auto token = dfaNextToken(text, p)) {
        tokens.push_back(*token);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "1", "2", "坏"}));
    // The failed last call still consumed the trailing blanks, and calling again at the end leaves
    // p there.
    EXPECT_EQ(p, text.size());
    EXPECT_FALSE(dfaNextToken(text, p));
    EXPECT_EQ(p, text.size());
}

TEST(DFAFilterTest, RemovingAllWordsStopsMatchingButKeepsTheFullWords) {
    DFAFilter filter({"bad", "very bad"});
    filter.removeAllFilterWords();
    std::string text = "bad";
    filter.filterString(text, "**");
    EXPECT_EQ(text, "bad");
    // Whole-text matching survives the removal, but only when the entire text is a listed word, so
    // "bad day" below stays as it is.
    filter.filterFullString(text, "**");
    EXPECT_EQ(text, "**");
    std::string longer = "bad day";
    filter.filterFullString(longer, "**");
    EXPECT_EQ(longer, "bad day");
    // A word added after the removal matches alone; "bad" does not come back with it.
    filter.addFilterWord("day");
    filter.filterString(longer, "**");
    EXPECT_EQ(longer, "bad **");
}

// Senders mask on their own threads while the list is emptied at logout.
TEST(DFAFilterTest, MasksFromManyThreadsWhileEmptied) {
    DFAFilter filter({"bad", "坏话"});
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::string text = "a bad 坏话 day";
                filter.filterString(text, "**");
                // One call sees either the full list or the empty one, so a half-masked text such
                // as "a ** 坏话 day" fails.
                ASSERT_TRUE(text == "a ** ** day" || text == "a bad 坏话 day") << text;
            }
        });
    }
    filter.removeAllFilterWords();
    // The senders hold the filter by reference and must end before it goes out of scope.
    for (auto& s : senders) {
        s.join();
    }
}

}  // namespace
