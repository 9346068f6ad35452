/*
 * Checks the date, text, phone number, digest, JSON and name-initial helpers, largely against
 * tables of inputs and expected texts. The date tests run in a fixture that pins the time zone,
 * the locale and the process-wide dispatch clock, so each expected text depends only on the offset
 * from the pinned moment. The other tests read no clock. The last one also switches the process
 * locale to decimal commas through a scope object and compares JSON written before the switch with
 * JSON written after it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include <unistd.h>

#include "core/CVXExpandoObject.h"
#include "core/CVXFoundationEX.h"
#include "core/CVXGuid.h"
#include "core/CVXMessage.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Calendar.h"

namespace {

namespace pf = platform::foundation;
using Date = CVXValue::Date;

// Fixes "now" at 2024-06-15 20:00 in Shanghai.
class FixedNow : public ::testing::Test {
protected:
    void SetUp() override {
        // The zone is set before now_ is computed, since the components below are meant as
        // Shanghai wall time.
        pf::setTimeZone("Asia/Shanghai");
        pf::setLocale("zh_CN");
        // The clock in force is kept so that TearDown can put it back; otherwise later tests in
        // this process would run on a clock that stands still.
        previous_ = platform::dispatch::clock();
        now_ = pf::dateFromComponents(2024, 6, 15, 20, 0);
        platform::dispatch::setClock(std::make_shared<platform::dispatch::VirtualClock>(now_));
    }
    void TearDown() override {
        platform::dispatch::setClock(previous_);
        pf::setTimeZone("");
        pf::setLocale("");
    }
    // A negative offset gives a moment after now_, which the table below uses for a timestamp from
    // the future.
    Date ago(std::chrono::seconds s) const { return now_ - s; }

    Date now_;
    std::shared_ptr<platform::dispatch::Clock> previous_;
};

TEST_F(FixedNow, RelativeTimeTexts) {
    using namespace std::chrono_literals;
    // Seconds are shown one higher than the true difference, so 30s reads 31, and a future moment
    // counts as zero and reads 1. Beyond the hours the calendar day decides: 13h before 20:00 is
    // 07:00 the same day, while 28h before is 16:00 the day before. 366 days reach back to 15 June
    // 2023, because 29 February 2024 lies in between.
    struct Case {
        std::chrono::seconds ago;
        const char* text;
    } cases[] = {
        {30s, "31 秒前"},  {90s, "1 分钟前"}, {2h, "2 小时前"},
        {13h, "今天"},     {28h, "昨天"},     {24h * 366, "2023年06月15日"},
        {-5min, "1 秒前"},  // a peer's clock ahead of ours
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c_backHour(ago(c.ago)), c.text) << c.ago.count();
    }
    EXPECT_EQ(c_description(ago(2h)), "18:00");
    EXPECT_EQ(c_descriptionWithTime(ago(28h)), "昨天 16:00");
    EXPECT_EQ(c_descriptionOrderTime(ago(2h)), "今天 18:00");
    // Unlike c_descriptionWithTime, this form has no word for yesterday and falls back to the full
    // date.
    EXPECT_EQ(c_descriptionOrderTime(ago(28h)), "2024-06-14 16:00");
    EXPECT_EQ(c_descriptionTripToday(ago(28h)), "06月14日");
    EXPECT_EQ(c_AMPMString(ago(13h)), "上午");
    EXPECT_EQ(c_AMPMString(ago(2h)), "下午");
    EXPECT_TRUE(c_isThisMonth(ago(24h * 10)));
    EXPECT_FALSE(c_isThisYear(ago(24h * 366)));
}

TEST_F(FixedNow, HourOfTheDoNotDisturbBoundary) {
    // With only an hour in the format, the date falls back to 1 January 2015 and the minutes to
    // zero.
    Date d = c_dateFromFormatter("22", "HH");
    EXPECT_EQ(c_stringFromDataFormatter(d, "yyyy-MM-dd HH:mm"), "2015-01-01 22:00");
    // An empty format with text that is no date still yields a usable value, at midnight.
    EXPECT_EQ(c_stringFromDataFormatter(c_dateFromFormatter("x", ""), "HH:mm"), "00:00");
}

// Reads an optional leading space and sign, then digits up to the first other character. Without
// digits the result is 0, and a number too large for 64 bits stops at the nearest limit instead of
// wrapping.
TEST(CVXFoundationEXTest, LeadingIntegerOfAText) {
    struct Case {
        const char* in;
        int64_t out;
    } cases[] = {
        {"15", 15},
        {"3a", 3},
        {"", 0},
        {"请选择", 0},
        {" -7", -7},
        {"+8x", 8},
        {"a3", 0},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c_integerValue(c.in), c.out) << c.in;
    }
}

// The length limits count the prefix itself: "00" comes off from 9 characters up, "08" from 5 up.
TEST(CVXFoundationEXTest, PhonePrefixesAtTheirBoundaries) {
    struct Case {
        const char* in;
        const char* out;
    } deletes[] = {
        {"0012345678", "12345678"},                        // 10 characters, "00"
        {"001234567", "1234567"},                          // 9
        {"00123456", "00123456"},                          // 8: too short for "00"
        {"001234", "001234"},       {"0812345", "12345"},  // 7, "08"
        {"08123", "123"},                                  // 5
        {"0812", "0812"},                                  // 4: too short
        {"12345678", "12345678"},
    };
    for (const auto& c : deletes) {
        EXPECT_EQ(c_deleteFrefixPhoneNumber(c.in), c.out) << c.in;
    }
    EXPECT_EQ(c_phoneNumberFrefix("1234567"), "081234567");
    EXPECT_EQ(c_phoneNumberFrefix("12345678"), "0012345678");
    // Stripping must undo adding. Seven digits become 9 characters with "08" and eight become 10
    // with "00", both long enough for the prefix to be removed again.
    for (const char* n : {"1234567", "12345678", "123"}) {
        EXPECT_EQ(c_deleteFrefixPhoneNumber(c_phoneNumberFrefix(n)), n);
    }
}

TEST(CVXFoundationEXTest, TextChecks) {
    EXPECT_TRUE(c_checkStringByRegex("+86(21)555-0100", "^[0-9()+-]{1,20}$"));
    EXPECT_TRUE(c_checkStringByRegex("0815", "^\\d{4}$"));
    EXPECT_FALSE(c_checkStringByRegex("08151", "\\d{4}"));  // whole text only
    // A pattern that does not compile counts as no match, and no exception reaches the caller.
    EXPECT_FALSE(c_checkStringByRegex("x", "(unclosed"));
    EXPECT_EQ(c_obtainFirstByString("alice@ship@x", "@"), "alice");
    EXPECT_EQ(c_obtainFirstByString("alice", "@"), "alice");
    EXPECT_TRUE(c_isNilOrEmpty(std::nullopt));
    EXPECT_TRUE(c_isNilOrEmpty("   \n"));
    // The ideographic space U+3000 counts as blank, just as ASCII spaces and newlines do.
    EXPECT_TRUE(c_isNilOrEmpty("\u3000"));
    EXPECT_FALSE(c_isNilOrEmpty(" a "));
    EXPECT_TRUE(c_isNumber("123"));
    EXPECT_TRUE(c_isNumber("١٢٣"));  // Arabic-Indic digits
    // The empty text passes because it holds no character that is not a digit; callers that need a
    // value must test for emptiness too.
    EXPECT_TRUE(c_isNumber(""));
    EXPECT_FALSE(c_isNumber("12a3"));
    EXPECT_EQ(c_md5LowercaseString(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(c_md5UppercaseString("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // Random UUIDs: version 4, the standard variant, upper case, never the same twice.
    const std::string a = CVXGuid::guid(), b = CVXGuid::guid();
    EXPECT_TRUE(std::regex_match(
        a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(*c_fromJSONObject(CVXValue::map({{"a", 1.5}})), R"({"a":1.5})");
    // A bare number or string at the top level is refused in both directions; the accepted
    // examples are a map and a list.
    EXPECT_FALSE(c_fromJSONObject(CVXValue(1)));
    EXPECT_FALSE(c_JSONObject("\"text\""));
    EXPECT_EQ((*c_JSONObject("[1,true]"))[1], CVXValue(true));
}

TEST(CVXFoundationEXTest, PhoneticInitials) {
    struct Case {
        const char* name;
        const char* upper;
        bool phonetic;
    } cases[] = {
        {"张三", "Z", true},  {"zoe", "Z", true}, {"Émile", "E", true},
        {"3com", "3", false}, {"", "#", false},
    };
    for (const auto& c : cases) {
        // The second check takes the initial, not the name, so "#" and "3" must both be told apart
        // from letters.
        std::string upper = c_firstPhoeticUppercase(c.name);
        EXPECT_EQ(upper, c.upper) << c.name;
        EXPECT_EQ(c_firstCharIsPhoetic(upper), c.phonetic) << c.name;
    }
    EXPECT_EQ(c_firstPhoeticLowercase("李四"), "l");
    EXPECT_EQ(c_firstPhoeticLowercase("Zoe"), "z");
}

// Puts the C and C++ locales on one that writes decimal commas for the life
// of the scope; builds it with localedef when the system lacks it.
class CommaLocale {
public:
    CommaLocale() {
        // A null argument only asks for the current name. The result is copied because a later
        // setlocale call may overwrite the storage it points to.
        const char* old = std::setlocale(LC_ALL, nullptr);
        previous_ = old ? old : "C";
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            // Made once for every later run (making it takes seconds): in a
            // folder of this process's own, then moved in whole, so that a
            // run beside it never reads half a locale.
            auto dir = std::filesystem::temp_directory_path() / "corvex-locales";
            const auto made = dir / "de_DE.UTF-8";
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            // The C library looks for locales under LOCPATH, so it must be set before the second
            // setlocale call.
            setenv("LOCPATH", dir.c_str(), 1);
            if (!std::filesystem::exists(made, ec)) {
                const auto mine = dir / ("making-" + std::to_string(getpid()));
                std::string cmd =
                    "localedef -i de_DE -f UTF-8 " + mine.string() + " >/dev/null 2>&1";
                if (std::system(cmd.c_str()) == 0) {
                    // If another run has already put its folder there, the rename reports an error
                    // in ec and the leftover is removed below.
                    std::filesystem::rename(mine, made, ec);
                }
                std::filesystem::remove_all(mine, ec);
            }
            std::setlocale(LC_ALL, "de_DE.UTF-8");
        }
        // Asks for the decimal sign actually in force, so a failed build or switch leaves this
        // false and the test is skipped.
        active_ = *std::localeconv()->decimal_point == ',';
    }
    ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

TEST(CVXFoundationEXTest, JsonIsTheSameUnderACommaDecimalLocale) {
    auto build = [] {
        CVXChatMessage m;
        auto image = std::make_shared<CVXImageContent>();
        image->setWidth(640.25);
        image->setSize(123456789012345);
        m.setContent(image);
        m.setProperty("at", Date(std::chrono::microseconds(1718454896123457)));
        m.setProperty("ratio", 0.1);
        // This value exceeds both the signed 64-bit range and what a double holds exactly, so a
        // detour through either would change it.
        m.setProperty("big", UINT64_MAX);
        return m;
    };
    // Both reference texts must be written before the locale changes.
    std::string plain = build().metadataJSONString();
    std::string valueText = CVXValue::map({{"d", 2.5}, {"n", -7}}).toJsonText();
    CommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no comma-decimal locale available";
    }
    EXPECT_EQ(build().metadataJSONString(), plain);
    EXPECT_EQ(CVXValue::map({{"d", 2.5}, {"n", -7}}).toJsonText(), valueText);
    CVXChatMessage back;
    back.setMetadataWithJSONString(plain);
    // Reading is checked as well: a parser that followed the locale could stop at the point and
    // turn 0.1 into 0.
    EXPECT_EQ(back.property("ratio"), CVXValue(0.1));
    EXPECT_EQ(back.property("big"), CVXValue(UINT64_MAX));
    EXPECT_EQ(std::static_pointer_cast<CVXImageContent>(back.content())->width(), 640.25);
    EXPECT_EQ(*CVXValue::parseJson("[2.5]"), CVXValue::list({2.5}));
}

}  // namespace
