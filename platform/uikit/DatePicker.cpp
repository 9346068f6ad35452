#include "platform/uikit/DatePicker.h"

#include <ctime>

#include "platform/dispatch/Clock.h"
#include "platform/graphics/TextLayout.h"

namespace platform::uikit {

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(dispatch::clock()->systemNow()) {
    setBackgroundColor(Color::whiteColor());
}

DatePicker::Date DatePicker::clamp(Date d) const {
    if (min_ && d < *min_) {
        d = *min_;
    }
    if (max_ && d > *max_) {
        d = *max_;
    }
    return d;
}

void DatePicker::setDate(Date d, bool) {
    date_ = clamp(d);
    setNeedsDisplay();
}

void DatePicker::setMinimumDate(std::optional<Date> d) {
    min_ = d;
    date_ = clamp(date_);
}

void DatePicker::setMaximumDate(std::optional<Date> d) {
    max_ = d;
    date_ = clamp(date_);
}

void DatePicker::userSelectDate(Date d) {
    setDate(d);
    sendActionsForControlEvents(ControlEventValueChanged);
}

std::string DatePicker::displayText() const {
    std::time_t t = std::chrono::system_clock::to_time_t(date_);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    const char* format = mode_ == DatePickerMode::Date   ? "%Y-%m-%d"
                         : mode_ == DatePickerMode::Time ? "%H:%M"
                                                         : "%Y-%m-%d %H:%M";
    if (mode_ == DatePickerMode::CountDownTimer) {
        int total = static_cast<int>(countDown_) / 60;
        std::snprintf(buf, sizeof buf, "%d:%02d", total / 60, total % 60);
        return buf;
    }
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

void DatePicker::draw(graphics::Context& context, const Rect& rect) {
    graphics::TextAttributes a;
    a.font = graphics::Font::systemFontOfSize(21);
    a.alignment = graphics::TextAlignment::Center;
    graphics::TextLayout layout(displayText(), a, rect.size.width);
    layout.draw(context, {rect.origin.x, rect.midY() - layout.size().height / 2});
}

}  // namespace platform::uikit
