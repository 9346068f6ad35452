#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/CVXExpandoObject.h"
#include "core/CVXMessage.h"

// Stored JSON text and JSON replies are read in one pass straight into
// values; these compare what each reads with the values made from the JSON
// library's tree of the same text, and check that both refuse the same texts.
namespace {

std::optional<CVXValueMap> reference(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    return CVXExpandoObject::mapFromStoredJson(j);
}

void expectSameAsReference(const std::string& text) {
    SCOPED_TRACE(text);
    auto expected = reference(text);
    auto read = CVXExpandoObject::parseStoredText(text);
    ASSERT_EQ(read.has_value(), expected.has_value());
    if (read) {
        EXPECT_EQ(CVXValue(*read), CVXValue(*expected));
        // Same kinds too: 1 and 1.0 compare equal as values.
        EXPECT_EQ(CVXValue(*read).toJsonText(), CVXValue(*expected).toJsonText());
    }
    // The same text as a reply: any value, its texts as they are.
    nlohmann::json tree = nlohmann::json::parse(text, nullptr, false);
    auto value = CVXValue::parseJson(text);
    ASSERT_EQ(value.has_value(), !tree.is_discarded());
    if (value) {
        EXPECT_EQ(*value, CVXValue::fromJson(tree));
        EXPECT_EQ(value->toJsonText(), CVXValue::fromJson(tree).toJsonText());
    }
}

const std::vector<std::string> kTexts = {
    // Read.
    R"({})",
    R"(  {"a" : 1 , "b":[ ] , "c":{ } }  )",
    R"({"content":"{\"BODY\":\"hi\",\"type\":1952807028}","is_group":false,"is_public":true})",
    R"({"n":[0,-0,1,-1,9223372036854775807,9223372036854775808,18446744073709551615]})",
    R"({"big":[18446744073709551616,-9223372036854775808,-9223372036854775809]})",
    R"({"f":[1.5,-2.25e3,1E-2,0.1e+2,1e-400,-1e-400,5e-324]})",
    R"({"s":"a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\u4e2d\ud83d\ude00"})",
    "{\"utf8\":\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xed\x9f\xbf\xef\xbf\xbf\"}",
    R"({"date":"#date#1765700000.123456","text":"#text##date#1","plain":"#other"})",
    R"({"dup":1,"dup":"second"})",
    R"({"deep":[[[{"x":[null,true,false]}]]]})",
    "\xef\xbb\xbf{\"bom\":1}",
    // Refused as stored text; read as a reply unless marked.
    "\xef\xbb{\"bom\":1}",
    "[1, {\"a\": [true]}]",
    " -0.5e-3 ",
    "",
    "[]",
    "1",
    "\"x\"",
    "null",
    "{",
    "}",
    "{\"a\"}",
    "{\"a\":}",
    "{\"a\":1,}",
    "{,}",
    "{\"a\":[1,]}",
    "{\"a\":[,1]}",
    "{\"a\":01}",
    "{\"a\":1.}",
    "{\"a\":.5}",
    "{\"a\":-}",
    "{\"a\":1e}",
    "{\"a\":+1}",
    "{\"a\":1e400}",
    "{\"a\":-1e400}",
    "{\"a\":tru}",
    "{\"a\":nul}",
    "{\"a\":1} x",
    "{\"a\":1}{}",
    "{'a':1}",
    "{a:1}",
    "{\"a\":\"\x01\"}",
    "{\"a\":\"\\x\"}",
    "{\"a\":\"\\u12\"}",
    "{\"a\":\"\\ud800\"}",
    "{\"a\":\"\\udc00\"}",
    "{\"a\":\"\\ud800\\u0041\"}",
    "{\"a\":\"unterminated}",
    "{\"a\":\"\xc0\xaf\"}",
    "{\"a\":\"\xe0\x80\xaf\"}",
    "{\"a\":\"\xed\xa0\x80\"}",
    "{\"a\":\"\xf4\x90\x80\x80\"}",
    "{\"a\":\"\xff\"}",
    "{\"a\":\"\xc3\"}",
    "{\"a\":[1 2]}",
    "{\"a\" 1}",
    "{\"a\":1 \"b\":2}",
};

}  // namespace

TEST(CVXStoredJSONRead, ReadsAndRefusesLikeTheJSONLibrary) {
    for (const auto& text : kTexts) {
        expectSameAsReference(text);
    }
}

TEST(CVXStoredJSONRead, MutatedStoredTextsReadLikeTheJSONLibrary) {
    // Every text a message row could hold, cut and changed at random: the
    // two readers agree on each.
    auto message = std::make_shared<CVXChatMessage>();
    auto text = std::make_shared<CVXTextContent>();
    text->setBody(
        "See you at the pool deck \"at eight\"\n\xe5\xbc\xa0\xe4\xb8\x89 \\ bring a towel");
    message->setContent(text);
    message->setProperty("sender", "alice@ship");
    message->setProperty("sentAt", CVXValue::Date(std::chrono::microseconds(1765700000123456)));
    message->setProperty("list",
                         CVXValue::list({1, -2.5, "#text", CVXValue::map({{"k", nullptr}})}));
    const std::vector<std::string> seeds = {message->metadataJSONString(),
                                            text->metadataJSONString()};
    const std::string alphabet = "{}[]:,\"\\/ -+.0123456789eEtrufalsn#u\x01\x7f\xc3\xa9\xed\xf0";
    std::mt19937 random(20261214);
    for (int round = 0; round < 4000; ++round) {
        std::string t = seeds[round % seeds.size()];
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !t.empty(); ++e) {
            size_t at = random() % t.size();
            switch (random() % 3) {
                case 0:
                    t[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    t.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
                default:
                    t.erase(at, 1 + random() % 3);
            }
        }
        expectSameAsReference(t);
        if (HasFailure()) {
            break;
        }
    }
}

TEST(CVXStoredJSONRead, NestingPastTheLimitIsRefusedWithoutRecursion) {
    auto nested = [](int depth) {
        return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(CVXExpandoObject::parseStoredText(nested(512)).has_value());
    EXPECT_FALSE(CVXExpandoObject::parseStoredText(nested(513)).has_value());
    // Far deeper than any stack could recurse.
    EXPECT_FALSE(CVXExpandoObject::parseStoredText(nested(1000000)).has_value());

    // A message whose stored text is refused reads as an empty message.
    CVXChatMessage message;
    message.setMetadataWithJSONString(nested(100000));
    EXPECT_TRUE(message.metadata().empty());
}
