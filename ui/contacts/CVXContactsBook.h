// The contacts screen's model: every roster entry in one keyed section
// ("服务" public accounts, "群" groups, then friends under "A" to "Z" and
// "#"), each section in the name order; and the search over it. Built whole
// off the main queue and never changed afterwards, so any queue may read one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CVXFourCC.h"
#include "core/CVXGroupedArray.h"
#include "modules/roster/CVXRosterManager.h"

using CVXContacts = CVXGroupedArray<std::string, std::shared_ptr<CVXRosterItem>>;

inline constexpr const char* kCVXContactsPublicSection = "服务";
inline constexpr const char* kCVXContactsGroupSection = "群";

// One roster entry with what it is sorted and filed by.
struct CVXContactEntry {
    std::shared_ptr<CVXRosterItem> item;
    CVXFourCC kind = 0;
    std::string name;
};

// The entries of the roster as its descriptors name them.
std::vector<CVXContactEntry> CVXContactEntries(const CVXRosterManager::Items& items);
// "服务" and "群" always, first; then the letter sections that hold friends.
// Entries of other kinds are left out.
std::shared_ptr<const CVXContacts> CVXBuildContacts(std::vector<CVXContactEntry> entries);

// Whether the keyword occurs (case ignored) in the nickname, else the pinyin
// name, else the real name, else (for entries without any of the three) the
// display name.
bool CVXContactMatches(const CVXRosterItem& item, const std::string& keyword);
