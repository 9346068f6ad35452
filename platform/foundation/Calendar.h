// Wall-clock dates as the user sees them: "now" from the dispatch clock (so a
// VirtualClock fixes it in tests), the device time zone and locale, Gregorian
// calendar fields and pattern formatting. Thread-safe; results are values.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform::foundation {

using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current time of the process clock, to the microsecond.
Date now();

// The device time zone (an IANA id such as "Asia/Shanghai"); empty resets to
// the host's own zone.
std::string timeZone();
void setTimeZone(std::string id);
// The device locale (an ICU id such as "zh_CN"); empty resets to the host's.
std::string locale();
void setLocale(std::string id);

struct DateComponents {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int weekOfMonth = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Gregorian fields of a date in the device time zone.
DateComponents components(Date date);
// A date from Gregorian fields in the device time zone.
Date dateFromComponents(int year, int month, int day, int hour, int minute, int second = 0);
// The date formatted with an ICU/Unicode pattern ("yyyy-MM-dd HH:mm") in the
// device time zone and locale.
std::string formatDate(Date date, std::string_view pattern);

}  // namespace platform::foundation
