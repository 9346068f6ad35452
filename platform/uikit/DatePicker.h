// A date picker: a date (kept within the minimum and maximum), a mode (time,
// date, both, count-down) and a minute interval; a person's (or the
// harness's) choice sends value-changed, a date set in code does not. It
// shows a column per part of the date (year, month, day; or the date, the
// hour and the minute; the hour and minute of a time or a count-down), each
// turned by a finger as a picker's column is: a drag moves it by rows and
// settles, a tap on a row above or below the middle moves it there.
// Main queue only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

    static constexpr double kRowHeight = 36;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    enum class Part { Year, Month, Day, Date, Hour, Minute, CountHour, CountMinute };
    std::vector<Part> parts() const;
    // The value `rows` rows away from the shown one in a column: the date
    // (or count-down) it stands for, and its text.
    std::pair<Date, double> stepped(Part part, int rows) const;
    std::string partText(Part part, int rows) const;
    void touchesFinished(const TouchSet& touches, bool cancelled);
    Date clamp(Date d) const;
    int turnColumn_ = -1;
    double turnStartY_ = 0;
    double turnShift_ = 0;
    bool turnMoved_ = false;
    Date date_;
    std::optional<Date> min_, max_;
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    int minuteInterval_ = 1;
    double countDown_ = 0;
};

}  // namespace platform::uikit
