// Picks a period, begin and end, from the wheels of columns 0 and 2 (the
// middle column holds a word); every pick writes "begin end" into the field.
// A bar above the picker carries "取消" (tag 100) and "确定" (tag 101),
// which the delegate answers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/keyboards/CVXKeyboard.h"

class CVXPeriodKeyboard;

class CVXPeriodKeyboardDelegate {
public:
    virtual ~CVXPeriodKeyboardDelegate() = default;
    virtual void periodKeybooard(CVXPeriodKeyboard& keyboard, unsigned long selectedIndex) = 0;
};

class CVXPeriodKeyboard : public CVXKeyboard,
                          public UIPickerViewDataSource,
                          public UIPickerViewDelegate {
public:
    static constexpr int64_t kCancelTag = 100;
    static constexpr int64_t kOkTag = 101;
    static constexpr double kComponentWidth = 70;
    static constexpr double kRowHeight = 40;

    explicit CVXPeriodKeyboard(std::vector<std::vector<std::string>> columns)
        : titleArray_(std::move(columns)) {}
    static std::shared_ptr<CVXPeriodKeyboard> initData(
        std::vector<std::vector<std::string>> columns) {
        return std::make_shared<CVXPeriodKeyboard>(std::move(columns));
    }

    std::shared_ptr<UIView> inputView() override;
    // A new bar on every call.
    std::shared_ptr<UIView> inputAccessoryView() override;

    // Selects the rows of columns 0 and 2, whose texts become the begin and
    // the end; the field is left as it is.
    void pickerViewInitSelectRowOne(int rowOne, int rowTwo, bool animated);
    void buttonTouchedAction(UIButton& button);

    std::shared_ptr<CVXPeriodKeyboardDelegate> deleagte() const { return delegate_.lock(); }
    void setDeleagte(std::weak_ptr<CVXPeriodKeyboardDelegate> d) { delegate_ = std::move(d); }
    const std::string& begin() const { return begin_; }
    const std::string& end() const { return end_; }
    const std::shared_ptr<UIPickerView>& pickerView() const { return pickerView_; }
    const std::vector<std::vector<std::string>>& titleArray() const { return titleArray_; }

    int numberOfComponentsInPickerView(UIPickerView&) override;
    int pickerViewNumberOfRowsInComponent(UIPickerView&, int component) override;
    std::shared_ptr<UIView> pickerViewViewForRow(UIPickerView&, int row, int component,
                                                 std::shared_ptr<UIView>) override;
    void pickerViewDidSelectRow(UIPickerView& picker, int row, int component) override;
    double pickerViewWidthForComponent(UIPickerView&, int) override { return kComponentWidth; }
    double pickerViewRowHeightForComponent(UIPickerView&, int) override { return kRowHeight; }

private:
    const std::string* p_entry(int row, int component) const;

    std::vector<std::vector<std::string>> titleArray_;
    std::string begin_ = "00:00";
    std::string end_ = "00:00";
    std::shared_ptr<UIPickerView> pickerView_;
    std::weak_ptr<CVXPeriodKeyboardDelegate> delegate_;
};
