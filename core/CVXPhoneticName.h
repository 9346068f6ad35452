// The one name order and index letter of the contact, group, call and
// passenger lists. The order is a strict weak order: names that begin with an
// ASCII letter come first, then by their lower-cased text. The index letter
// is "A" to "Z", or "#" for every other name (the empty one included).
// Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/CVXGroupedArray.h"

// A name prepared once for sorting many times.
struct CVXPhoneticSortKey {
    bool notLetter = true;
    std::string lowered;

    friend bool operator<(const CVXPhoneticSortKey& a, const CVXPhoneticSortKey& b) {
        if (a.notLetter != b.notLetter) {
            return !a.notLetter;
        }
        return a.lowered < b.lowered;
    }
};

CVXPhoneticSortKey CVXPhoneticKey(std::string_view name);
CVXComparisonResult CVXPhoneticNameComparator(std::string_view a, std::string_view b);
// "A" to "Z" from the first character or its pinyin, else "#". The pinyin of
// a character is worked out once per process.
std::string CVXIndexLetter(std::string_view name);

// The positions of `names` filed under their index letters: "A" to "Z" in
// order, then "#"; each letter's positions in the name order (equal names
// keep their given order). Letters without names are left out.
struct CVXIndexedNames {
    std::string letter;
    std::vector<size_t> positions;
};
std::vector<CVXIndexedNames> CVXIndexNames(const std::vector<std::string_view>& names);
