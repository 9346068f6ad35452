/*
 * Files a list of friends under index letters and keeps the picks made from it.
 * CVXBuildPickerSections makes the sections; the manager reads them for the table's questions and
 * does not change them. The picks lie in two vectors, friends and names, which are added to,
 * erased from and cleared together, so one index means the same pick in both. Friends are compared
 * by value, not by pointer, so a pick is still found when a new list holds another object for the
 * same friend.
 */
#include "ui/contacts/CVXLaunchCellManager.h"

#include <algorithm>

#include "core/CVXPhoneticName.h"
#include "modules/friends/CVXFriend.h"

std::shared_ptr<CVXPickerSections> CVXBuildPickerSections(std::vector<CVXPickerFriend> friends) {
    std::vector<std::string_view> names;
    names.reserve(friends.size());
    for (const auto& f : friends) {
        // The views point into the strings of friends, so that vector must stay unchanged until
        // the names are indexed.
        names.emplace_back(f.name);
    }
    auto sections = std::make_shared<CVXPickerSections>();
    for (const auto& letter : CVXIndexNames(names)) {
        std::vector<CVXPickerFriend> listed;
        listed.reserve(letter.positions.size());
        for (size_t position : letter.positions) {
            // The positions refer to the order of friends: positions 2 and 0 under a letter list
            // friends[2] first, then friends[0].
            listed.push_back(friends[position]);
        }
        sections->addObjects(listed, letter.letter);
    }
    return sections;
}

std::shared_ptr<CVXLaunchCellManager> CVXLaunchCellManager::managerWithData(
    std::shared_ptr<const CVXPickerSections> data) {
    return std::make_shared<CVXLaunchCellManager>(std::move(data));
}

// hasPicks_ tests groupArray_ because data has been moved from by then. This relies on groupArray_
// being declared before hasPicks_.
CVXLaunchCellManager::CVXLaunchCellManager(std::shared_ptr<const CVXPickerSections> data)
    : groupArray_(std::move(data)), hasPicks_(groupArray_ != nullptr) {}

std::string CVXLaunchCellManager::sectionTitle(size_t section) const {
    return groupArray_ ? groupArray_->sectionFromSectionIndex(section).value_or("") : "";
}

size_t CVXLaunchCellManager::sectionCount() const {
    return groupArray_ ? groupArray_->sectionCount() : 0;
}

size_t CVXLaunchCellManager::numberOfRowsInSection(size_t section) const {
    return groupArray_ ? groupArray_->numberOfObjectsInSectionIndex(section) : 0;
}

size_t CVXLaunchCellManager::sectionIndexForSection(const std::string& key) const {
    return groupArray_ ? groupArray_->sectionIndexForSection(key) : kNotFound;
}

const CVXPickerFriend* CVXLaunchCellManager::objectForIndexPath(
    const platform::uikit::IndexPath& ip) const {
    // Negative values are refused before the casts to size_t, which would turn -1 into a huge
    // index. The pointer returned points into the sections and is valid only as long as they are.
    if (!groupArray_ || ip.section < 0 || ip.row < 0) {
        return nullptr;
    }
    const auto* objects = groupArray_->objectsAtSectionIndex(size_t(ip.section));
    return objects && size_t(ip.row) < objects->size() ? &(*objects)[size_t(ip.row)] : nullptr;
}

void CVXLaunchCellManager::selectedItem(const std::shared_ptr<CVXFriend>& item) {
    // The name stays empty, but it is still stored, to keep the two vectors in step.
    selectedItem(CVXPickerFriend{item, {}});
}

void CVXLaunchCellManager::selectedItem(const CVXPickerFriend& item) {
    // Adds without looking for an equal pick; keepPicksOf asks isSelectedItem first. Null friends
    // are refused here, which lets the comparisons below dereference the picks untested.
    if (hasPicks_ && item.item) {
        selectedItems_.push_back(item.item);
        selectedNames_.push_back(item.name);
    }
}

void CVXLaunchCellManager::keepPicksOf(const CVXLaunchCellManager& earlier) {
    if (!groupArray_) {
        return;
    }
    // Walks the earlier picks, not the list, to keep the tick order. Both inner loops stop at the
    // first match. Earlier picks C, A against a list of A, B leave only A.
    for (const auto& pick : earlier.selectedItems_) {
        const CVXPickerFriend* listed = nullptr;
        for (size_t s = 0; !listed && s < groupArray_->sectionCount(); ++s) {
            const auto* objects = groupArray_->objectsAtSectionIndex(s);
            for (size_t r = 0; !listed && objects && r < objects->size(); ++r) {
                const auto& candidate = (*objects)[r];
                if (candidate.item && pick && *candidate.item == *pick) {
                    listed = &candidate;
                }
            }
        }
        if (listed && !isSelectedItem(listed->item)) {
            selectedItem(*listed);
        }
    }
}

void CVXLaunchCellManager::deselectedItem(const std::shared_ptr<CVXFriend>& item) {
    if (!item) {
        return;
    }
    // Runs from the back, so an erase does not shift entries still to be visited. Dropping A from
    // A, B, A erases index 2, keeps 1, erases 0 and leaves B.
    for (size_t i = selectedItems_.size(); i-- > 0;) {
        if (*selectedItems_[i] == *item) {
            selectedItems_.erase(selectedItems_.begin() + std::ptrdiff_t(i));
            selectedNames_.erase(selectedNames_.begin() + std::ptrdiff_t(i));
        }
    }
}

void CVXLaunchCellManager::deselectedAllItems() {
    selectedItems_.clear();
    selectedNames_.clear();
}

bool CVXLaunchCellManager::isSelectedItem(const std::shared_ptr<CVXFriend>& item) const {
    return item &&
           std::any_of(selectedItems_.begin(), selectedItems_.end(),
                       [&](const std::shared_ptr<CVXFriend>& pick) { return *pick == *item; });
}
