/*
 * Supplies a date picker as the keyboard's input view and writes each picked day into the field as
 * text. The picker is made on the first request and reused, so it keeps its date between uses.
 */
#include "ui/keyboards/CVXDateKeyboard.h"

#include "platform/foundation/Calendar.h"

std::shared_ptr<UIView> CVXDateKeyboard::inputView() {
    if (!datePicker_) {
        datePicker_ = UIDatePicker::create();
        datePicker_->setDatePickerMode(platform::uikit::DatePickerMode::Date);
        // Held weakly because the keyboard owns the picker, which holds this handler.
        std::weak_ptr<CVXKeyboard> weak = weak_from_this();
        datePicker_->addHandler(
            [weak](UIControl&, uint32_t) {
                if (auto self = std::static_pointer_cast<CVXDateKeyboard>(weak.lock())) {
                    self->p_dateChanged();
                }
            },
            platform::uikit::ControlEventValueChanged);
    }
    return datePicker_;
}

void CVXDateKeyboard::p_dateChanged() {
    auto date = std::chrono::time_point_cast<std::chrono::microseconds>(datePicker_->date());
    setInputValue(platform::foundation::formatDate(date, dateFormat_.value_or("yyyy-MM-dd")));
}
