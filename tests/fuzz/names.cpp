#include <glib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CVXPhoneticName.h"
#include "messaging/calls/CVXCallFriends.h"
#include "platform/graphics/DisplayText.h"
#include "platform/graphics/Utf16.h"
#include "tests/fuzz/FuzzSupport.h"

// Names as peers type them, one per line of the input: each shown on one line
// (valid UTF-8, no line-breaking or direction-changing character, at most so
// many characters and so many marks on one), isolated as a whole, given an
// index letter "A" to "Z" or "#", and filed by index letter and name order so
// that every name is listed once, under its own letter, in order. On the call
// screens' friends page a cabin number shows only with the friend's grant and
// without his hiding it; else the row shows the mask, never the number.
namespace {

using namespace platform::graphics;

constexpr size_t kMarksShown = 4;

bool linesOrTurns(gunichar c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void checkShown(std::string_view name) {
    const std::string shown = displayName(name);
    if (!g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr) ||
        shown.size() > (kNameCharacters + 1) * 4) {
        __builtin_trap();
    }
    size_t characters = 0;
    size_t marks = 0;
    for (const char* p = shown.data(); p < shown.data() + shown.size(); p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (linesOrTurns(c)) {
            __builtin_trap();
        }
        marks = g_unichar_ismark(c) ? marks + 1 : 0;
        if (marks > kMarksShown) {
            __builtin_trap();
        }
        ++characters;
    }
    if (characters > kNameCharacters + 1) {
        __builtin_trap();
    }
    const std::string isolated = isolatedName(name);
    if (isolated != (shown.empty() ? std::string() : "\u2068" + shown + "\u2069")) {
        __builtin_trap();
    }
}

// Each name a friend with a cabin number (none for every fifth), a grant
// that is missing, refused or given, and a profile that may hide the cabin.
void checkCallFriends(const std::vector<std::string_view>& names) {
    std::vector<CVXCallFriendEntry> entries;
    size_t withCabin = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        CVXCallFriendEntry e;
        e.name = std::string(names[i]);
        auto record = std::make_shared<CVXExpandoObject>();
        const std::string cabin = i % 5 == 4 ? "" : std::to_string(8000 + i);
        record->setProperty("roomTelephone", cabin);
        record->setProperty("hideRoomTelephone", names[i].size() % 2 == 1);
        e.record = record;
        if (i % 3 != 0) {
            e.grant = i % 3 == 2;
        }
        withCabin += cabin.empty() ? 0 : 1;
        entries.push_back(std::move(e));
    }
    const CVXCallFriends friends = CVXBuildCallFriends(entries);
    const std::vector<CVXCallFriendRow> rows = friends.allObjects();
    std::vector<bool> used(entries.size(), false);
    if (rows.size() != withCabin) {
        __builtin_trap();
    }
    for (const auto& row : rows) {
        // Rows come back by name: the first entry of that name with a cabin
        // not yet matched is the one this row shows.
        bool matched = false;
        for (size_t k = 0; k < entries.size() && !matched; ++k) {
            const CVXCallFriendEntry& e = entries[k];
            const std::string cabin = e.record->property("roomTelephone").toString();
            if (used[k] || cabin.empty() || e.name != row.name) {
                continue;
            }
            const bool shown =
                e.grant.value_or(false) && !e.record->property("hideRoomTelephone").toBool();
            if (row.masked != !shown ||
                row.roomTelephone != (shown ? cabin : std::string(kCVXCallMaskedCabin))) {
                continue;
            }
            used[k] = true;
            matched = true;
        }
        if (!matched) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text(data, size);
    std::vector<std::string_view> names;
    for (size_t start = 0; start <= text.size() && names.size() < 64;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> letters;
    for (std::string_view name : names) {
        checkShown(name);
        std::string letter = CVXIndexLetter(name);
        if (letter != "#" && (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')) {
            __builtin_trap();
        }
        letters.push_back(std::move(letter));
    }
    // The comparator is an order: each pair compares the opposite way round.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const auto ab = CVXPhoneticNameComparator(names[i], names[i + 1]);
        const auto ba = CVXPhoneticNameComparator(names[i + 1], names[i]);
        const bool mirrored =
            (ab == CVXComparisonResult::Same && ba == CVXComparisonResult::Same) ||
            (ab == CVXComparisonResult::Ascending && ba == CVXComparisonResult::Descending) ||
            (ab == CVXComparisonResult::Descending && ba == CVXComparisonResult::Ascending);
        if (!mirrored) {
            __builtin_trap();
        }
    }
    std::vector<bool> listed(names.size(), false);
    std::string previousLetter;
    for (const auto& section : CVXIndexNames(names)) {
        // "A" to "Z" in order, then "#" last; no letter twice, none empty.
        if (section.positions.empty() || previousLetter == "#" ||
            (!previousLetter.empty() && section.letter != "#" &&
             section.letter <= previousLetter)) {
            __builtin_trap();
        }
        previousLetter = section.letter;
        for (size_t k = 0; k < section.positions.size(); ++k) {
            const size_t p = section.positions[k];
            if (p >= names.size() || listed[p] || letters[p] != section.letter) {
                __builtin_trap();
            }
            listed[p] = true;
            if (k > 0 &&
                CVXPhoneticKey(names[p]) < CVXPhoneticKey(names[section.positions[k - 1]])) {
                __builtin_trap();
            }
        }
    }
    for (bool l : listed) {
        if (!l) {
            __builtin_trap();
        }
    }
    checkCallFriends(names);
    return 0;
}
