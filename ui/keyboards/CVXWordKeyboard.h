// Picks one word of a list from one column. The first entry is a
// placeholder row ("请选择") that clears the field; a picked entry is
// written up to its first "（", so "白羊座（3.21-4.19）" writes "白羊座".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/keyboards/CVXKeyboard.h"

class CVXWordKeyboard : public CVXKeyboard,
                        public UIPickerViewDataSource,
                        public UIPickerViewDelegate {
public:
    explicit CVXWordKeyboard(std::vector<std::string> titles) : titleArray_(std::move(titles)) {}
    static std::shared_ptr<CVXWordKeyboard> initData(std::vector<std::string> titles) {
        return std::make_shared<CVXWordKeyboard>(std::move(titles));
    }

    std::shared_ptr<UIView> inputView() override;
    const std::shared_ptr<UIPickerView>& pickerView() const { return pickerView_; }
    const std::vector<std::string>& titleArray() const { return titleArray_; }

    int numberOfComponentsInPickerView(UIPickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(UIPickerView&, int) override;
    std::optional<std::string> pickerViewTitleForRow(UIPickerView&, int row, int) override;
    void pickerViewDidSelectRow(UIPickerView&, int row, int) override;

private:
    std::vector<std::string> titleArray_;
    std::shared_ptr<UIPickerView> pickerView_;
};
