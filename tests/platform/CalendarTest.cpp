// Dates as the user sees them follow the zone and locale set last, on every
// thread, however many dates were formatted before the change.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
