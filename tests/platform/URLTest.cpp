// Addresses split into their parts: each part as written, malformed text
// refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/URL.h"

namespace {

using platform::foundation::addressLiesUnder;
using platform::foundation::splitURL;

TEST(URLTest, PartsComeAsWritten) {
    // Letter case and percent escapes stay untouched. The first "#" ends the query, so the later
    // "?" is plain text of the fragment.
    auto web = splitURL("HTTP://ada:pw@Ship.Example:8080/h5/a%20b?x=1&y=%41#home/tok?en");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->scheme, "HTTP");
    EXPECT_TRUE(web->hasAuthority);
    // Everything before the "@" is the user part, password and colon included.
    EXPECT_EQ(web->user, "ada:pw");
    EXPECT_EQ(web->host, "Ship.Example");
    EXPECT_EQ(web->port, 8080);
    EXPECT_EQ(web->path, "/h5/a%20b");
    EXPECT_EQ(web->query, "x=1&y=%41");
    EXPECT_EQ(web->fragment, "home/tok?en");

    auto bridge = splitURL("native://callPhoneFromNumber?x=1#2");
    ASSERT_TRUE(bridge);
    EXPECT_EQ(bridge->host, "callPhoneFromNumber");
    // With "//" the text up to the "?" is the host, which leaves the path empty.
    EXPECT_EQ(bridge->path, "");
    EXPECT_FALSE(bridge->port);
    EXPECT_FALSE(bridge->user);
    EXPECT_EQ(bridge->query, "x=1");
    EXPECT_EQ(bridge->fragment, "2");

    auto six = splitURL("http://[::1]:81/");
    ASSERT_TRUE(six);
    // Colons inside the brackets belong to the host, and only the one after "]" starts the port;
    // the brackets are kept.
    EXPECT_EQ(six->host, "[::1]");
    EXPECT_EQ(six->port, 81);

    // An empty query or fragment is there, a missing one is not; no authority
    // without "//".
    auto bare = splitURL("corvex.user:10000001@ship?#");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->hasAuthority);
    // Without "//" the "@" divides nothing: all text between the scheme's colon and the "?" is
    // path. The next address has the slashes and so splits into user and host.
    EXPECT_EQ(bare->path, "10000001@ship");
    EXPECT_EQ(bare->query, "");
    EXPECT_EQ(bare->fragment, "");
    auto user = splitURL("corvex.user://10000001@ship.local");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->user, "10000001");
    EXPECT_EQ(user->host, "ship.local");
}

TEST(URLTest, MalformedTextGivesNothing) {
    // A scheme starts with a letter and holds no space, a port is all digits and at most 65535,
    // and "%" needs two hex digits after it. Raw control characters and non-ASCII bytes are
    // refused, as are a second "#" and an unclosed bracket.
    for (const char* text : {"", "no scheme", "/h5/#home", "1http://x/", "ht tp://x/", ":x",
                             "http://x:80a/", "http://x:65536/", "http://x/a b", "http://x/%4",
                             "http://x/%zz", "http://x/<p>", "http://x/?a=\"", "http://[::1/",
                             "http://x/#a#b", "http://x\x01/", "http://\xe4\xb8\xad/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(splitURL(text));
    }
}

// Scheme and host match whatever their case, and a missing http port equals 80. The path must
// match up to a folder's edge: base "/h5" covers "/h5/x" but not "/h5x", and base "/h5/" does not
// cover "/h5" itself. Dot segments are refused even when escaped, while names that merely contain
// dots, such as "...x", are ordinary.
TEST(URLTest, AnAddressLiesUnderABaseOnlyByItsOriginAndPath) {
    const struct {
        const char* address;
        const char* base;
        bool under;
    } cases[] = {
        {"http://Ship.Example/h5/#home", "HTTP://ship.example:80/h5/", true},
        {"http://ship.example/h5", "http://ship.example/h5/", false},
        {"http://ship.example/h5x", "http://ship.example/h5", false},
        {"http://ship.example/h5/x", "http://ship.example/h5", true},
        {"https://ship.example/h5/", "http://ship.example/h5/", false},
        {"http://ship.example:8080/h5/", "http://ship.example/h5/", false},
        {"http://u@ship.example/h5/", "http://ship.example/h5/", false},
        {"http://ship.example.evil/h5/", "http://ship.example/h5/", false},
        {"http://ship.example/h5/", "file:///h5/", false},
        // Dot segments name another folder than the text begins with.
        {"http://ship.example/h5/../admin", "http://ship.example/h5/", false},
        {"http://ship.example/h5/%2E%2e/admin", "http://ship.example/h5/", false},
        {"http://ship.example/h5/a/./b", "http://ship.example/h5/", false},
        {"http://ship.example/h5/..", "http://ship.example/h5", false},
        {"http://ship.example/h5/...x/.a/b..", "http://ship.example/h5/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addressLiesUnder(c.address, c.base), c.under) << c.address << " " << c.base;
    }
}

}  // namespace
