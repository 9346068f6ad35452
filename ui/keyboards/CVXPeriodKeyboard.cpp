/*
 * Builds a picker from columns of strings and a bar with two buttons, and turns wheel movements
 * into text. The picker asks this object for its rows and reports picks back to it. A pick in
 * column 0 or 2 updates begin_ or end_, and both are then written together through setInputValue.
 * Button taps go to the delegate instead and change neither time here.
 */
#include "ui/keyboards/CVXPeriodKeyboard.h"

#include "platform/foundation/Bundle.h"
#include "ui/widgets/CVXViewExtensions.h"

std::shared_ptr<UIView> CVXPeriodKeyboard::inputView() {
    // Made on first use and kept, so binding again reuses the same wheels. shared_from_this throws
    // unless a shared_ptr already owns the keyboard, as it does after initData.
    if (!pickerView_) {
        pickerView_ = UIPickerView::create();
        auto self = std::static_pointer_cast<CVXPeriodKeyboard>(shared_from_this());
        pickerView_->setDataSource(std::static_pointer_cast<UIPickerViewDataSource>(self));
        pickerView_->setDelegate(std::static_pointer_cast<UIPickerViewDelegate>(self));
        pickerView_->setShowsSelectionIndicator(false);
    }
    return pickerView_;
}

std::shared_ptr<UIView> CVXPeriodKeyboard::inputAccessoryView() {
    double width = c_screenWidth();
    auto bar = UIView::create({0, 0, width, 44});
    bar->setBackgroundColor(UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0));
    // The handlers hold the keyboard weakly: a bar that outlives it does not keep it alive, and a
    // tap after its end does nothing.
    std::weak_ptr<CVXKeyboard> weak = weak_from_this();
    auto addButton = [&](double x, const char* title, int64_t tag,
                         platform::uikit::ContentHorizontalAlignment alignment) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame({x, 0, 44, 44});
        button->setTitle(std::string(title), platform::uikit::ControlStateNormal);
        button->setTag(tag);
        button->setContentHorizontalAlignment(alignment);
        button->setBackgroundColor(UIColor::clearColor());
        button->setTitleColor(UIColor::whiteColor(), platform::uikit::ControlStateNormal);
        button->titleLabel().setFont(UIFont::systemFontOfSize(15));
        button->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = std::static_pointer_cast<CVXPeriodKeyboard>(weak.lock())) {
                    self->buttonTouchedAction(static_cast<UIButton&>(sender));
                }
            },
            platform::uikit::ControlEventTouchUpInside);
        bar->addSubview(button);
    };
    addButton(15, "取消", kCancelTag, platform::uikit::ContentHorizontalAlignment::Left);
    // On a screen 320 wide this is 320 - 44 - 15 = 261, the same margin of 15 that the other
    // button has on the left.
    addButton(width - 44 - 15, "确定", kOkTag, platform::uikit::ContentHorizontalAlignment::Right);
    auto title = UILabel::create({(width - 120) / 2, 0, 120, 40});
    title->setText("勿扰时段");
    title->setTextColor(UIColor::whiteColor());
    title->setFont(UIFont::systemFontOfSize(15));
    title->setTextAlignment(NSTextAlignment::Center);
    title->setBackgroundColor(UIColor::clearColor());
    bar->addSubview(title);
    return bar;
}

// Gives a pointer into titleArray_, or null when either index is out of range. Columns may differ
// in length, so the row is checked against its own column.
const std::string* CVXPeriodKeyboard::p_entry(int row, int component) const {
    if (component < 0 || static_cast<size_t>(component) >= titleArray_.size()) {
        return nullptr;
    }
    const auto& column = titleArray_[component];
    if (row < 0 || static_cast<size_t>(row) >= column.size()) {
        return nullptr;
    }
    return &column[row];
}

void CVXPeriodKeyboard::pickerViewInitSelectRowOne(int rowOne, int rowTwo, bool animated) {
    // Called for its effect: pickerView_ is null until inputView has made it.
    inputView();
    pickerView_->selectRow(rowOne, 0, animated);
    pickerView_->selectRow(rowTwo, 2, animated);
    // What the wheels show is the period: a later pick in one column keeps
    // the other column's preselected time instead of "00:00".
    if (const std::string* entry = p_entry(pickerView_->selectedRowInComponent(0), 0)) {
        begin_ = *entry;
    }
    if (const std::string* entry = p_entry(pickerView_->selectedRowInComponent(2), 2)) {
        end_ = *entry;
    }
}

void CVXPeriodKeyboard::buttonTouchedAction(UIButton& button) {
    if (auto delegate = delegate_.lock()) {
        delegate->periodKeybooard(*this, static_cast<unsigned long>(button.tag()));
    }
}

int CVXPeriodKeyboard::numberOfComponentsInPickerView(UIPickerView&) {
    return static_cast<int>(titleArray_.size());
}

int CVXPeriodKeyboard::pickerViewNumberOfRowsInComponent(UIPickerView&, int component) {
    if (component < 0 || static_cast<size_t>(component) >= titleArray_.size()) {
        return 0;
    }
    return static_cast<int>(titleArray_[component].size());
}

std::shared_ptr<UIView> CVXPeriodKeyboard::pickerViewViewForRow(UIPickerView&, int row,
                                                                int component,
                                                                std::shared_ptr<UIView>) {
    // The view offered for reuse is ignored. A new label starts in the plain style, so the
    // highlight set in pickerViewDidSelectRow is not carried over when a row is built again.
    auto label = UILabel::create({0, 0, kComponentWidth, kRowHeight});
    const std::string* entry = p_entry(row, component);
    label->setText(entry ? *entry : std::string());
    label->setTextAlignment(NSTextAlignment::Center);
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(UIColor::rgba(0.4, 0.4, 0.4));
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

void CVXPeriodKeyboard::pickerViewDidSelectRow(UIPickerView& picker, int row, int component) {
    const std::string* entry = p_entry(row, component);
    // The middle column and an index out of range match neither branch, so both times stay as they
    // were.
    if (entry && component == 0) {
        begin_ = *entry;
    } else if (entry && component == 2) {
        end_ = *entry;
    }
    // With begin_ at "22:00", picking "07:00" in column 2 gives "22:00 07:00"; the order of the
    // two times is not checked.
    setInputValue(platform::foundation::localizedString(begin_ + " " + end_));
    if (component == 1) {
        return;
    }
    // The cast gives null when the row has no label, and the highlight is skipped.
    if (auto label = std::dynamic_pointer_cast<UILabel>(picker.viewForRow(row, component))) {
        label->setFont(UIFont::systemFontOfSize(18));
        label->setTextColor(UIColor::rgba(30 / 255.0, 169 / 255.0, 225 / 255.0));
    }
}
