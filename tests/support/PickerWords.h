#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/PickerView.h"

namespace testsupport {

// A one-column picker of twelve rows ("row 0" ...) that records the rows
// its delegate hears of, as (row, component).
class PickerWords : public platform::uikit::PickerViewDataSource,
                    public platform::uikit::PickerViewDelegate {
public:
    std::vector<std::pair<int, int>> selected;
    int numberOfComponentsInPickerView(platform::uikit::PickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(platform::uikit::PickerView&, int) override { return 12; }
    std::optional<std::string> pickerViewTitleForRow(platform::uikit::PickerView&, int row,
                                                     int) override {
        return "row " + std::to_string(row);
    }
    void pickerViewDidSelectRow(platform::uikit::PickerView&, int row, int component) override {
        selected.emplace_back(row, component);
    }
};

}  // namespace testsupport
