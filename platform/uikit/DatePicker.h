// A date picker: a date (kept within the minimum and maximum), a mode (time,
// date, both, count-down) and a minute interval; a person's (or the
// harness's) choice sends value-changed, a date set in code does not.
// Main queue only.
#pragma once

#include <chrono>
#include <optional>

#include "platform/uikit/Control.h"

namespace platform::uikit {

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

class DatePicker : public Control {
public:
    using Date = std::chrono::system_clock::time_point;
    static std::shared_ptr<DatePicker> create(const Rect& frame = {0, 0, 320, 216}) {
        return std::make_shared<DatePicker>(frame);
    }
    explicit DatePicker(const Rect& frame = {0, 0, 320, 216});

    Date date() const { return date_; }
    void setDate(Date d, bool animated = false);
    std::optional<Date> minimumDate() const { return min_; }
    void setMinimumDate(std::optional<Date> d);
    std::optional<Date> maximumDate() const { return max_; }
    void setMaximumDate(std::optional<Date> d);
    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode m) {
        mode_ = m;
        setNeedsDisplay();
    }
    int minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int m) { minuteInterval_ = m >= 1 && m <= 30 && 60 % m == 0 ? m : 1; }
    double countDownDuration() const { return countDown_; }
    void setCountDownDuration(double s) { countDown_ = s; }

    // A choice made by a person: the date, kept in range, then value-changed.
    void userSelectDate(Date d);
    // The date as the wheels show it ("2024-05-01", "09:30", both).
    std::string displayText() const;
    void draw(graphics::Context& context, const Rect& rect) override;

private:
    Date clamp(Date d) const;
    Date date_;
    std::optional<Date> min_, max_;
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    int minuteInterval_ = 1;
    double countDown_ = 0;
};

}  // namespace platform::uikit
