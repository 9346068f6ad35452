/*
 * Sends sample values down two routes to stored JSON text and expects the same bytes from both.
 * sampleTexts feeds sampleValues; the tests wrap samples in a map and compare written, which
 * appends straight to a string, with reference, which builds the library's tree and dumps it. The
 * UTF-8 tests do the same for generated byte sequences. The last two tests assemble the expected
 * tree by hand for whole chat and notification messages and dump it through the same helper.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/CVXExpandoObject.h"
#include "core/CVXMessage.h"

// The stored JSON text is written directly; these compare it byte for byte
// with the text the JSON library makes of the stored JSON tree.
namespace {

using Date = CVXValue::Date;

// Indent -1 gives compact text, and false for ensure_ascii leaves UTF-8 characters unescaped. The
// replace handler turns malformed bytes into U+FFFD; the library's default handler would throw on
// samples such as \xff.
std::string dumped(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reference(const CVXValueMap& map) {
    return dumped(CVXExpandoObject::storedJson(map));
}

std::string written(const CVXValueMap& map) {
    std::string out;
    CVXExpandoObject::appendStoredJSONText(out, map);
    return out;
}

std::string hex(std::string_view s) {
    std::string h;
    // Plain char may be signed, and then a byte such as 0xc3 would shift to a negative index. As
    // unsigned char it gives "c3 ".
    for (unsigned char c : s) {
        h += "0123456789abcdef"[c >> 4];
        h += "0123456789abcdef"[c & 0xF];
        h += ' ';
    }
    return h;
}

std::vector<std::string> sampleTexts() {
    std::string allAscii;
    for (int c = 0; c < 128; ++c) {
        allAscii += static_cast<char>(c);
    }
    // The NUL sample passes its length, 8, because a string made from the bare literal would end
    // after "nul".
    return {
        "",
        "plain text, nothing to escape",
        "say \"hi\"",
        "back\\slash\\",
        "line\nbreak\ttab\rcr\bbs\fff",
        std::string("nul\0byte", 8),
        "\x01\x1f\x7f",
        allAscii,
        // Not UTF-8: stray, truncated, overlong, surrogate, above U+10FFFF.
        "\xff",
        "\x80",
        "ab\xc3",
        "a\xe2\x82",
        "\xc0\x80",
        "\xc1\xbf",
        "\xe0\x80\x80",
        "\xe0\x9f\xbf",
        "\xed\xa0\x80",
        "\xf0\x8f\xbf\xbf",
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xe2\x28\xa1",
        "ok\xc3\xa9\xff\"x\n",
        // Well-formed edges of each sequence length.
        "\xc2\x80\xdf\xbf",
        "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",
        "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
        "日本語のテキスト、한국어",
        "😀👍🏽 \"emoji\"",
        // Texts that read like the stored forms.
        "#date#1718454896.123457",
        "#date#",
        "#text#hello",
        "#text#",
        "#text#\"quoted\"\n",
        "#date#\xff",
        "#dat",
        "#other",
        "date#1",
    };
}

std::vector<CVXValue> sampleValues() {
    std::vector<CVXValue> values;
    for (const auto& t : sampleTexts()) {
        values.emplace_back(t);
    }
    // Times before the epoch test how sign and fraction are split: -1500001 is -1.500001 s, while
    // -1 has no whole seconds to carry its sign.
    for (int64_t us : {INT64_C(-1500001), INT64_C(-1), INT64_C(0), INT64_C(999999),
                       INT64_C(1718454896123457), INT64_C(4102444800000001)}) {
        values.emplace_back(Date(std::chrono::microseconds(us)));
    }
    // The library keeps the sign of -0.0 and writes 2.0 with its fraction, so both still read as
    // doubles. NaN and the infinities have no JSON form, and it dumps them as null.
    for (double d : {0.1, 1e300, -0.0, 0.0, 2.0, -2.5, 1.5e-7, 123456789012345678.0, 5e-324,
                     DBL_MAX, std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        values.emplace_back(d);
    }
    // The uint64_t maximum, 18446744073709551615, does not fit a signed 64-bit integer, so it must
    // stay unsigned on its way to text.
    values.insert(values.end(), {
                                    CVXValue(std::numeric_limits<int64_t>::min()),
                                    CVXValue(std::numeric_limits<int64_t>::max()),
                                    CVXValue(std::numeric_limits<uint64_t>::max()),
                                    CVXValue(0),
                                    CVXValue(-1),
                                    CVXValue(true),
                                    CVXValue(false),
                                    CVXValue(),
                                    CVXValue(CVXValue::Bytes{0, 1, 0xfe, 0xff}),
                                    CVXValue(CVXValue::Bytes{}),
                                    CVXValue(CVXExpandoObject::expando()),
                                    CVXValue(CVXValueList{}),
                                    CVXValue(CVXValueMap{}),
                                });
    // Nesting: stored rules apply inside lists and maps too.
    CVXValue inner = CVXValue::map({{"when", Date(std::chrono::microseconds(-1))},
                                    {"#date#key", "#text#v"},
                                    {"bad\xff", "x\"y"}});
    // inner has one key that reads like a date marker and one with a malformed byte, so keys are
    // compared below the top level too.
    values.push_back(CVXValue::list({1, "#date#2", inner, CVXValue::list({0.5, nullptr})}));
    values.push_back(CVXValue::map({{"a", inner}, {"b", CVXValue::list({inner})}}));
    return values;
}

TEST(CVXStoredJSONTextTest, EveryValueIsWrittenAsTheJsonLibraryDumpsIt) {
    EXPECT_EQ(written({}), "{}");
    CVXValueList all;
    for (const auto& v : sampleValues()) {
        CVXValueMap one{{"v", v}};
        // v joins the list after this comparison, so all.size() is its index, 0 for the first
        // sample.
        EXPECT_EQ(written(one), reference(one)) << "value #" << all.size();
        all.push_back(v);
    }
    // Texts as keys (in the map's order), and every value in one list.
    CVXValueMap byKey{{"all", CVXValue(all)}};
    for (const auto& t : sampleTexts()) {
        byKey.emplace(t, CVXValue(t));
    }
    EXPECT_TRUE(written(byKey) == reference(byKey)) << written(byKey);
}

namespace {

// Whether the store writes `s` as the library does.
bool writtenLikeTheLibrary(const std::string& s) {
    // Returns the outcome besides recording it, so the loops can stop with ASSERT_TRUE at the
    // first mismatch, once its bytes are printed.
    CVXValueMap one{{"v", s}};
    std::string want = reference(one);
    std::string got = written(one);
    EXPECT_EQ(got, want) << hex(s);
    return got == want;
}

}  // namespace

// Every one- and two-byte text, so the UTF-8 check accepts exactly what the
// library accepts.
TEST(CVXStoredJSONTextTest, OneAndTwoByteSequencesMatchTheLibrary) {
    for (int a = 0; a < 256; ++a) {
        // -1 means no second byte, so a lead byte such as 0xc3 is also tried cut off at the end of
        // the text: 256 * 257 = 65792 texts.
        for (int b = -1; b < 256; ++b) {
            std::string s(1, static_cast<char>(a));
            if (b >= 0) {
                s += static_cast<char>(b);
            }
            ASSERT_TRUE(writtenLikeTheLibrary(s));
        }
    }
}

// Three- and four-byte texts around the limits of each lead byte.
TEST(CVXStoredJSONTextTest, ThreeAndFourByteSequencesMatchTheLibrary) {
    // The range of the second byte depends on the lead: from 0xa0 after 0xe0, up to 0x9f after
    // 0xed, from 0x90 after 0xf0, up to 0x8f after 0xf4. These values sit on both sides of those
    // limits.
    const int edges[] = {0x00, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff};
    for (int lead = 0xe0; lead <= 0xf7; ++lead) {
        for (int b : edges) {
            for (int c : edges) {
                std::string s{static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)};
                ASSERT_TRUE(writtenLikeTheLibrary(s));
                for (int d : edges) {
                    // The z shows where reading resumes after a malformed sequence: a writer that
                    // skips too far would swallow it.
                    ASSERT_TRUE(writtenLikeTheLibrary(s + static_cast<char>(d) + "z"));
                }
            }
        }
    }
}

TEST(CVXStoredJSONTextTest, ChatMessageEntriesWinOverSameNamedMetadata) {
    auto image = std::make_shared<CVXImageContent>();
    image->setResource("res/1.png");
    image->setWidth(640.5);
    image->setHeight(480);
    image->setObject("a stale kind", "type");
    image->setObject("#date#5", "caption");

    CVXChatMessage m;
    m.setContent(image);
    m.setIsGroupMessage(true);
    m.setObject("stale", "content");
    m.setObject(CVXValue::list({1, 2}), "is_group");
    m.setObject("\"quoted\"", "body");
    m.setObject(Date(std::chrono::microseconds(7)), "zz");

    // Assigning to the tree replaces a metadata entry of the same name, which is the precedence
    // the writer must show: image->type() beats "a stale kind", and true beats the list under
    // is_group.
    nlohmann::json content = CVXExpandoObject::storedJson(image->metadata());
    content["type"] = image->type();
    nlohmann::json j = CVXExpandoObject::storedJson(m.metadata());
    j["is_group"] = true;
    j["is_public"] = false;
    // The content goes in as a string holding JSON text, not as a nested object, so its quotes are
    // escaped once more in the outer text.
    j["content"] = dumped(content);
    std::string json = m.metadataJSONString();
    EXPECT_EQ(image->metadataJSONString(), dumped(content));
    EXPECT_EQ(json, dumped(j));

    CVXChatMessage back;
    back.setMetadataWithJSONString(json);
    EXPECT_TRUE(back.isGroupMessage());
    EXPECT_FALSE(back.isPublicMessage());
    ASSERT_TRUE(std::dynamic_pointer_cast<CVXImageContent>(back.content()));
    // The caption was a text that reads like a date, and it must come back as that text.
    EXPECT_EQ(back.content()->objectForKeyedSubscript("caption"), "#date#5");
    EXPECT_EQ(back.property("zz"), m.property("zz"));
}

// Notification fields are plain texts: no marker even when they read like a
// date.
TEST(CVXStoredJSONTextTest, NotificationFieldsAreWrittenPlain) {
    auto member = CVXExpandoObject::expando();
    member->setProperty("name", "#text#cy");

    CVXNotificationMessage kicked(kCVXNotificationMemberKicked);
    kicked.setMemberInfo(member);
    kicked.setKickFromUser("owner\"@ship");
    kicked.setReason("#date#1");
    // The library keeps object keys sorted, so the writer has to emit its fields in that order:
    // kick_from, member_info, notification_type, reason.
    nlohmann::json j{{"kick_from", "owner\"@ship"},
                     {"member_info", member->metadataJSONString()},
                     {"notification_type", kCVXNotificationMemberKicked},
                     {"reason", "#date#1"}};
    EXPECT_EQ(kicked.metadataJSONString(), dumped(j));

    CVXNotificationMessage invited(kCVXNotificationMemberInvited);
    invited.setInviteFrom("#date#x");
    invited.setMemberInfos({member, member});
    // The inner braces hold two plain strings rather than key and value pairs, so the library
    // makes an array of them. Fields that were not set, such as reason, are absent from the text.
    nlohmann::json k{{"invite_from", "#date#x"},
                     {"member_infos", {member->metadataJSONString(), member->metadataJSONString()}},
                     {"notification_type", kCVXNotificationMemberInvited}};
    EXPECT_EQ(invited.metadataJSONString(), dumped(k));
}

}  // namespace
