#include "platform/uikit/DatePicker.h"

#include <algorithm>
#include <cmath>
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

std::vector<DatePicker::Part> DatePicker::parts() const {
    switch (mode_) {
        case DatePickerMode::Date:
            return {Part::Year, Part::Month, Part::Day};
        case DatePickerMode::Time:
            return {Part::Hour, Part::Minute};
        case DatePickerMode::DateAndTime:
            return {Part::Date, Part::Hour, Part::Minute};
        case DatePickerMode::CountDownTimer:
            return {Part::CountHour, Part::CountMinute};
    }
    return {};
}

namespace {
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 1 && leap ? 29 : days[month];
}
int wrap(int value, int count) {
    return ((value % count) + count) % count;
}
}  // namespace

std::pair<DatePicker::Date, double> DatePicker::stepped(Part part, int rows) const {
    std::time_t t = std::chrono::system_clock::to_time_t(date_);
    auto fraction = date_ - std::chrono::system_clock::from_time_t(t);
    std::tm tm{};
    localtime_r(&t, &tm);
    double count = countDown_;
    // Each column turns on its own and wraps around, as a wheel does; the
    // day is kept within the month the other columns show.
    switch (part) {
        case Part::Year:
            tm.tm_year += rows;
            break;
        case Part::Month:
            tm.tm_mon = wrap(tm.tm_mon + rows, 12);
            break;
        case Part::Day:
            tm.tm_mday = wrap(tm.tm_mday - 1 + rows, daysInMonth(tm.tm_year + 1900, tm.tm_mon)) + 1;
            break;
        case Part::Date:
            tm.tm_mday += rows;
            break;
        case Part::Hour:
            tm.tm_hour = wrap(tm.tm_hour + rows, 24);
            break;
        case Part::Minute:
            tm.tm_min =
                wrap(tm.tm_min / minuteInterval_ * minuteInterval_ + rows * minuteInterval_, 60);
            break;
        case Part::CountHour:
            count = wrap(int(countDown_) / 3600 + rows, 24) * 3600.0 + int(countDown_) % 3600;
            break;
        case Part::CountMinute:
            count = int(countDown_) / 3600 * 3600.0 +
                    wrap(int(countDown_) % 3600 / 60 / minuteInterval_ * minuteInterval_ +
                             rows * minuteInterval_,
                         60) *
                        60.0;
            break;
    }
    tm.tm_mday = std::min(
        tm.tm_mday, part == Part::Date ? tm.tm_mday : daysInMonth(tm.tm_year + 1900, tm.tm_mon));
    tm.tm_isdst = -1;
    Date d = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + fraction;
    return {d, count};
}

std::string DatePicker::partText(Part part, int rows) const {
    auto [d, count] = stepped(part, rows);
    std::time_t t = std::chrono::system_clock::to_time_t(d);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    switch (part) {
        case Part::Year:
            std::strftime(buf, sizeof buf, "%Y", &tm);
            break;
        case Part::Month:
        case Part::Day:
            std::snprintf(buf, sizeof buf, "%02d",
                          part == Part::Month ? tm.tm_mon + 1 : tm.tm_mday);
            break;
        case Part::Date:
            std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
            break;
        case Part::Hour:
        case Part::Minute:
            std::snprintf(buf, sizeof buf, "%02d", part == Part::Hour ? tm.tm_hour : tm.tm_min);
            break;
        case Part::CountHour:
        case Part::CountMinute:
            std::snprintf(buf, sizeof buf, "%d",
                          part == Part::CountHour ? int(count) / 3600 : int(count) % 3600 / 60);
            break;
    }
    return buf;
}

void DatePicker::draw(graphics::Context& context, const Rect& rect) {
    const auto columns = parts();
    const double w = rect.size.width / double(columns.size());
    context.save();
    context.clipToRect(rect);
    for (size_t c = 0; c < columns.size(); ++c) {
        double shift = int(c) == turnColumn_ ? turnShift_ : 0;
        int reach = static_cast<int>(std::ceil(rect.size.height / kRowHeight / 2));
        for (int k = -reach; k <= reach; ++k) {
            graphics::TextAttributes a;
            a.font = graphics::Font::systemFontOfSize(k == 0 ? 21 : 17);
            a.alignment = graphics::TextAlignment::Center;
            a.color = k == 0 ? Color::blackColor() : Color::white(0.6);
            graphics::TextLayout layout(partText(columns[c], k), a, w);
            double mid = rect.midY() + k * kRowHeight + shift;
            layout.draw(context, {rect.origin.x + w * double(c), mid - layout.size().height / 2});
        }
    }
    context.setFillColor(Color::white(0.8));
    context.fillRect({rect.origin.x, rect.midY() - kRowHeight / 2, rect.size.width, 0.5});
    context.fillRect({rect.origin.x, rect.midY() + kRowHeight / 2, rect.size.width, 0.5});
    context.restore();
}

void DatePicker::touchesBegan(const TouchSet& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    if (touches.empty() || !isEnabled()) {
        return;
    }
    Point p = touches.front()->locationInView(this);
    double w = bounds().size.width / double(parts().size());
    turnColumn_ = w > 0 ? std::clamp(int(p.x / w), 0, int(parts().size()) - 1) : -1;
    turnStartY_ = p.y;
    turnShift_ = 0;
    turnMoved_ = false;
}

void DatePicker::touchesMoved(const TouchSet& touches, const Event& event) {
    Control::touchesMoved(touches, event);
    if (touches.empty() || turnColumn_ < 0) {
        return;
    }
    double dy = touches.front()->locationInView(this).y - turnStartY_;
    if (!turnMoved_ && std::abs(dy) < 6) {
        return;
    }
    turnMoved_ = true;
    turnShift_ = dy;
    setNeedsDisplay();
}

void DatePicker::touchesEnded(const TouchSet& touches, const Event& event) {
    touchesFinished(touches, false);
    Control::touchesEnded(touches, event);
}

void DatePicker::touchesCancelled(const TouchSet& touches, const Event& event) {
    touchesFinished(touches, true);
    Control::touchesCancelled(touches, event);
}

void DatePicker::touchesFinished(const TouchSet& touches, bool cancelled) {
    int column = turnColumn_;
    bool moved = turnMoved_;
    double start = turnStartY_;
    turnColumn_ = -1;
    turnShift_ = 0;
    setNeedsDisplay();
    if (cancelled || column < 0 || touches.empty() || !isEnabled()) {
        return;
    }
    double y = touches.front()->locationInView(this).y;
    // A drag down brings earlier values to the middle; a tap brings the
    // tapped row there.
    int rows = moved ? -static_cast<int>(std::lround((y - start) / kRowHeight))
                     : static_cast<int>(std::lround((y - bounds().midY()) / kRowHeight));
    if (rows == 0) {
        return;
    }
    auto [d, count] = stepped(parts()[size_t(column)], rows);
    if (mode_ == DatePickerMode::CountDownTimer) {
        countDown_ = count;
        setNeedsDisplay();
        sendActionsForControlEvents(ControlEventValueChanged);
    } else {
        userSelectDate(d);
    }
}

}  // namespace platform::uikit
