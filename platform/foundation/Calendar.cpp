#include "platform/foundation/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

#include "platform/dispatch/Clock.h"

namespace platform::foundation {

namespace {

struct Settings {
    std::mutex mutex;
    std::string timeZone;
    std::string locale;
};

Settings& settings() {
    static Settings* s = new Settings();  // outlives static destruction
    return *s;
}

std::unique_ptr<icu::TimeZone> makeZone() {
    std::string id = timeZone();
    if (id.empty()) {
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
    }
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

icu::Locale makeLocale() {
    std::string id = locale();
    return id.empty() ? icu::Locale::getDefault() : icu::Locale(id.c_str());
}

UDate toUDate(Date d) {
    return static_cast<double>(d.time_since_epoch().count()) / 1000.0;
}

std::unique_ptr<icu::Calendar> makeCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(makeZone().release(), makeLocale(), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return cal;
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
}

std::string locale() {
    std::lock_guard lock(settings().mutex);
    return settings().locale;
}

void setLocale(std::string id) {
    std::lock_guard lock(settings().mutex);
    settings().locale = std::move(id);
}

DateComponents components(Date date) {
    DateComponents c;
    auto cal = makeCalendar();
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
    auto cal = makeCalendar();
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
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat fmt(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())),
        makeLocale(), status);
    if (U_FAILURE(status)) {
        return {};
    }
    fmt.adoptTimeZone(makeZone().release());
    icu::UnicodeString out;
    fmt.format(toUDate(date), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace platform::foundation
