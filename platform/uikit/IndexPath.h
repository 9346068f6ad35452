// A row's (or item's) place in a sectioned list: section and row. A value.
#pragma once

#include <compare>

namespace platform::uikit {

struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath forRow(int row, int section) { return {section, row}; }
    static IndexPath forItem(int item, int section) { return {section, item}; }
    int item() const { return row; }
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace platform::uikit
