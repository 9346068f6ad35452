/*
 * Turns roster items into the grouped contacts list and tests single items against a search word.
 * The work goes in two steps: the entries are first read from the items' descriptors, then split
 * by kind, sorted by name and added section by section. Sorting works on positions and names only,
 * and the items are fetched through those positions at the end. The functions keep no state
 * between calls.
 */
#include "ui/contacts/CVXContactsBook.h"

#include <algorithm>

#include "core/CVXDescriptor.h"
#include "core/CVXPhoneticName.h"
#include "platform/foundation/Text.h"

// Null items are skipped. An item without a descriptor or a name stays in the list with an empty
// name, so it is still filed.
std::vector<CVXContactEntry> CVXContactEntries(const CVXRosterManager::Items& items) {
    std::vector<CVXContactEntry> entries;
    entries.reserve(items.size());
    for (const auto& item : items) {
        if (!item) {
            continue;
        }
        CVXInteractionTarget target = item->target();
        auto descriptor = target.descriptor();
        std::string name = descriptor && descriptor->name() ? *descriptor->name() : std::string();
        entries.push_back({item, target.type(), std::move(name)});
    }
    return entries;
}

// Each kind gets a list of names and a parallel list of places in entries. With friends at entries
// 0 and 3, friendAt is {0, 3}, and sorted position 1 leads back to entries[3]. The names are views
// into entries, which must not change while they are in use.
std::shared_ptr<const CVXContacts> CVXBuildContacts(std::vector<CVXContactEntry> entries) {
    std::vector<std::string_view> publics, groups, friends;
    std::vector<size_t> publicAt, groupAt, friendAt;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.kind == kCVXTargetTypePublic) {
            publics.push_back(e.name);
            publicAt.push_back(i);
        } else if (e.kind == kCVXTargetTypeGroup) {
            groups.push_back(e.name);
            groupAt.push_back(i);
        } else if (e.kind == kCVXTargetTypeUser) {
            friends.push_back(e.name);
            friendAt.push_back(i);
        }
    }
    auto contacts = std::make_shared<CVXContacts>();
    auto add = [&](const std::vector<size_t>& positions, const std::vector<size_t>& at,
                   const std::string& section) {
        std::vector<std::shared_ptr<CVXRosterItem>> items;
        items.reserve(positions.size());
        for (size_t p : positions) {
            items.push_back(entries[at[p]].item);
        }
        contacts->addObjects(items, section);
    };
    // The accounts and the groups: one section each, in the name order.
    auto ordered = [](const std::vector<std::string_view>& names) {
        // The phonetic key is made once per name instead of at each comparison. The stable sort
        // keeps equal keys in roster order.
        std::vector<std::pair<CVXPhoneticSortKey, size_t>> keyed;
        keyed.reserve(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            keyed.emplace_back(CVXPhoneticKey(names[i]), i);
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<size_t> positions;
        positions.reserve(keyed.size());
        for (const auto& k : keyed) {
            positions.push_back(k.second);
        }
        return positions;
    };
    // The order of these calls is the order of the sections. Both are added even when empty.
    add(ordered(publics), publicAt, kCVXContactsPublicSection);
    add(ordered(groups), groupAt, kCVXContactsGroupSection);
    for (const auto& section : CVXIndexNames(friends)) {
        add(section.positions, friendAt, section.letter);
    }
    return contacts;
}

bool CVXContactMatches(const CVXRosterItem& item, const std::string& keyword) {
    auto descriptor = item.target().descriptor();
    if (!descriptor || keyword.empty()) {
        return false;
    }
    const std::optional<std::string>* fields[] = {
        &descriptor->nickname(), &descriptor->pinyinname(), &descriptor->realname()};
    // Set as soon as one of the three fields holds text. From then on the display name is not
    // searched, even if none of the fields match.
    bool any = false;
    for (const auto* field : fields) {
        if (*field && !(*field)->empty()) {
            any = true;
            // The result is an optional position, so a match at offset 0 counts as found.
            if (platform::foundation::findIgnoringCase(**field, keyword)) {
                return true;
            }
        }
    }
    // Groups and public accounts have a name only.
    return !any && descriptor->name() &&
           platform::foundation::findIgnoringCase(*descriptor->name(), keyword).has_value();
}
