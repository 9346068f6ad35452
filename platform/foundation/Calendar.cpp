#include "platform/foundation/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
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
// and built anew once either setting changes.
struct Kept {
    uint64_t generation = UINT64_MAX;
    std::unique_ptr<icu::TimeZone> zone;
    icu::Locale locale;
    std::unique_ptr<icu::Calendar> calendar;
    std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formats;
};

// The few patterns the screens use; more than this start the set afresh.
constexpr size_t kKeptFormats = 32;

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
    k.zone.reset(zoneId.empty()
                     ? icu::TimeZone::detectHostTimeZone()
                     : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
    k.locale = localeId.empty() ? icu::Locale::getDefault() : icu::Locale(localeId.c_str());
    k.calendar.reset();
    k.formats.clear();
    return k;
}

icu::Calendar* calendar() {
    Kept& k = kept();
    if (!k.calendar) {
        UErrorCode status = U_ZERO_ERROR;
        auto cal = std::make_unique<icu::GregorianCalendar>(*k.zone, k.locale, status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        k.calendar = std::move(cal);
    }
    return k.calendar.get();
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
        made->setTimeZone(*k.zone);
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
