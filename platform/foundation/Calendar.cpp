#include "platform/foundation/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/dispatch/Clock.h"

namespace platform::foundation {

namespace {

struct Settings {
    std::mutex mutex;
    std::string timeZone;
    std::string locale;
    uint64_t generation = 0;  // moves on with every change of either
};

Settings& settings() {
    static Settings* s = new Settings();  // outlives static destruction
    return *s;
}

UDate toUDate(Date d) {
    return static_cast<double>(d.time_since_epoch().count()) / 1000.0;
}

// Building a zone (the host's is found by reading its files), a calendar or
// a formatter costs far more than using one, and lists format thousands of
// dates: each thread keeps its own, built for the current zone and locale
// and built anew once either setting changes. The zone and the calendar are
// built on first use only: the host's own zone is mostly read through the
// C library (hostComponents), and ICU's zone and calendar data then stay
// untouched.
struct Kept {
    uint64_t generation = UINT64_MAX;
    bool hostZone = true;  // no zone set: the host's own
    std::string zoneId;
    std::unique_ptr<icu::TimeZone> zone;
    icu::Locale locale;
    int weekStart = -1;  // the weeks' first day (0 = Sunday); -1: unknown, ICU's calendar
    std::unique_ptr<icu::Calendar> calendar;
    std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formats;
};

// The few patterns the screens use; more than this start the set afresh.
constexpr size_t kKeptFormats = 32;

// The first day of the weeks where the week of the 1st counts as the first,
// for the locales the application ships in: the United States' weeks start
// on Sunday, China's on Monday (and so for bare "en" and "zh", whose likely
// regions they are). -1 for any other locale: ICU's calendar knows.
int weekStart(const icu::Locale& locale) {
    const std::string_view language = locale.getLanguage();
    const std::string_view country = locale.getCountry();
    if (std::string_view(locale.getName()).find('@') != std::string_view::npos) {
        return -1;
    }
    if (language == "en" && (country.empty() || country == "US")) {
        return 0;
    }
    if (language == "zh" && (country.empty() || country == "CN")) {
        return 1;
    }
    return -1;
}

Kept& kept() {
    thread_local Kept k;
    std::string zoneId, localeId;
    {
        std::lock_guard lock(settings().mutex);
        if (k.generation == settings().generation) {
            return k;
        }
        k.generation = settings().generation;
        zoneId = settings().timeZone;
        localeId = settings().locale;
    }
    k.hostZone = zoneId.empty();
    k.zoneId = std::move(zoneId);
    k.zone.reset();
    k.locale = localeId.empty() ? icu::Locale::getDefault() : icu::Locale(localeId.c_str());
    k.weekStart = weekStart(k.locale);
    k.calendar.reset();
    k.formats.clear();
    return k;
}

icu::TimeZone& zone(Kept& k) {
    if (!k.zone) {
        k.zone.reset(k.hostZone
                         ? icu::TimeZone::detectHostTimeZone()
                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(k.zoneId)));
    }
    return *k.zone;
}

icu::Calendar* calendar() {
    Kept& k = kept();
    if (!k.calendar) {
        UErrorCode status = U_ZERO_ERROR;
        auto cal = std::make_unique<icu::GregorianCalendar>(zone(k), k.locale, status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        k.calendar = std::move(cal);
    }
    return k.calendar.get();
}

// The fields of a date in the host's own zone, read through the C library
// (the same zone files ICU would read for it) for the locales whose week rule
// is known; nothing for other locales and for dates before 1600, where ICU's
// calendar is Julian.
std::optional<DateComponents> hostComponents(const Kept& k, Date date) {
    if (!k.hostZone || k.weekStart < 0) {
        return std::nullopt;
    }
    const int64_t micros = date.time_since_epoch().count();
    const int64_t seconds = micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local) || local.tm_year + 1900 < 1600) {
        return std::nullopt;
    }
    DateComponents c;
    c.year = local.tm_year + 1900;
    c.month = local.tm_mon + 1;
    c.day = local.tm_mday;
    // The days of the first week before the 1st, from the 1st's weekday.
    const int before = ((local.tm_wday - (local.tm_mday - 1) - k.weekStart) % 7 + 7) % 7;
    c.weekOfMonth = (local.tm_mday - 1 + before) / 7 + 1;
    c.hour = local.tm_hour;
    c.minute = local.tm_min;
    c.second = local.tm_sec;
    return c;
}

// The date of wall-clock fields in the host's own zone through the C
// library, read as ICU's lenient Gregorian calendar reads them: fields out of
// range carry over, a time that happens twice (summer time ends) is the
// later one, a time that never happens (summer time starts) counts with the
// offset before the change. Nothing where hostComponents answers nothing.
std::optional<Date> hostDate(const Kept& k, int year, int month, int day, int hour, int minute,
                             int second) {
    if (!k.hostZone || k.weekStart < 0 || year < 1600) {
        return std::nullopt;
    }
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const std::time_t wall = timegm(&fields);  // the fields read as UTC
    auto offset = [](std::time_t t) -> std::optional<long> {
        std::tm local{};
        return localtime_r(&t, &local) ? std::optional<long>(local.tm_gmtoff) : std::nullopt;
    };
    // Zones change their offsets far less often than every two days.
    const auto before = offset(wall - 2 * 86400);
    const auto after = offset(wall + 2 * 86400);
    if (!before || !after) {
        return std::nullopt;
    }
    std::optional<std::time_t> found;
    for (long o : {*before, *after}) {
        const std::time_t t = wall - o;
        if (offset(t) == o && (!found || t > *found)) {
            found = t;
        }
    }
    return Date(std::chrono::seconds(found ? *found : wall - *before));
}

// A pattern of numbers only (years, months, days, hours, minutes and
// seconds as digits) is written from the calendar's fields: ICU's formatter
// would load the locale's names, number formats and zone names (over a
// megabyte resident) for a few digits. Only for locales that write ASCII
// digits (the application's Chinese and English); any other field or locale
// goes to ICU. Quoting follows the pattern rules: 'text' is literal, ''
// is a quote.
std::optional<std::string> numericFormat(std::string_view pattern, const icu::Locale& locale,
                                         Date date) {
    const std::string_view language = locale.getLanguage();
    if ((language != "zh" && language != "en") ||
        std::string_view(locale.getName()).find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<DateComponents> fields;
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        const char ch = pattern[i];
        if (ch == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            for (++i; i < pattern.size(); ++i) {
                if (pattern[i] == '\'' && i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                } else if (pattern[i] == '\'') {
                    break;
                } else {
                    out += pattern[i];
                }
            }
            ++i;
            continue;
        }
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) {
            out += ch;
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == ch) {
            ++run;
        }
        i += run;
        if (!fields) {
            fields = components(date);
            if (fields->month == 0) {
                return std::nullopt;  // no calendar: ICU answers
            }
        }
        const DateComponents& c = *fields;
        int value = 0;
        switch (ch) {
            case 'y':
                value = run == 2 ? c.year % 100 : c.year;
                break;
            case 'M':
                value = c.month;
                break;
            case 'd':
                value = c.day;
                break;
            case 'H':
                value = c.hour;
                break;
            case 'm':
                value = c.minute;
                break;
            case 's':
                value = c.second;
                break;
            default:
                return std::nullopt;
        }
        if (ch != 'y' && run > 2) {
            return std::nullopt;  // a month's name, or no such field
        }
        char digits[16];
        std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(run), value);
        out += digits;
    }
    return out;
}

}  // namespace

Date now() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        platform::dispatch::clock()->systemNow());
}

std::string timeZone() {
    std::lock_guard lock(settings().mutex);
    return settings().timeZone;
}

void setTimeZone(std::string id) {
    std::lock_guard lock(settings().mutex);
    settings().timeZone = std::move(id);
    ++settings().generation;
}

std::string locale() {
    std::lock_guard lock(settings().mutex);
    return settings().locale;
}

void setLocale(std::string id) {
    std::lock_guard lock(settings().mutex);
    settings().locale = std::move(id);
    ++settings().generation;
}

DateComponents components(Date date) {
    if (auto fields = hostComponents(kept(), date)) {
        return *fields;
    }
    DateComponents c;
    icu::Calendar* cal = calendar();
    if (!cal) {
        return c;
    }
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(date), status);
    c.year = cal->get(UCAL_YEAR, status);
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DATE, status);
    c.weekOfMonth = cal->get(UCAL_WEEK_OF_MONTH, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    return U_FAILURE(status) ? DateComponents{} : c;
}

Date dateFromComponents(int year, int month, int day, int hour, int minute, int second) {
    if (auto date = hostDate(kept(), year, month, day, hour, minute, second)) {
        return *date;
    }
    icu::Calendar* cal = calendar();
    if (!cal) {
        return Date{};
    }
    UErrorCode status = U_ZERO_ERROR;
    cal->clear();
    cal->set(year, month - 1, day, hour, minute, second);
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status)) {
        return Date{};
    }
    return Date(std::chrono::microseconds(static_cast<int64_t>(ms) * 1000));
}

std::string formatDate(Date date, std::string_view pattern) {
    Kept& k = kept();
    if (auto text = numericFormat(pattern, k.locale, date)) {
        return *text;
    }
    std::string key(pattern);
    auto it = k.formats.find(key);
    if (it == k.formats.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())),
            k.locale, status);
        if (U_FAILURE(status)) {
            return {};
        }
        made->setTimeZone(zone(k));
        if (k.formats.size() >= kKeptFormats) {
            k.formats.clear();
        }
        it = k.formats.emplace(std::move(key), std::move(made)).first;
    }
    icu::UnicodeString out;
    it->second->format(toUDate(date), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace platform::foundation
