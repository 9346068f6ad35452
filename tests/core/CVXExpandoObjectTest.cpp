/*
 * Checks the core value classes: four-character codes, the expando object with its upper-cased
 * keys and JSON form, status results, generated identifiers and the cache. The expando tests
 * mostly make a round trip, setting properties, writing the object out, reading it into a fresh
 * one and comparing, because dates are stored as tagged text that must not be confused with
 * ordinary strings. The cache tests either clear their key in the process-wide default cache or
 * build a small cache of their own. One identifier test forks, and passes the child's results back
 * through a pipe.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "core/CVXCache.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXFourCC.h"
#include "core/CVXGuid.h"
#include "core/CVXMessage.h"
#include "core/CVXStatusInfo.h"

namespace {

using Date = CVXValue::Date;

TEST(CVXFourCCTest, CodesAreBigEndianConstantsUsableInSwitch) {
    // The first character becomes the highest byte: c, h, a, t are 0x63, 0x68, 0x61, 0x74, read
    // from left to right.
    EXPECT_EQ(CVXMakeFourCC("chat"), 0x63686174u);
    EXPECT_EQ(CVXMakeFourCC("img?"), 1768777535u);
    EXPECT_EQ(CVXFourCCText(0x63686174u), "chat");
    auto name = [](CVXFourCC c) {
        switch (c) {
            // Case labels must be constant expressions, so this switch compiles only while
            // CVXMakeFourCC can be evaluated at compile time.
            case CVXMakeFourCC("text"):
                return 1;
            case CVXMakeFourCC("wake"):
                return 2;
            default:
                return 0;
        }
    };
    EXPECT_EQ(name(1952807028u), 1);
    EXPECT_EQ(name(CVXMakeFourCC("wake")), 2);
}

TEST(CVXExpandoObjectTest, DynamicPropertyKeyRules) {
    struct Case {
        const char* setter;
        const char* getter;
        bool found;
    } cases[] = {
        {"setImageUrl:", "imageUrl", true},
        {"setIsOwner:", "isOwner", true},
        {"setOwner:", "isOwner", false},
        {"setA:", "a", true},
    };
    for (const auto& c : cases) {
        CVXExpandoObject e;
        // The key is the setter's name without "set" and the colon, in upper case, and property()
        // upper-cases the getter's name to match. "setOwner:" gives OWNER while "isOwner" looks up
        // ISOWNER, so that pair finds nothing.
        auto key = CVXExpandoObject::keyForSetter(c.setter);
        ASSERT_TRUE(key) << c.setter;
        e.setObject("v", *key);
        EXPECT_EQ(e.property(c.getter).isNull(), !c.found) << c.setter << " / " << c.getter;
    }
    EXPECT_EQ(*CVXExpandoObject::keyForSetter("setImageUrl:"), "IMAGEURL");
    // Refused in turn for having no name after "set", no prefix, no colon, and a prefix in the
    // wrong case.
    for (const char* notSetter : {"set:", "imageUrl", "setImageUrl", "Setx:"}) {
        EXPECT_FALSE(CVXExpandoObject::keyForSetter(notSetter)) << notSetter;
    }

    CVXExpandoObject e;
    EXPECT_TRUE(e.property("never").isNull());
    e.setProperty("nickName", "Ann");
    EXPECT_EQ(e.metadata().count("NICKNAME"), 1u);
    // Setting null removes the entry instead of storing a null under the key.
    e.setProperty("nickName", nullptr);
    EXPECT_TRUE(e.metadata().empty());
}

TEST(CVXExpandoObjectTest, DatesRoundTripToTheMicrosecondInStoredForm) {
    const Date dates[] = {
        Date(std::chrono::microseconds(1718454896123457)),
        Date(std::chrono::microseconds(0)),
        Date(std::chrono::microseconds(-1500001)),  // before 1970
        Date(std::chrono::microseconds(4102444800000001)),
    };
    for (Date d : dates) {
        CVXExpandoObject e;
        e.setProperty("sentAt", d);
        std::string json = e.metadataJSONString();
        CVXExpandoObject back;
        back.setMetadataWithJSONString(json);
        ASSERT_TRUE(back.property("sentAt").isDate()) << json;
        // For -1500001 microseconds the text has to mean -1.500001 seconds, so the sign must cover
        // the fraction as well as the whole part.
        EXPECT_EQ(*back.property("sentAt").toDate(), d) << json;
    }
    CVXExpandoObject e;
    e.setProperty("sentAt", dates[0]);
    EXPECT_EQ(e.metadataJSONString(), R"({"SENTAT":"#date#1718454896.123457"})");
    // Stored records written elsewhere with fewer or more decimals still read.
    e.setMetadataWithJSONString(R"({"A":"#date#1718454896.5","B":"#date#12.0000006"})");
    EXPECT_EQ(e.property("a").toDate()->time_since_epoch().count(), 1718454896500000);
    // 12.0000006 seconds is 12000000.6 microseconds, which is rounded to the nearest one,
    // 12000001, and not cut off.
    EXPECT_EQ(e.property("b").toDate()->time_since_epoch().count(), 12000001);
}

TEST(CVXExpandoObjectTest, TextThatLooksLikeADateStaysText) {
    // Some of these carry the date tag and some already look escaped, so writing must mark them
    // and reading must take off exactly one mark.
    const char* texts[] = {"#date#1718454896.000000", "#date#",  "#date#soon", "#text#x",
                           "#text##date#1",           "#hashtag"};
    for (const char* t : texts) {
        CVXExpandoObject e;
        e.setProperty("body", t);
        // The same text sits directly in a list and in a map within it, so the escaping has to
        // reach every depth.
        e.setProperty("list", CVXValue::list({t, CVXValue::map({{"k", t}})}));
        CVXExpandoObject back;
        back.setMetadataWithJSONString(e.metadataJSONString());
        EXPECT_EQ(back.property("body"), CVXValue(t)) << t;
        EXPECT_EQ(back.property("list")[0], CVXValue(t)) << t;
        EXPECT_EQ(back.property("list")[1]["k"], CVXValue(t)) << t;
        EXPECT_TRUE(back.isEqual(e)) << t;
    }
}

TEST(CVXExpandoObjectTest, CopyAndDecodeGivePlainExpandos) {
    CVXTextContent content;
    content.setBody("hello");
    auto copy = content.copy();
    // typeid on the dereferenced pointer gives the dynamic type, so a copy that was still a
    // CVXTextContent would fail here.
    EXPECT_EQ(typeid(*copy), typeid(CVXExpandoObject));
    EXPECT_EQ(copy->metadata(), content.metadata());
    copy->setProperty("body", "changed");
    EXPECT_EQ(content.body(), "hello");

    // The archive is the object's own JSON; decoding it gives a plain expando.
    auto decoded = CVXExpandoObject::decode(content.encode());
    EXPECT_EQ(typeid(*decoded), typeid(CVXExpandoObject));
    EXPECT_EQ(decoded->property("body"), CVXValue("hello"));
    // The content type is an ordinary entry in the map, so it survives the archive even though the
    // class does not.
    EXPECT_EQ(decoded->objectForKeyedSubscript("type"), CVXValue(kCVXContentTypeText));

    auto withDate = CVXExpandoObject::expando();
    withDate->setProperty("at", Date(std::chrono::microseconds(7)));
    EXPECT_TRUE(CVXExpandoObject::decode(withDate->encode())->isEqual(*withDate));
}

TEST(CVXExpandoObjectTest, EqualityNeedsTheSameClassAndMap) {
    CVXExpandoObject a;
    CVXExpandoObject b;
    a.setProperty("x", 1);
    b.setProperty("x", 1);
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_EQ(a.hash(), b.hash());
    b.setProperty("x", 2);
    EXPECT_FALSE(a.isEqual(b));

    CVXMessageContent content(kCVXContentTypeWake);
    content.setProperty("x", 1);
    // Asked in both directions, because a comparison that accepted subclasses on one side only
    // could give two different answers.
    EXPECT_FALSE(content.isEqual(a));
    EXPECT_FALSE(a.isEqual(content));

    // Declared fields are outside the comparison.
    CVXChatMessage m1;
    CVXChatMessage m2;
    m1.setPeer("alice@ship");
    m2.setIsGroupMessage(true);
    EXPECT_TRUE(m1.isEqual(m2));
}

TEST(CVXExpandoObjectTest, UnparsableOrNonObjectJsonClearsTheMap) {
    for (const char* text : {"", "not json", "[1,2]", "\"text\"", "{\"a\":"}) {
        CVXExpandoObject e;
        e.setProperty("keep", 1);
        // Text that cannot be used still replaces the map, so the earlier "keep" entry must be
        // gone rather than left behind.
        e.setMetadataWithJSONString(text);
        EXPECT_TRUE(e.metadata().empty()) << text;
    }
}

TEST(CVXStatusInfoTest, SuccessAndFailure) {
    const CVXStatusInfo& ok = CVXStatusInfo::succeed();
    EXPECT_FALSE(ok.isError());
    EXPECT_EQ(ok.errorCode(), 0);
    // Comparing addresses shows that success is one shared object, not a new one for each call.
    EXPECT_EQ(&ok, &CVXStatusInfo::succeed());
    CVXStatusInfo failed = CVXStatusInfo::failedWithInfo("no network");
    EXPECT_TRUE(failed.isError());
    EXPECT_EQ(failed.errorCode(), -1);
    EXPECT_EQ(failed.errorInfo(), "no network");
    EXPECT_EQ(CVXStatusInfo().errorCode(), 0);
}

TEST(CVXGuidTest, UpperCaseVersion4TextsThatDoNotRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string g = CVXGuid::guid();
        ASSERT_EQ(g.size(), 36u);
        for (size_t p = 0; p < g.size(); ++p) {
            // The hyphens split the 36 characters into groups of 8, 4, 4, 4 and 12.
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                ASSERT_EQ(g[p], '-');
            } else {
                ASSERT_TRUE((g[p] >= '0' && g[p] <= '9') || (g[p] >= 'A' && g[p] <= 'F')) << g;
            }
        }
        // Index 14 is the first digit of the third group, where the version is written.
        EXPECT_EQ(g[14], '4');
        EXPECT_TRUE(seen.insert(g).second);
    }
}

// Random bytes are kept in blocks: a forked child must not take the ones
// its parent is about to use, or both would make the same identifiers.
TEST(CVXGuidTest, AForkedChildMakesIdentifiersOfItsOwn) {
    (void)CVXGuid::guid();  // this thread now holds a block
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string g = CVXGuid::guid() + CVXGuid::guid();
        // _exit ends the child without running the remaining tests or flushing output buffers
        // inherited from the parent. Status 0 means that all 72 characters were written.
        _exit(write(fds[1], g.data(), g.size()) == static_cast<ssize_t>(g.size()) ? 0 : 1);
    }
    // While the parent keeps its write end open, read never reports the end of the data and the
    // loop below would not finish.
    close(fds[1]);
    std::string parents = CVXGuid::guid() + CVXGuid::guid();
    std::string childs;
    char buffer[128];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        childs.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(childs.size(), 72u);
    // Each of the child's two identifiers is compared with both of the parent's, so a match in a
    // different position is found too.
    for (const std::string& a : {childs.substr(0, 36), childs.substr(36)}) {
        EXPECT_NE(a, parents.substr(0, 36));
        EXPECT_NE(a, parents.substr(36));
    }
}

TEST(CVXCacheTest, TryForKeyComputesOnlyOnAMissAndNeverStoresNull) {
    CVXCache::defaultCache().setObject(nullptr, "test.k");
    int calls = 0;
    auto none = [&] {
        ++calls;
        return CVXValue();
    };
    EXPECT_TRUE(CVXCache::tryForKey("test.k", none).isNull());
    EXPECT_TRUE(CVXCache::tryForKey("test.k", none).isNull());
    // A null result is not kept, so both lookups had to compute.
    EXPECT_EQ(calls, 2);
    auto some = [&] {
        ++calls;
        return CVXValue("v");
    };
    EXPECT_EQ(CVXCache::tryForKey("test.k", some), CVXValue("v"));
    EXPECT_EQ(CVXCache::tryForKey("test.k", some), CVXValue("v"));
    // Only the first of these two lookups computed; the second was answered from the cache.
    EXPECT_EQ(calls, 3);
    CVXCache::defaultCache().setObject(nullptr, "test.k");
    EXPECT_TRUE(CVXCache::defaultCache().objectForKeyedSubscript("test.k").isNull());
}

TEST(CVXCacheTest, DropsTheLeastRecentlyUsedEntryWhenFull) {
    CVXCache cache(3);
    // Looking a key up counts as a use, so each call also reorders the cache: the keys found end
    // up with the alphabetically first as the oldest. The expectations below depend on that.
    auto held = [&] {
        std::string keys;
        for (const char* key : {"a", "b", "c", "d", "e"}) {
            if (!cache.objectForKeyedSubscript(key).isNull()) {
                keys += key;
            }
        }
        return keys;
    };
    cache.setObject(1, "a");
    cache.setObject(2, "b");
    cache.setObject(3, "c");
    // A read and a new value each count as a use: "b" is now the oldest.
    EXPECT_EQ(cache.objectForKeyedSubscript("a"), CVXValue(1));
    cache.setObject(30, "c");
    // The order of use is now b, a, c, so adding a fourth entry to a cache of three drops "b".
    cache.setObject(4, "d");
    EXPECT_TRUE(cache.objectForKeyedSubscript("b").isNull());
    EXPECT_EQ(cache.objectForKeyedSubscript("c"), CVXValue(30));
    // held() reads a, c, d in turn, so "a" is again the oldest.
    EXPECT_EQ(held(), "acd");
    cache.setObject(5, "e");
    EXPECT_EQ(held(), "cde");
    // A removal makes room without dropping anything else.
    cache.setObject(nullptr, "c");
    // With "c" removed only d and e remain, so "a" fills the free place and nothing is dropped.
    cache.setObject(1, "a");
    EXPECT_EQ(held(), "ade");
    cache.removeAllObjects();
    EXPECT_EQ(held(), "");
}

}  // namespace
