/*
 * Lets the passenger edit two reminder times of a schedule item. The stored seconds are shown as
 * minutes when the view loads, and the fields are turned back into seconds only on saving, so
 * leaving with the back button changes nothing.
 */
#include "ui/personal/CVXTripNotifySettingViewController.h"

#include <cmath>
#include <cstdio>

#include "core/CVXFoundationEX.h"

namespace {

// Seconds shown as whole minutes, the fraction dropped; a value past the
// integer range shows 0.
std::string minutesText(double seconds) {
    // 330 seconds make 5.5 and show "5". The range test comes before the conversion because
    // turning NaN, infinity or a too large float into a long is undefined.
    const float minutes = std::trunc(float(seconds) / 60.0f);
    const long value = std::isfinite(minutes) && std::fabs(minutes) < 2e9f ? long(minutes) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

// A field's minutes as seconds, kept within the range a date can move by.
int64_t secondsOf(const UITextField* field) {
    // The limit is 153722867280 minutes, so the seconds still fit 64 bits when counted in
    // microseconds. A field of 15 gives 900, and a missing field gives 0.
    constexpr int64_t kLimit = INT64_MAX / 60 / 1000000;
    int64_t minutes = field ? c_integerValue(field->text()) : 0;
    return std::clamp<int64_t>(minutes, -kLimit, kLimit) * 60;
}

}  // namespace

const std::vector<std::string>& CVXTripNotifySettingViewController::pickerTitles() {
    static const std::vector<std::string> titles = {"请选择", "0",  "5",  "10",
                                                    "15",     "20", "25", "30"};
    return titles;
}

void CVXTripNotifySettingViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    p_initViewData();
    p_initDataKeyBoard();
}

void CVXTripNotifySettingViewController::p_initViewData() {
    // Without an item or its setting the fields stay as they are.
    auto setting = schedualItem_ ? schedualItem_->notifySettingInfo() : nullptr;
    if (!setting) {
        return;
    }
    if (advanceTextField) {
        advanceTextField->setText(minutesText(setting->property("advanceTime").toDouble()));
    }
    if (spaceTextField) {
        spaceTextField->setText(minutesText(setting->property("intervalTime").toDouble()));
    }
}

void CVXTripNotifySettingViewController::p_initDataKeyBoard() {
    advanceKeyBoard_ = CVXWordKeyboard::initData(pickerTitles());
    spaceKeyBoard_ = CVXWordKeyboard::initData(pickerTitles());
    if (advanceTextField) {
        advanceKeyBoard_->activeForTextField(advanceTextField);
    }
    if (spaceTextField) {
        spaceKeyBoard_->activeForTextField(spaceTextField);
    }
}

void CVXTripNotifySettingViewController::backButtonAction() {
    dismissViewControllerAnimated(true);
}

void CVXTripNotifySettingViewController::saveButtonAction() {
    if (schedualItem_) {
        // The old reminders are cancelled before the values change, and new ones are registered
        // only after both are stored, so they follow the new times.
        schedualItem_->cancelNotifyClocks();
        const int64_t advance = secondsOf(advanceTextField.get());
        const int64_t interval = secondsOf(spaceTextField.get());
        schedualItem_->configNotifySettingUsingBlock(
            [advance, interval](const std::shared_ptr<CVXScheduleNotifySettingInfo>& setting) {
                if (setting) {
                    setting->setProperty("advanceTime", advance);
                    setting->setProperty("intervalTime", interval);
                }
            });
        schedualItem_->scheduleNotifyClocks();
    }
    dismissViewControllerAnimated(true);
}
