// How long before a booked activity its first reminder comes and how often
// it repeats until the start, in whole minutes picked from a list. Nothing is
// stored until saved; a save rewrites both values and registers the
// reminders again. Presented modally in a navigation controller; dismisses
// itself. Main queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modules/schedule/CVXScheduleItem.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/keyboards/CVXWordKeyboard.h"

class CVXTripNotifySettingViewController : public UIViewController {
public:
    static const std::vector<std::string>& pickerTitles();

    void setSchedualItem(std::shared_ptr<CVXScheduleItem> item) { schedualItem_ = std::move(item); }
    const std::shared_ptr<CVXScheduleItem>& schedualItem() const { return schedualItem_; }

    void viewDidLoad() override;
    void backButtonAction();
    void saveButtonAction();

    const std::shared_ptr<CVXWordKeyboard>& advanceKeyBoard() const { return advanceKeyBoard_; }
    const std::shared_ptr<CVXWordKeyboard>& spaceKeyBoard() const { return spaceKeyBoard_; }

    // Views of the scene.
    std::shared_ptr<UITextField> advanceTextField;
    std::shared_ptr<UITextField> spaceTextField;

private:
    void p_initViewData();
    void p_initDataKeyBoard();

    std::shared_ptr<CVXScheduleItem> schedualItem_;
    std::shared_ptr<CVXWordKeyboard> advanceKeyBoard_;
    std::shared_ptr<CVXWordKeyboard> spaceKeyBoard_;
};
