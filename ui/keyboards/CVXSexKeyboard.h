// Picks a sex from one column: "请选择" (clears the field), "男", "女".
#pragma once

#include <memory>

#include "ui/keyboards/CVXKeyboard.h"

// Acts as data source and delegate of the picker it creates itself. inputView makes that picker on
// first use, so pickerView() gives null until then. The fixed count of three rows must match the
// rows handled in pickerViewTitleForRow and pickerViewDidSelectRow.
class CVXSexKeyboard : public CVXKeyboard,
                       public UIPickerViewDataSource,
                       public UIPickerViewDelegate {
public:
    std::shared_ptr<UIView> inputView() override;
    const std::shared_ptr<UIPickerView>& pickerView() const { return pickerView_; }

    int numberOfComponentsInPickerView(UIPickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(UIPickerView&, int) override { return 3; }
    std::optional<std::string> pickerViewTitleForRow(UIPickerView&, int row, int) override;
    void pickerViewDidSelectRow(UIPickerView&, int row, int) override;

private:
    std::shared_ptr<UIPickerView> pickerView_;
};
