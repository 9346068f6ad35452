/*
 * Checks two list containers by calling them directly and comparing their whole contents. The
 * grouped array files values in sections under a key, sorts only when asked, and answers unknown
 * keys and positions with empty results. The fetchable array fills itself through a function that
 * receives a start and a count, and also allows edits by position. Each test builds its own
 * arrays, but its steps build on one another, so an added or moved call changes the values
 * expected further down.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CVXFetchableArray.h"
#include "core/CVXGroupedArray.h"

namespace {

// Needs only operator< of the type, so it serves for both keys and values; compare(3, 9) gives
// Ascending.
template <class T>
CVXComparisonResult compare(const T& a, const T& b) {
    if (a < b) return CVXComparisonResult::Ascending;
    if (b < a) return CVXComparisonResult::Descending;
    return CVXComparisonResult::Same;
}

using Grouped = CVXGroupedArray<std::string, int>;
using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

}  // namespace

TEST(CVXGroupedArray, SectionsKeepFirstSeenOrderUntilSorted) {
    Grouped array(compare<std::string>, compare<int>);
    array.addObject(3, "B");
    array.addObject(2, "A");
    // B already exists, so the values join its section, giving 3, 9, 1. The flat list goes section
    // by section, which puts A's 2 last although it was added second.
    array.addObjects({9, 1}, "B");
    EXPECT_EQ(array.allSections(), (Strings{"B", "A"}));
    EXPECT_EQ(array.sectionIndexForSection("B"), 0u);
    EXPECT_EQ(array.allObjects(), (Ints{3, 9, 1, 2}));  // adding does not sort

    // Sorts on both levels: the sections become A, B, and B's values become 1, 3, 9. The lookup
    // from key to index has to follow the move, which the next checks confirm.
    array.performSort();
    EXPECT_EQ(array.allSections(), (Strings{"A", "B"}));
    EXPECT_EQ(array.sectionIndexForSection("A"), 0u);
    EXPECT_EQ(array.sectionIndexForSection("B"), 1u);
    EXPECT_EQ(array.allObjects(), (Ints{2, 1, 3, 9}));
    EXPECT_EQ(array.objectAtSection("B", 2), 9);
}

TEST(CVXGroupedArray, WithoutComparatorsSortChangesNothing) {
    Grouped array;
    // Keys and values are both added in descending order, so a default sort on either level would
    // show.
    array.addObjects({5, 4}, "Z");
    array.addObject(1, "A");
    array.performSort();
    EXPECT_EQ(array.allSections(), (Strings{"Z", "A"}));
    EXPECT_EQ(array.allObjects(), (Ints{5, 4, 1}));
}

TEST(CVXGroupedArray, RemovalsKeepIndexesInStep) {
    Grouped array;
    array.addObjects({1, 2, 1}, "A");
    array.addObject(3, "B");
    array.addObject(4, "C");

    array.removeObject(1, "A");  // every equal object goes
    EXPECT_EQ(array.numberOfObjectsInSection("A"), 1u);
    array.removeObject(2, "A");  // an emptied section stays
    EXPECT_EQ(array.sectionCount(), 3u);

    // Taking out the first section moves B from 1 to 0 and C from 2 to 1. Reading C's value
    // through its key shows that the index leads to the right section.
    array.removeSection("A");
    EXPECT_EQ(array.allSections(), (Strings{"B", "C"}));
    EXPECT_EQ(array.sectionIndexForSection("B"), 0u);
    EXPECT_EQ(array.sectionIndexForSection("C"), 1u);
    EXPECT_EQ(array.objectAtSection("C", 0), 4);
    // Removing from an unknown key does nothing, so 3 and 4 are still there.
    array.removeSection("missing");
    array.removeObject(3, "missing");
    EXPECT_EQ(array.objectCount(), 2u);

    // Empties the sections but keeps their keys and positions; removeAllSections() below drops the
    // keys as well.
    array.removeAllObjects();
    EXPECT_EQ(array.sectionCount(), 2u);
    EXPECT_EQ(array.objectCount(), 0u);
    EXPECT_EQ(array.sectionIndexForSection("C"), 1u);

    array.removeAllSections();
    EXPECT_EQ(array.sectionCount(), 0u);
    EXPECT_EQ(array.sectionIndexForSection("B"), Grouped::kNotFound);
}

TEST(CVXGroupedArray, OutOfRangeQuestionsAnswerNothing) {
    Grouped array;
    std::vector<int> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(i);
    array.addObjects(twelve, "A");

    // A range is cut at the end of the section: ten values are asked for from position 5, but only
    // 12 - 5 = 7 exist. A start at or beyond 12 gives an empty list.
    EXPECT_EQ(array.objectsAtSectionIndex(0, 5, 10), (Ints{5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(array.objectsAtSectionIndex(0, 12, 3), Ints{});
    EXPECT_EQ(array.objectsAtSectionIndex(0, 40, 3), Ints{});
    EXPECT_EQ(array.objectAtSectionIndex(0, 12), std::nullopt);
    EXPECT_EQ(array.objectAtSectionIndex(0, 11), 11);

    // A key never added, or a position past the end, must not be used as a
    // position into the sections.
    EXPECT_EQ(array.sectionIndexForSection("never"), static_cast<size_t>(INT64_MAX));
    EXPECT_EQ(array.numberOfObjectsInSection("never"), 0u);
    EXPECT_EQ(array.objectAtSection("never", 0), std::nullopt);
    // There is a single section, so index 1 is the first position past the end. The call that
    // returns a pointer answers null there, the one with a range an empty list.
    EXPECT_EQ(array.numberOfObjectsInSectionIndex(1), 0u);
    EXPECT_EQ(array.objectsAtSectionIndex(1), nullptr);
    EXPECT_EQ(array.objectsAtSectionIndex(1, 0, 1), Ints{});
    EXPECT_EQ(array.sectionFromSectionIndex(1), std::nullopt);
    EXPECT_EQ(array.sectionFromSectionIndex(0), "A");

    array.objectsAtSectionIndex(0)->push_back(99);  // the section's own list
    EXPECT_EQ(array.numberOfObjectsInSection("A"), 13u);
}

TEST(CVXFetchableArray, FillsPageByPageAtTailAndHead) {
    std::vector<std::pair<size_t, size_t>> calls;
    int available = 45;
    // Serves the numbers 0 to 44, each equal to its position, and notes each request so the test
    // can check which ranges were asked for.
    CVXFetchableArray<int> array(
        [&](size_t start, size_t count) -> std::optional<std::vector<int>> {
            calls.emplace_back(start, count);
            std::vector<int> page;
            for (size_t i = start; i < start + count && static_cast<int>(i) < available; ++i) {
                page.push_back(static_cast<int>(i));
            }
            return page;
        });

    // Each fetch starts at the current count: 0, 20, 40, then 45. The short page does not block
    // later fetches, as the fourth call still reaches the function.
    EXPECT_EQ(array.fetchNextToTailWithCount(20), 20u);
    EXPECT_EQ(array.fetchNextToTailWithCount(20), 20u);
    EXPECT_EQ(array.fetchNextToTailWithCount(20), 5u);  // short page: the end
    EXPECT_EQ(array.fetchNextToTailWithCount(20), 0u);
    EXPECT_EQ(calls,
              (std::vector<std::pair<size_t, size_t>>{{0, 20}, {20, 20}, {40, 20}, {45, 20}}));
    EXPECT_EQ(array.count(), 45u);
    EXPECT_EQ(array.objectAtIndex(44), 44);
    EXPECT_EQ(array.objectAtIndex(45), std::nullopt);

    CVXFetchableArray<std::string> head([](size_t, size_t) {
        return std::optional<std::vector<std::string>>({"a", "b", "c"});
    });
    head.addObject("z");
    // The page a, b, c ends up reversed in front of z, as if its values were put at the head one
    // by one.
    EXPECT_EQ(head.fetchNextToHeaderWithCount(3), 3u);
    EXPECT_EQ(std::vector<std::string>(head.begin(), head.end()),
              (std::vector<std::string>{"c", "b", "a", "z"}));

    // A fetch function that returns no page at all counts as zero values added and leaves the list
    // as it was.
    CVXFetchableArray<int> none([](size_t, size_t) { return std::optional<std::vector<int>>(); });
    EXPECT_EQ(none.fetchNextToTailWithCount(20), 0u);
    EXPECT_EQ(none.fetchNextToHeaderWithCount(20), 0u);
    EXPECT_EQ(none.count(), 0u);
}

TEST(CVXFetchableArray, ListOperationsRefuseBadPositions) {
    // Without a fetch function a fetch adds nothing, while the edits by position still work.
    CVXFetchableArray<int> array(nullptr);
    EXPECT_EQ(array.fetchNextToTailWithCount(5), 0u);
    EXPECT_FALSE(array.removeLastObject());
    // Insertion is allowed up to and including the count: position 1 is refused on an empty list
    // but accepted once it holds one value.
    EXPECT_FALSE(array.insertObject(1, 1));
    EXPECT_TRUE(array.insertObject(1, 0));
    EXPECT_TRUE(array.insertObject(3, 1));
    // Moves the 3 back and gives 1, 2, 3; the replacement then makes it 1, 2, 30.
    EXPECT_TRUE(array.insertObject(2, 1));
    EXPECT_TRUE(array.replaceObjectAtIndex(2, 30));
    // Position 3 equals the count. It would do for an insertion, but there is no value there to
    // replace or remove.
    EXPECT_FALSE(array.replaceObjectAtIndex(3, 0));
    EXPECT_FALSE(array.removeObjectAtIndex(3));
    EXPECT_TRUE(array.removeObjectAtIndex(0));
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{2, 30}));
    EXPECT_TRUE(array.removeLastObject());
    EXPECT_EQ(array.count(), 1u);
}
