/*
 * Reads a date or date-time text strictly from left to right into a UTC moment of microsecond
 * precision. The helpers cut what they accept off the front of one view, so each check in the
 * parser sees only what is left, and the order of the checks is the grammar. A mismatch at any
 * step ends the parse with no value.
 */
#include "channels/xmpp/XMPPDateTime.h"

#include <chrono>

namespace {

// Exactly `count` decimal digits from the front of `text`, consumed.
std::optional<int> digits(std::string_view& text, size_t count) {
    if (text.size() < count) {
        return std::nullopt;
    }
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    // Reached only when every character was a digit, so a refused text is left unconsumed.
    text.remove_prefix(count);
    return value;
}

bool take(std::string_view& text, char expected) {
    if (text.empty() || text.front() != expected) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<CVXValue::Date> XMPPParseDateTime(std::string_view text) {
    using namespace std::chrono;
    auto y = digits(text, 4);
    if (!y || !take(text, '-')) {
        return std::nullopt;
    }
    auto mo = digits(text, 2);
    if (!mo || !take(text, '-')) {
        return std::nullopt;
    }
    auto d = digits(text, 2);
    if (!d) {
        return std::nullopt;
    }
    year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                        day{static_cast<unsigned>(*d)}};
    // Checks the calendar, leap years included: 2023-02-29 is refused here, 2024-02-29 passes.
    if (!date.ok()) {
        return std::nullopt;
    }
    if (text.empty()) {
        return time_point_cast<microseconds>(sys_days(date));
    }
    if (!take(text, 'T')) {
        return std::nullopt;
    }
    auto h = digits(text, 2);
    std::optional<int> mi, s;
    // Short-circuiting keeps the reads in order and guards the dereferences. Second 60 passes as a
    // leap second and carries over in the sum below: 23:59:60 becomes 00:00:00 of the next day.
    if (!h || !take(text, ':') || !(mi = digits(text, 2)) || !take(text, ':') ||
        !(s = digits(text, 2)) || *h > 23 || *mi > 59 || *s > 60) {
        return std::nullopt;
    }
    int64_t micros = 0;
    if (take(text, '.')) {
        int count = 0;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
            // Digits past the sixth are consumed but dropped, not rounded: .1234567 gives 123456,
            // while .5 is padded below to 500000.
            if (count < 6) {
                micros = micros * 10 + (text.front() - '0');
            }
            ++count;
            text.remove_prefix(1);
        }
        if (count == 0) {
            return std::nullopt;
        }
        for (int i = count; i < 6; ++i) {
            micros *= 10;
        }
    }
    int offsetMinutes = 0;
    if (text == "Z") {
        text.remove_prefix(1);
    } else if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        int sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
        auto oh = digits(text, 2);
        std::optional<int> om;
        if (!oh || !take(text, ':') || !(om = digits(text, 2)) || *oh > 23 || *om > 59) {
            return std::nullopt;
        }
        offsetMinutes = sign * (*oh * 60 + *om);
    } else {
        return std::nullopt;
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    // Local time is UTC plus the offset, so the offset is subtracted: 02:00 at +03:00 is 23:00 UTC
    // of the day before.
    auto point = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) + microseconds(micros) -
                 minutes(offsetMinutes);
    return time_point_cast<microseconds>(point);
}
