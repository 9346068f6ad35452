// The one name order and index letter of the lists, and the case-blind find
// the search rows colour with.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/CVXPhoneticName.h"
#include "platform/foundation/Text.h"

namespace {

TEST(CVXPhoneticName, IndexLetterOfEveryKindOfName) {
    const std::pair<const char*, const char*> cases[] = {
        {"bob", "B"},  {"Alice", "A"}, {"7seas", "#"},   {"_x", "#"},    {"", "#"},
        {"张三", "Z"}, {"李雷", "L"},  {"😀 smile", "#"}, {"Ωmega", "#"}, {" lead", "#"},
    };
    for (const auto& [name, letter] : cases) {
        EXPECT_EQ(CVXIndexLetter(name), letter) << name;
        // The cached answer is the same answer.
        EXPECT_EQ(CVXIndexLetter(name), letter) << name;
    }
}

TEST(CVXPhoneticName, LettersFirstThenLowerCasedTextAsAStrictWeakOrder) {
    EXPECT_EQ(CVXPhoneticNameComparator("Andy", "安迪"), CVXComparisonResult::Ascending);
    EXPECT_EQ(CVXPhoneticNameComparator("安迪", "Andy"), CVXComparisonResult::Descending);
    EXPECT_EQ(CVXPhoneticNameComparator("alice", "Alice"), CVXComparisonResult::Same);
    EXPECT_EQ(CVXPhoneticNameComparator("bob", "Alice"), CVXComparisonResult::Descending);
    EXPECT_EQ(CVXPhoneticNameComparator("", "a"), CVXComparisonResult::Descending);
    EXPECT_EQ(CVXPhoneticNameComparator("Z", "#"), CVXComparisonResult::Ascending);

    // std::sort misbehaves (or crashes) on a comparator that is no strict
    // weak order: sort many mixed names and check the order holds pairwise.
    std::vector<std::string> names = {"",    "#",    "alice", "Alice", "bob", "张三", "1a",  "Zed",
                                      "zed", "安迪", "😀",     "a",     "B",   "<b>",  "%@%n"};
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(names.begin(), names.end(), random);
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return CVXPhoneticKey(a) < CVXPhoneticKey(b);
        });
        for (size_t i = 1; i < names.size(); ++i) {
            EXPECT_NE(CVXPhoneticNameComparator(names[i - 1], names[i]),
                      CVXComparisonResult::Descending);
        }
    }
}

TEST(CVXPhoneticName, FindIgnoringCaseGivesTheRangeInTheOriginalText) {
    struct Case {
        const char* text;
        const char* keyword;
        bool found;
        size_t byteOffset, byteLength, utf16Offset, utf16Length;
    };
    const Case cases[] = {
        {"Alice Li", "LI", true, 1, 2, 1, 2},    // first occurrence only
        {"张三Li", "li", true, 6, 2, 2, 2},      // CJK before the match
        {"😀Bob", "bob", true, 4, 3, 2, 3},       // a surrogate pair before it
        {"İstanbul", "stan", true, 2, 4, 1, 4},  // a folded capital keeps its length
        {"lilei", "", false, 0, 0, 0, 0},        // nothing for an empty keyword
        {"bob", "alice", false, 0, 0, 0, 0},    {"%@%n<b>", "<B>", true, 4, 3, 4, 3},
    };
    for (const auto& c : cases) {
        auto match = platform::foundation::findIgnoringCase(c.text, c.keyword);
        ASSERT_EQ(match.has_value(), c.found) << c.text;
        if (match) {
            EXPECT_EQ(match->byteOffset, c.byteOffset) << c.text;
            EXPECT_EQ(match->byteLength, c.byteLength) << c.text;
            EXPECT_EQ(match->utf16Offset, c.utf16Offset) << c.text;
            EXPECT_EQ(match->utf16Length, c.utf16Length) << c.text;
        }
    }
}

}  // namespace
