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

}  // namespace
