#include "ui/contacts/CVXContactsBook.h"

#include <algorithm>
#include <map>

#include "core/CVXDescriptor.h"
#include "core/CVXPhoneticName.h"
#include "platform/foundation/Text.h"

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

std::shared_ptr<const CVXContacts> CVXBuildContacts(std::vector<CVXContactEntry> entries) {
    struct Keyed {
        CVXPhoneticSortKey key;
        size_t index;
    };
    // Keys are worked out once per entry, not once per comparison.
    std::vector<Keyed> publics, groups;
    std::map<std::string, std::vector<Keyed>> letters;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        Keyed keyed{CVXPhoneticKey(e.name), i};
        if (e.kind == kCVXTargetTypePublic) {
            publics.push_back(std::move(keyed));
        } else if (e.kind == kCVXTargetTypeGroup) {
            groups.push_back(std::move(keyed));
        } else if (e.kind == kCVXTargetTypeUser) {
            letters[CVXIndexLetter(e.name)].push_back(std::move(keyed));
        }
    }
    auto contacts = std::make_shared<CVXContacts>();
    auto add = [&](std::vector<Keyed>& list, const std::string& section) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        std::vector<std::shared_ptr<CVXRosterItem>> items;
        items.reserve(list.size());
        for (const auto& k : list) {
            items.push_back(entries[k.index].item);
        }
        contacts->addObjects(items, section);
    };
    add(publics, kCVXContactsPublicSection);
    add(groups, kCVXContactsGroupSection);
    // "A" to "Z" in order, "#" after them: the map's order puts "#" first.
    for (auto& [letter, list] : letters) {
        if (letter != "#") {
            add(list, letter);
        }
    }
    if (auto it = letters.find("#"); it != letters.end()) {
        add(it->second, "#");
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
    bool any = false;
    for (const auto* field : fields) {
        if (*field && !(*field)->empty()) {
            any = true;
            if (platform::foundation::findIgnoringCase(**field, keyword)) {
                return true;
            }
        }
    }
    // Groups and public accounts have a name only.
    return !any && descriptor->name() &&
           platform::foundation::findIgnoringCase(*descriptor->name(), keyword).has_value();
}
