/*
 * Files names under index letters and sorts them inside each letter. CVXIndexNames gets a letter
 * and a sort key once for each name, gathers keyed positions in a map by letter, then sorts each
 * list and moves "#" to the end. Letters of multi-byte first characters go through a process-wide
 * cache behind a mutex; the other functions share no state here.
 */
#include "core/CVXPhoneticName.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/CVXFoundationEX.h"
#include "platform/foundation/Text.h"

namespace pf = platform::foundation;

CVXPhoneticSortKey CVXPhoneticKey(std::string_view name) {
    return {!c_firstCharIsPhoetic(name), pf::toLower(name)};
}

CVXComparisonResult CVXPhoneticNameComparator(std::string_view a, std::string_view b) {
    CVXPhoneticSortKey ka = CVXPhoneticKey(a), kb = CVXPhoneticKey(b);
    if (ka < kb) {
        return CVXComparisonResult::Ascending;
    }
    // Names that differ only in letter case, such as "Bob" and "bob", have equal keys and compare
    // as Same.
    return kb < ka ? CVXComparisonResult::Descending : CVXComparisonResult::Same;
}

std::string CVXIndexLetter(std::string_view name) {
    std::string first = pf::firstCharacter(name);
    if (first.empty()) {
        return "#";
    }
    auto letterOf = [](std::string_view initial) -> std::string {
        // A transliteration that is empty or longer than one byte also ends up under "#".
        return initial.size() == 1 && initial[0] >= 'A' && initial[0] <= 'Z' ? std::string(initial)
                                                                             : "#";
    };
    if (first.size() == 1) {
        return letterOf(c_firstPhoeticUppercase(first));
    }
    // Transliteration costs microseconds a character; lists of thousands of
    // names share few first characters.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::string> cache;
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(first); it != cache.end()) {
            return it->second;
        }
    }
    // Worked out with the lock released, so two threads may do the same character at once; emplace
    // then keeps the first of two equal answers.
    std::string letter = letterOf(c_firstPhoeticUppercase(first));
    std::lock_guard lock(mutex);
    // A full cache takes no more entries; later characters are still answered, only worked out on
    // each call.
    if (cache.size() < 65536) {
        cache.emplace(first, letter);
    }
    return letter;
}

std::vector<CVXIndexedNames> CVXIndexNames(const std::vector<std::string_view>& names) {
    struct Keyed {
        CVXPhoneticSortKey key;
        size_t position;
    };
    // Keys are worked out once per name, not once per comparison.
    std::map<std::string, std::vector<Keyed>> letters;
    for (size_t i = 0; i < names.size(); ++i) {
        // Positions enter each list in rising order, which the stable sort needs to keep equal
        // names as given: "bob", "7up", "Al", "Bob" give A [2], B [0, 3], # [1].
        letters[CVXIndexLetter(names[i])].push_back({CVXPhoneticKey(names[i]), i});
    }
    std::vector<CVXIndexedNames> result;
    result.reserve(letters.size());
    auto add = [&](const std::string& letter, std::vector<Keyed>& list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        CVXIndexedNames section{letter, {}};
        section.positions.reserve(list.size());
        for (const auto& k : list) {
            section.positions.push_back(k.position);
        }
        result.push_back(std::move(section));
    };
    // The map's order puts "#" before the letters; it goes last.
    for (auto& [letter, list] : letters) {
        if (letter != "#") {
            add(letter, list);
        }
    }
    if (auto it = letters.find("#"); it != letters.end()) {
        add(it->first, it->second);
    }
    return result;
}
