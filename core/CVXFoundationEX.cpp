/*
 * Holds stateless helpers that check and cut texts, derive phone prefixes and index initials, and
 * turn dates into display texts. The date wordings build on one another: c_backHour covers the
 * last twelve hours itself and then hands older dates to c_description, which picks its wording
 * through the calendar-day tests. Those tests read the clock anew on each call, so two of them in
 * one wording may see different moments. Fixed wordings and patterns are looked up by key through
 * the local fill and format helpers or directly.
 */
#include "core/CVXFoundationEX.h"

#include <chrono>
#include <climits>
#include <cstdint>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Text.h"

namespace pf = platform::foundation;

namespace {

// Fills the first "%d" or "%@" of a localized pattern.
std::string fill(std::string_view key, std::string_view value) {
    // "%d" is tried before "%@", and just one marker is replaced. Both are two characters long,
    // hence the fixed 2 below. A pattern with neither comes back unchanged and the value is
    // dropped.
    std::string pattern = pf::localizedString(key);
    for (const char* marker : {"%d", "%@"}) {
        size_t at = pattern.find(marker);
        if (at != std::string::npos) {
            pattern.replace(at, 2, value);
            return pattern;
        }
    }
    return pattern;
}

std::string format(CVXValue::Date date, std::string_view patternKey) {
    return pf::formatDate(date, pf::localizedString(patternKey));
}

bool sameDay(const pf::DateComponents& a, const pf::DateComponents& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace

bool c_checkStringByRegex(std::string_view text, std::string_view pattern) {
    return pf::wholeMatch(pattern, text);
}

std::string c_obtainFirstByString(std::string_view text, std::string_view separator) {
    // An empty separator would be found at position 0 and give an empty text, so it is treated as
    // not found; substr(0, npos) then takes the whole text.
    size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
    return std::string(text.substr(0, at));
}

// A text of nothing but whitespace counts as empty too.
bool c_isNilOrEmpty(std::optional<std::string_view> text) {
    return !text || pf::trimWhitespace(*text).empty();
}

// An absent text passes as a number, so a caller that needs a value must test for presence as
// well.
bool c_isNumber(std::optional<std::string_view> text) {
    return !text || pf::isDecimalDigits(*text);
}

std::string c_deleteFrefixPhoneNumber(std::string_view number) {
    size_t length = pf::characterCount(number);
    // The prefix goes only when enough characters surround it: "0812345" gives "12345", while
    // "0812" stays whole.
    if ((length > 8 && number.starts_with("00")) || (length > 4 && number.starts_with("08"))) {
        return std::string(number.substr(2));
    }
    return std::string(number);
}

std::string c_phoneNumberFrefix(std::string_view number) {
    // Seven characters or fewer take "08", longer numbers "00". c_deleteFrefixPhoneNumber undoes
    // this for numbers of three characters or more.
    return (pf::characterCount(number) < 8 ? "08" : "00") + std::string(number);
}

int64_t c_integerValue(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            break;
        }
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits, while an 8 clamps; with a minus sign that 8 gives INT64_MIN, which
        // is the exact value.
        if (value > (INT64_MAX - digit) / 10) {
            return negative ? INT64_MIN : INT64_MAX;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

CVXValue::Date c_dateFromFormatter(std::string_view hourText, std::string_view /*format*/) {
    // An hour past the int range reads as none.
    int64_t hour = c_integerValue(hourText);
    // Must come before the narrowing to int below. Digits too long for 64 bits arrive here
    // clamped, so they also end as hour 0.
    if (hour < INT32_MIN || hour > INT32_MAX) {
        hour = 0;
    }
    return pf::dateFromComponents(2015, 1, 1, int(hour), 0);
}

std::string c_firstPhoeticLowercase(std::string_view text) {
    std::string initial = c_firstPhoeticUppercase(text);
    return initial == "#" ? initial : pf::toLower(initial);
}

std::string c_firstPhoeticUppercase(std::string_view text) {
    if (text.empty()) {
        return "#";
    }
    // Plain char may be signed, which would make bytes above 127 negative. ASCII is answered
    // directly, so "3" gives "3" and not "#"; other characters go through the Latin transcription.
    auto c = static_cast<unsigned char>(text[0]);
    if (c >= 1 && c <= 127) {
        return pf::toUpper(text.substr(0, 1));
    }
    std::string latin = pf::trimWhitespace(pf::toLatin(pf::firstCharacter(text)));
    if (latin.empty()) {
        return "#";
    }
    return pf::toUpper(pf::firstCharacter(latin));
}

bool c_firstCharIsPhoetic(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    char c = text[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string c_md5LowercaseString(std::string_view text) {
    return pf::md5Hex(text, false);
}

std::string c_md5UppercaseString(std::string_view text) {
    return pf::md5Hex(text, true);
}

std::optional<std::string> c_fromJSONObject(const CVXValue& object) {
    if (!object.isList() && !object.isMap()) {
        return std::nullopt;
    }
    return object.toJsonText();
}

std::optional<CVXValue> c_JSONObject(std::string_view text) {
    auto v = CVXValue::parseJson(text);
    if (!v || (!v->isList() && !v->isMap())) {
        return std::nullopt;
    }
    return v;
}

std::string c_backHour(CVXValue::Date date) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // A date in the future (a peer's clock ahead of ours) reads as now.
    int64_t s = std::max<int64_t>(0, duration_cast<seconds>(pf::now() - date).count());
    // One is added so that the count runs from 1 to 60 and never shows zero; the minutes and hours
    // below round down, so 90 seconds read as 1 minute.
    if (s <= 59) {
        return fill("%d 秒前", std::to_string(s + 1));
    }
    if (s <= 3599) {
        return fill("%d 分钟前", std::to_string(s / 60));
    }
    if (s < 43200) {
        return fill("%d 小时前", std::to_string(s / 3600));
    }
    // Twelve hours or more: "today" only while it still is today.
    return c_isToday(date) ? pf::localizedString("今天") : c_description(date);
}

bool c_isToday(CVXValue::Date date) {
    return sameDay(pf::components(date), pf::components(pf::now()));
}

std::string c_AMPMString(CVXValue::Date date) {
    // Hours 0 to 11 are morning; noon itself is already "STR_PM".
    return pf::localizedString(pf::components(date).hour < 12 ? "STR_AM" : "STR_PM");
}

bool c_isYesterday(CVXValue::Date date) {
    // Compares calendar days, not elapsed time: at 10:00, a date at 00:30 the day before still
    // counts though it is over 33 hours old.
    return sameDay(pf::components(date), pf::components(pf::now() - std::chrono::hours(24)));
}

bool c_isThisWeek(CVXValue::Date date) {
    auto a = pf::components(date);
    auto b = pf::components(pf::now());
    // The week is counted within its month, so a week that crosses a month's end is split: on the
    // 1st, the 31st before it is not this week.
    return a.year == b.year && a.month == b.month && a.weekOfMonth == b.weekOfMonth;
}

bool c_isThisMonth(CVXValue::Date date) {
    auto a = pf::components(date);
    auto b = pf::components(pf::now());
    return a.year == b.year && a.month == b.month;
}

bool c_isThisYear(CVXValue::Date date) {
    return pf::components(date).year == pf::components(pf::now()).year;
}

std::string c_description(CVXValue::Date date) {
    // The order matters: today and yesterday usually lie in this week as well and would otherwise
    // show as a weekday name.
    if (c_isToday(date)) {
        return format(date, "HH:mm");
    }
    if (c_isYesterday(date)) {
        return pf::localizedString("昨天");
    }
    if (c_isThisWeek(date)) {
        return format(date, "EEEE");
    }
    return format(date, "yyyy年MM月dd日");
}

std::string c_descriptionTripToday(CVXValue::Date date) {
    return c_isToday(date) ? pf::localizedString("今天") : format(date, "MM月dd日");
}

std::string c_descriptionOrderTime(CVXValue::Date date) {
    if (c_isToday(date)) {
        return fill("今天 %@", format(date, "HH:mm"));
    }
    return format(date, "yyyy-MM-dd HH:mm");
}

std::string c_descriptionWithTime(CVXValue::Date date) {
    return c_description(date) + " " + format(date, "HH:mm");
}

std::string c_stringFromDataFormatter(CVXValue::Date date, std::string_view fmt) {
    // The caller's pattern is used as given, without the localized lookup that format makes.
    return pf::formatDate(date, fmt);
}
