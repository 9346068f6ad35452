// Dates as the user sees them follow the zone and locale set last, on every
// thread, however many dates were formatted before the change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Calendar.h"

namespace {

namespace pf = platform::foundation;

TEST(CalendarTest, DatesFollowTheZoneAndLocaleSetLast) {
    // 2024-06-15 12:00:00 UTC.
    const pf::Date noon{std::chrono::seconds(1718452800)};
    struct Row {
        const char* zone;
        const char* locale;
        const char* pattern;
        const char* text;
        int hour;
    };
    const Row rows[] = {
        {"Asia/Shanghai", "zh_CN", "HH:mm", "20:00", 20},
        {"Asia/Shanghai", "zh_CN", "M月d日 EEEE", "6月15日 星期六", 20},
        {"Europe/London", "zh_CN", "HH:mm", "13:00", 13},
        {"Europe/London", "en_GB", "EEEE HH:mm", "Saturday 13:00", 13},
        {"America/New_York", "en_US", "HH:mm", "08:00", 8},
        {"Asia/Shanghai", "zh_CN", "HH:mm", "20:00", 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + row.locale + " " + row.pattern);
        pf::setTimeZone(row.zone);
        pf::setLocale(row.locale);
        for (int i = 0; i < 3; ++i) {  // kept formatters give the same text
            EXPECT_EQ(pf::formatDate(noon, row.pattern), row.text);
        }
        EXPECT_EQ(pf::components(noon).hour, row.hour);
        EXPECT_EQ(pf::dateFromComponents(2024, 6, 15, row.hour, 0), noon);
        std::string elsewhere;
        std::thread([&] { elsewhere = pf::formatDate(noon, row.pattern); }).join();
        EXPECT_EQ(elsewhere, row.text) << "another thread";
    }
    pf::setTimeZone("");
    pf::setLocale("");
}

TEST(CalendarTest, PatternsOfNumbersQuotesAndNamesAsThePatternRulesSay) {
    // 2002-02-02 10:03:05 in Shanghai.
    const pf::Date date{std::chrono::seconds(1012615385)};
    pf::setTimeZone("Asia/Shanghai");
    struct Row {
        const char* locale;
        const char* pattern;
        const char* text;
    };
    const Row rows[] = {
        {"zh_CN", "yyyy-MM-dd HH:mm:ss", "2002-02-02 10:03:05"},
        {"zh_CN", "y/M/d H:m:s", "2002/2/2 10:3:5"},
        {"zh_CN", "yy.yyy", "02.2002"},
        {"zh_CN", "MM月dd日 HH:mm", "02月02日 10:03"},
        {"en_US", "'at' HH:mm, ''q''", "at 10:03, '1'"},
        {"en_US", "HH 'o''clock'", "10 o'clock"},
        {"zh_CN", "MMM d", "2月 2"},
        {"en_US", "MMM d", "Feb 2"},
        {"ar_EG", "HH:mm", "١٠:٠٣"},
    };
    for (const Row& row : rows) {
        pf::setLocale(row.locale);
        EXPECT_EQ(pf::formatDate(date, row.pattern), row.text) << row.locale << " " << row.pattern;
    }
    pf::setTimeZone("");
    pf::setLocale("");
}

// The host's own zone is read without ICU's calendar for the locales whose
// weeks are known; its fields and dates are ICU's for the same zone named:
// across summer time's changes both ways (wall times that happen twice or
// never included), the turns of months and years, a leap day, a date before
// 1970 with a fraction of a second, fields out of range, and a locale whose
// weeks start on Monday (ICU's both ways).
TEST(CalendarTest, TheHostsZoneGivesTheFieldsOfTheZoneNamed) {
    const char* kept = std::getenv("TZ");
    const std::string before = kept ? kept : "";
    std::vector<pf::Date> dates;
    auto at = [](int64_t seconds, int64_t micros = 0) {
        return pf::Date{std::chrono::seconds(seconds) + std::chrono::microseconds(micros)};
    };
    // Every half hour around 2024-03-10 and 2024-11-03 (New York's changes,
    // 07:00 and 06:00 UTC), and around London's 2024-03-31 and 2024-10-27.
    for (int64_t around : {1710054000, 1730613600, 1711846800, 1729990800}) {
        for (int64_t step = -48; step <= 48; ++step) {
            dates.push_back(at(around + step * 1800));
        }
    }
    // One moment a day at a moving hour through 2023 and 2024 (a leap year):
    // every weekday starts a month somewhere in there.
    for (int64_t day = 0; day < 731; ++day) {
        dates.push_back(at(1672531200 + day * 86400 + (day * 3607) % 86400));
    }
    dates.push_back(at(-1, -500000));  // 1969-12-31 23:59:58.5 UTC
    dates.push_back(at(-1, 500000));
    // Wall-clock fields: the changes' doubled and missing hours and fields
    // that carry over (each date's own fields are added below).
    std::vector<std::vector<int>> walls = {
        {2024, 3, 10, 2, 30, 0},    {2024, 11, 3, 1, 30, 0}, {2024, 3, 31, 1, 30, 0},
        {2024, 10, 27, 1, 30, 0},   {2024, 13, 1, 0, 0, 0},  {2024, 3, 0, 24, 61, 75},
        {1969, 12, 31, 23, 59, 59},
    };
    for (const char* zone : {"America/New_York", "Europe/London", "Asia/Shanghai"}) {
        for (const char* locale : {"zh_CN", "en_US", "zh", "en", "en_GB"}) {
            SCOPED_TRACE(std::string(zone) + " " + locale);
            pf::setLocale(locale);
            pf::setTimeZone(zone);
            std::vector<pf::DateComponents> named;
            for (pf::Date d : dates) {
                named.push_back(pf::components(d));
            }
            auto dateOf = [](const std::vector<int>& f) {
                return pf::dateFromComponents(f[0], f[1], f[2], f[3], f[4], f[5]);
            };
            std::vector<std::vector<int>> fields = walls;
            for (const pf::DateComponents& c : named) {
                fields.push_back({c.year, c.month, c.day, c.hour, c.minute, c.second});
            }
            std::vector<pf::Date> namedDates;
            for (const auto& f : fields) {
                namedDates.push_back(dateOf(f));
            }
            ::setenv("TZ", zone, 1);
            ::tzset();
            pf::setTimeZone("");
            for (size_t i = 0; i < dates.size(); ++i) {
                const pf::DateComponents host = pf::components(dates[i]);
                const pf::DateComponents& want = named[i];
                ASSERT_EQ(std::vector<int>({host.year, host.month, host.day, host.weekOfMonth,
                                            host.hour, host.minute, host.second}),
                          std::vector<int>({want.year, want.month, want.day, want.weekOfMonth,
                                            want.hour, want.minute, want.second}))
                    << "at " << dates[i].time_since_epoch().count() << " us";
            }
            for (size_t i = 0; i < fields.size(); ++i) {
                const auto& f = fields[i];
                ASSERT_EQ(dateOf(f).time_since_epoch().count(),
                          namedDates[i].time_since_epoch().count())
                    << f[0] << "-" << f[1] << "-" << f[2] << " " << f[3] << ":" << f[4] << ":"
                    << f[5];
            }
            EXPECT_EQ(pf::formatDate(dates.back(), "yyyy-MM-dd"),
                      std::string(zone) == "America/New_York" ? "1969-12-31" : "1970-01-01");
        }
    }
    if (kept) {
        ::setenv("TZ", before.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    pf::setTimeZone("");
    pf::setLocale("");
}

}  // namespace
