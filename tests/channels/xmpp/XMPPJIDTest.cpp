/*
 * Checks how XMPPJID splits, normalises and refuses addresses, and how it compares them. Both ways
 * in are covered: parse takes one string, make takes the parts. Each accepted address is taken
 * apart, written out and parsed again, which must give an equal address, so the normalised form
 * can serve as a key. The tables need no server or stream.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "channels/xmpp/XMPPJID.h"

namespace {

TEST(XMPPJIDTest, ParsesAndNormalises) {
    struct Case {
        const char* input;
        const char* node;
        const char* domain;
        const char* resource;
        const char* full;
    };
    const Case cases[] = {
        {"alice@ship.local/phone", "alice", "ship.local", "phone", "alice@ship.local/phone"},
        {"alice@ship.local", "alice", "ship.local", "", "alice@ship.local"},
        {"ship.local", "", "ship.local", "", "ship.local"},
        {"ship.local/res", "", "ship.local", "res", "ship.local/res"},
        // Node and domain fold case; the resource keeps it.
        {"Alice@Ship.LOCAL/Phone", "alice", "ship.local", "Phone", "alice@ship.local/Phone"},
        // The resource may hold "@" and "/": only the first "/" separates.
        {"a@d/r@x/y", "a", "d", "r@x/y", "a@d/r@x/y"},
        {"a@ship.local./r", "a", "ship.local", "r", "a@ship.local/r"},
        {"张三@船.中国/手机", "张三", "船.中国", "手机", "张三@船.中国/手机"},
        // Compatibility forms are mapped (full-width letters, ligature).
        {"ＡＢ@ｓｈｉｐ/ﬁ", "ab", "ship", "fi", "ab@ship/fi"},
        {"group@conference.ship", "group", "conference.ship", "", "group@conference.ship"},
        {"a@[::1]", "a", "[::1]", "", "a@[::1]"},
        {"a@127.0.0.1/r", "a", "127.0.0.1", "r", "a@127.0.0.1/r"},
    };
    for (const auto& c : cases) {
        auto jid = XMPPJID::parse(c.input);
        ASSERT_TRUE(jid) << c.input;
        EXPECT_EQ(jid->node(), c.node) << c.input;
        EXPECT_EQ(jid->domain(), c.domain) << c.input;
        EXPECT_EQ(jid->resource(), c.resource) << c.input;
        EXPECT_EQ(jid->full(), c.full) << c.input;
        EXPECT_EQ(XMPPJID::parse(jid->full()), jid) << "reparse " << c.input;
        EXPECT_TRUE(jid->bare().isBare());
        EXPECT_EQ(jid->bare().full(), jid->bareString());
        // An address counts as bare exactly when it has no resource, also when it is only a domain
        // such as "ship.local".
        EXPECT_EQ(jid->isBare(), std::string(c.resource).empty());
    }
}

TEST(XMPPJIDTest, RefusesInvalidAddresses) {
    // One byte more than the 1023 that a part of an XMPP address may have.
    const std::string tooLong(1024, 'a');
    // These are std::string and not C strings because the last case holds a zero byte. Its length
    // of 8 is given explicitly; as a C string it would shrink to "a", a plain domain.
    const std::string cases[] = {
        "",
        "@ship",
        "a@",
        "a@ship/",
        "/res",
        "a@/r",
        "a b@ship",   // space prohibited in a node
        "a\"b@ship",  // quote prohibited in a node
        "a:b@ship",   // colon prohibited in a node
        "a<b@ship",
        "a@b@ship",  // "@" cannot stand in a domain
        "a@sh ip",
        "a@ship..local",
        "a@.",
        "a@[::1",
        "a@sh_ip",
        "a@ship/\x01",            // control character in a resource
        "a@ship/r\xE2\x80\x8Fx",  // bidi mark prohibited
        "\xff@ship",              // not UTF-8
        tooLong + "@ship",
        "a@ship/" + tooLong,
        std::string("a\0b@ship", 8),
    };
    for (const auto& text : cases) {
        EXPECT_FALSE(XMPPJID::parse(text)) << text;
    }
}

TEST(XMPPJIDTest, MakeEqualityAndHash) {
    auto a = XMPPJID::make("Bob", "Ship", "r1");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->full(), "bob@ship/r1");
    EXPECT_EQ(a, XMPPJID::parse("bob@ship/r1"));
    // The resource keeps its case, so r1 and R1 are two addresses, while BOB and bob below are
    // one.
    EXPECT_NE(a, XMPPJID::parse("bob@ship/R1"));
    EXPECT_EQ(a->bare(), XMPPJID::parse("BOB@ship"));
    // The node may be left out of an address, but the domain may not.
    EXPECT_FALSE(XMPPJID::make("bob", ""));
    // A part given on its own is checked as that part; the "@" in it does not start a new split.
    EXPECT_FALSE(XMPPJID::make("b@b", "ship"));
    // Three go in and two stay: bob@ship/r1 twice and bob@ship once. This needs equal addresses to
    // have equal hashes.
    std::unordered_set<XMPPJID> set{*a, *XMPPJID::parse("bob@ship/r1"), a->bare()};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
