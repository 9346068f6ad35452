/*
 * Shows a list of strings in a one-column picker and writes a shortened form of the picked one
 * into the bound inputs.
 */
#include "ui/keyboards/CVXWordKeyboard.h"

#include "platform/foundation/Bundle.h"

std::shared_ptr<UIView> CVXWordKeyboard::inputView() {
    if (!pickerView_) {
        pickerView_ = UIPickerView::create();
        auto self = std::static_pointer_cast<CVXWordKeyboard>(shared_from_this());
        pickerView_->setDataSource(std::static_pointer_cast<UIPickerViewDataSource>(self));
        pickerView_->setDelegate(std::static_pointer_cast<UIPickerViewDelegate>(self));
        pickerView_->setShowsSelectionIndicator(true);
    }
    return pickerView_;
}

int CVXWordKeyboard::pickerViewNumberOfRowsInComponent(UIPickerView&, int) {
    return static_cast<int>(titleArray_.size());
}

std::optional<std::string> CVXWordKeyboard::pickerViewTitleForRow(UIPickerView&, int row, int) {
    if (row < 0 || static_cast<size_t>(row) >= titleArray_.size()) {
        return std::nullopt;
    }
    return platform::foundation::localizedString(titleArray_[row]);
}

void CVXWordKeyboard::pickerViewDidSelectRow(UIPickerView&, int row, int) {
    // Handled before the range check, so row 0 clears the inputs even when the list is empty.
    if (row == 0) {
        setInputValue(std::nullopt);
        return;
    }
    if (row < 0 || static_cast<size_t>(row) >= titleArray_.size()) {
        return;
    }
    std::string word = titleArray_[row];
    // The offset counts bytes but falls at the start of a character, so the cut leaves whole UTF-8
    // text: "白羊座（3.21-4.19）" is cut at byte 9. An entry without "（" is written whole.
    size_t cut = word.find("（");
    if (cut != std::string::npos) {
        word.resize(cut);
    }
    setInputValue(platform::foundation::localizedString(word));
}
