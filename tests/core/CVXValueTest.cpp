#include <gtest/gtest.h>
#include <pthread.h>

#include <nlohmann/json.hpp>

#include "core/CVXExpandoObject.h"
#include "core/CVXMessage.h"
#include "value/CVXValue.h"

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

std::string nested(size_t depth, char open = '[', std::string_view inner = {}) {
    char close = open == '[' ? ']' : '}';
    std::string text;
    for (size_t i = 0; i < depth; ++i) {
        text += open;
        if (open == '{') {
            text += "\"k\":";
        }
    }
    text += inner.empty() && open == '{' ? "0" : std::string(inner);
    text.append(depth, close);
    return text;
}

// Deep text from outside is refused before any reader recurses into it; the
// readers of stored JSON hold to the same limit.
TEST(CVXValueTest, TextNestedPastTheLimitIsRefused) {
    const size_t limit = CVXValue::kMaxJSONDepth;
    struct Case {
        std::string text;
        bool read;
    };
    const std::vector<Case> table = {
        {nested(limit), true},
        {nested(limit, '{'), true},
        {nested(limit + 1), false},
        {nested(limit + 1, '{'), false},
        {nested(60000), false},
        {"[" + nested(limit - 1, '{', "[1]") + "]", false},
        // Brackets inside texts and after escaped quotes do not nest.
        {"[\"" + std::string(100000, '[') + "\\\"[[\"]", true},
        {nested(limit - 1, '[', "\"\\\\\""), true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
        std::string error;
        auto value = CVXValue::parseJson(c.text, &error);
        EXPECT_EQ(value.has_value(), c.read) << error;
        if (!c.read) {
            EXPECT_NE(error.find("nested deeper than 512"), std::string::npos) << error;
        }
    }
    EXPECT_TRUE(CVXExpandoObject::parseStoredText("{\"v\":" + nested(limit - 1) + "}"));
    EXPECT_FALSE(CVXExpandoObject::parseStoredText("{\"v\":" + nested(limit) + "}"));
    // A stored message whose content holds deep text reads as an empty one.
    auto message = std::make_shared<CVXChatMessage>();
    message->setMetadataWithJSONString("{\"content\":\"{\\\"type\\\":1,\\\"x\\\":" + nested(60000) +
                                       "}\",\"is_group\":true}");
    EXPECT_TRUE(message->isGroupMessage());
    EXPECT_TRUE(message->content()->metadata().empty());
    message->setMetadataWithJSONString("{\"is_group\":true,\"x\":" + nested(60000) + "}");
    EXPECT_FALSE(message->isGroupMessage());
}

// Runs `body` on a thread of its own with a stack of `bytes`.
void runOnStackOf(size_t bytes, void (*body)()) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* fn) -> void* {
                      (*static_cast<void (**)()>(fn))();
                      return nullptr;
                  },
                  &body),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Values built in code may nest any depth: they are written and destroyed
// without recursion. On a stack of half a megabyte, a recursion 50,000 deep
// would overflow with any frame of more than ten bytes.
void writeAndDestroyDeepValues() {
    const size_t depth = 50000;
    CVXValue list;
    CVXValue map;
    for (size_t i = 0; i < depth; ++i) {
        list = CVXValue(CVXValue::List{std::move(list), CVXValue(true)});
        map = CVXValue(CVXValue::Map{{"k", std::move(map)}});
    }
    std::string text = list.toJsonText();
    EXPECT_EQ(text.size(), depth * std::string("[,true]").size() + std::string("null").size());
    EXPECT_EQ(text.substr(0, 12), "[[[[[[[[[[[[");
    EXPECT_EQ(text.substr(text.size() - 13), "],true],true]");

    std::string stored;
    CVXExpandoObject::appendStoredJSONText(stored, {{"m", map}, {"d", CVXValue::Date{}}});
    EXPECT_EQ(stored.size(), std::string("{\"d\":\"#date#0.000000\",\"m\":").size() +
                                 depth * std::string("{\"k\":}").size() + 4 + 1);

    // A shared part outlives the value it was taken from, deep as it is.
    CVXValue inner = list[0][0][0];
    list = CVXValue();
    map = CVXValue();
    EXPECT_TRUE(inner.isList());
    EXPECT_EQ(inner.size(), 2u);
}

TEST(CVXValueTest, DeepValuesAreWrittenAndDestroyedOnASmallStack) {
    runOnStackOf(512 * 1024, writeAndDestroyDeepValues);
}

}  // namespace

// Values are read straight from the parser's events; they must be what the
// JSON tree gives, for texts that bend the rules too.
TEST(CVXValueTest, ReadingWithoutTheTreeGivesWhatTheTreeGives) {
    const std::vector<std::string> texts = {
        R"({"a":1,"a":2,"b":[{"a":true},null,{}],"c":{"d":[[],[1.5e3,-0.0]]}})",
        R"([18446744073709551615, 9223372036854775807, 9223372036854775808, -9223372036854775808])",
        "  \"\\u00e9\\ud83d\\ude00\\n\"  ",
        "[\"\xe6\x96\x87\"]",
        "[\"\xff\"]",
        "{\"a\":1} x",
        "{\"a\":1,}",
        "",
        "   ",
        "[1,2",
        "nul",
        "{\"k\":{\"k\":{\"k\":[false,\"\"]}}}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto tree = CVXValue::parseJsonTree(text);
        auto value = CVXValue::parseJson(text);
        ASSERT_EQ(value.has_value(), !tree.is_discarded());
        if (value) {
            EXPECT_EQ(*value, CVXValue::fromJson(tree));
            EXPECT_EQ(value->toJsonText(), CVXValue::fromJson(tree).toJsonText());
        }
    }
}
