// The friend picker's model: the listed friends under their index letters
// ("A" to "Z", then "#"), each section in the contacts' name order, and the
// friends ticked so far, in the order they were ticked. Every rebuild of a
// picker makes a new manager, which takes over the ticks of the friends
// still listed. Main queue only; the sections are built on any queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CVXGroupedArray.h"
#include "platform/uikit/IndexPath.h"

class CVXFriend;

// A friend as the picker lists him: the friend and his name when the list
// was read.
struct CVXPickerFriend {
    std::shared_ptr<CVXFriend> item;
    std::string name;
};
using CVXPickerSections = CVXGroupedArray<std::string, CVXPickerFriend>;

// The friends filed under the index letter of their names, in the name order.
std::shared_ptr<CVXPickerSections> CVXBuildPickerSections(std::vector<CVXPickerFriend> friends);

class CVXLaunchCellManager {
public:
    static constexpr size_t kNotFound = CVXPickerSections::kNotFound;

    // A manager without data has no pick list: it ticks nothing.
    static std::shared_ptr<CVXLaunchCellManager> managerWithData(
        std::shared_ptr<const CVXPickerSections> data);
    explicit CVXLaunchCellManager(std::shared_ptr<const CVXPickerSections> data);

    std::string sectionTitle(size_t section) const;
    size_t sectionCount() const;
    size_t numberOfRowsInSection(size_t section) const;
    // The section of the key, or kNotFound.
    size_t sectionIndexForSection(const std::string& key) const;
    // Null outside the list.
    const CVXPickerFriend* objectForIndexPath(const platform::uikit::IndexPath& ip) const;

    void selectedItem(const std::shared_ptr<CVXFriend>& item);
    // Drops every pick equal to the friend.
    void deselectedItem(const std::shared_ptr<CVXFriend>& item);
    void deselectedAllItems();
    bool isSelectedItem(const std::shared_ptr<CVXFriend>& item) const;
    const std::vector<std::shared_ptr<CVXFriend>>& selectedItems() const { return selectedItems_; }
    // The picks' names as the list read them, in tick order.
    const std::vector<std::string>& selectedNames() const { return selectedNames_; }
    // Picks the friend with the name the list shows for him.
    void selectedItem(const CVXPickerFriend& item);
    // Ticks, in their order, the friends picked in `earlier` that this list
    // still holds, under the names it holds them by now. A list read again
    // (a friend or a name changed anywhere) must not undo what the passenger
    // ticked; a friend gone from the list goes from the picks.
    void keepPicksOf(const CVXLaunchCellManager& earlier);

private:
    std::shared_ptr<const CVXPickerSections> groupArray_;
    bool hasPicks_ = false;
    std::vector<std::shared_ptr<CVXFriend>> selectedItems_;
    std::vector<std::string> selectedNames_;
};
