/*
 * Supplies the row titles of a one-column picker and writes the picked one into the bound inputs.
 * Title and written text pass the same strings through localizedString, so the two methods must
 * change together.
 */
#include "ui/keyboards/CVXSexKeyboard.h"

#include "platform/foundation/Bundle.h"

namespace {
using platform::foundation::localizedString;
}

std::shared_ptr<UIView> CVXSexKeyboard::inputView() {
    if (!pickerView_) {
        pickerView_ = UIPickerView::create();
        // shared_from_this throws unless a shared_ptr owns the keyboard.
        auto self = std::static_pointer_cast<CVXSexKeyboard>(shared_from_this());
        pickerView_->setDataSource(std::static_pointer_cast<UIPickerViewDataSource>(self));
        pickerView_->setDelegate(std::static_pointer_cast<UIPickerViewDelegate>(self));
        pickerView_->setShowsSelectionIndicator(true);
    }
    return pickerView_;
}

std::optional<std::string> CVXSexKeyboard::pickerViewTitleForRow(UIPickerView&, int row, int) {
    switch (row) {
        case 0:
            return localizedString("请选择");
        case 1:
            return localizedString("男");
        case 2:
            return localizedString("女");
        default:
            return localizedString("未知");
    }
}

void CVXSexKeyboard::pickerViewDidSelectRow(UIPickerView&, int row, int) {
    if (row == 1 || row == 2) {
        setInputValue(localizedString(row == 1 ? "男" : "女"));
    } else if (row == 0) {
        // The prompt row empties the inputs instead of writing its own title.
        setInputValue(std::nullopt);
    }
}
