// Picks a day: the date picker's every change is written into the field in
// the keyboard's date format ("yyyy-MM-dd" when none was given).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/keyboards/CVXKeyboard.h"

class CVXDateKeyboard : public CVXKeyboard {
public:
    explicit CVXDateKeyboard(std::optional<std::string> dateFormat = std::nullopt)
        : dateFormat_(std::move(dateFormat)) {}
    static std::shared_ptr<CVXDateKeyboard> initWithFormat(std::optional<std::string> format) {
        return std::make_shared<CVXDateKeyboard>(std::move(format));
    }

    std::shared_ptr<UIView> inputView() override;
    const std::shared_ptr<UIDatePicker>& datePicker() const { return datePicker_; }

private:
    void p_dateChanged();
    std::optional<std::string> dateFormat_;
    std::shared_ptr<UIDatePicker> datePicker_;
};
