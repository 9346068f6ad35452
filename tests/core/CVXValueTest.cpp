#include <gtest/gtest.h>

#include "core/CVXValue.h"

namespace {

TEST(CVXValueTest, KindsSurviveJsonExactly) {
    const CVXValue values[] = {
        CVXValue(true),
        CVXValue(false),
        CVXValue(int64_t{INT64_MIN}),
        CVXValue(int64_t{INT64_MAX}),
        CVXValue(uint64_t{UINT64_MAX}),
        CVXValue(0.1),
        CVXValue(1.0),
        CVXValue(-2.5e-300),
        CVXValue("文字 \"q\" \n"),
        CVXValue::list({1, CVXValue::map({{"k", false}})}),
    };
    for (const auto& v : values) {
        std::string text = v.toJsonText();
        auto back = CVXValue::parseJson(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->type() == CVXValue::Type::Bool, v.isBool()) << text;
        EXPECT_EQ(back->type() == CVXValue::Type::Double, v.type() == CVXValue::Type::Double)
            << text;
        EXPECT_EQ(*back, v) << text;
    }
    // A bool is never a number, and never equal to one.
    EXPECT_NE(CVXValue(true), CVXValue(1));
    EXPECT_FALSE(CVXValue(true).isNumber());
    EXPECT_FALSE(CVXValue::parseJson("{\"a\":"));
}

TEST(CVXValueTest, DoublesOutOfRangeSaturateAsIntegers) {
    for (double d : {-1e300, -9.3e18, -2.5, 1e300}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(CVXValue(d).toUInt64(),
                  d > 0 ? UINT64_MAX : static_cast<uint64_t>(CVXValue(d).toInt64()));
    }
    EXPECT_EQ(CVXValue(-1e300).toInt64(), INT64_MIN);
}

}  // namespace
