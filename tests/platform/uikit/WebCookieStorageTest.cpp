// The in-memory cookie store: which cookies a reply leaves, which a request
// carries, and what the accept policy and malformed fields drop.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/uikit/WebCookieStorage.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::uikit::CookieAcceptPolicy;
using platform::uikit::WebCookieStorage;

// Feeds "Set-Cookie" values to fresh in-memory stores and checks what each store keeps and what it
// sends back. A cookie line comes with the address that set it and the address of the main page,
// which the accept policy compares. Tables cover matching and policy, while one longer test takes
// a single store through replacement, expiry, removal and overflow, each step relying on what the
// last one left. This page serves as both addresses wherever the difference does not matter.
constexpr const char* kPage = "http://ship.example/h5/index.html";

// Each row: a "Set-Cookie" value from kPage, the address asked for, and the
// "Cookie" field it gets.
TEST(WebCookieStorageTest, ARequestCarriesTheCookiesOfItsSitePathAndScheme) {
    struct Row {
        const char* line;
        const char* request;
        const char* sent;
    };
    // A path matches whole segments, so /h5 does not cover /h5x. Max-Age wins over Expires, a date
    // that cannot be read leaves the cookie without an expiry, and a Max-Age too large for an
    // integer keeps the cookie rather than wrapping into the past.
    const Row rows[] = {
        {"a=1", "http://ship.example/h5/other", "a=1"},
        {"a=1", "http://ship.example/", ""},           // default path: the page's folder
        {"a=1", "http://deck.ship.example/h5/x", ""},  // host only
        {"a=1", "http://SHIP.example/h5/x", "a=1"},
        {"a=1; Path=/", "http://ship.example/", "a=1"},
        {"a=1; path=/h5", "http://ship.example/h5x", ""},
        {"a=1; Domain=.ship.example", "http://deck.ship.example/h5/x", "a=1"},
        {"a=1; Domain=example", "http://ship.example/h5/x", ""},  // a bare top-level name
        {"a=1; Domain=other.example", "http://other.example/h5/x", ""},
        {"a=1; Secure", "http://ship.example/h5/x", ""},
        {"a=1; Secure", "https://ship.example/h5/x", "a=1"},
        {"a=1; Max-Age=0", "http://ship.example/h5/x", ""},
        {"a=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://ship.example/h5/x",
         "a=1"},
        {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://ship.example/h5/x", ""},
        {"a=1; Expires=not a date", "http://ship.example/h5/x", "a=1"},
        {"a=1; Max-Age=99999999999999999999999", "http://ship.example/h5/x", "a=1"},
        {" spaced = value ", "http://ship.example/h5/x", "spaced=value"},
        {"=1", "http://ship.example/h5/x", ""},
        {"novalue", "http://ship.example/h5/x", ""},
        {"a=1\x01", "http://ship.example/h5/x", ""},
        {"a=1", "ftp://ship.example/h5/x", ""},
        {"a=1", "not an address", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        WebCookieStorage store;
        store.setAcceptPolicy(CookieAcceptPolicy::Always);
        // The result is not checked here, because some rows are refused when stored and others
        // only when sent; the field below covers both.
        store.storeCookieLine(kPage, row.line, kPage);
        EXPECT_EQ(store.cookieHeaderForURL(row.request), row.sent) << row.request;
    }
}

TEST(WebCookieStorageTest, ReplacingExpiringAndOrdering) {
    // Expiry is driven by this clock, so two minutes pass without waiting.
    testsupport::ScopedVirtualClock clock;
    WebCookieStorage store;
    store.setAcceptPolicy(CookieAcceptPolicy::Always);
    const std::string at = "http://ship.example/h5/a/page";
    // Field names match in any case, and fields other than the cookie ones are passed over.
    store.storeFromReply(at,
                         {{"Set-Cookie", "short=1; Path=/; Max-Age=60"},
                          {"set-cookie", "deep=2; Path=/h5/a"},
                          {"Content-Type", "text/html"},
                          {"SET-COOKIE", "short=3; Path=/; Max-Age=120"}},
                         at);
    // Longer paths first; the same name, domain and path replaces.
    EXPECT_EQ(store.cookieHeaderForURL(at), "deep=2; short=3");
    // One second past the replacement's 120 s. deep was given no age, so time does not remove it.
    clock->advance(std::chrono::seconds(121));
    EXPECT_EQ(store.cookieHeaderForURL(at), "deep=2");
    // A server removes one with a date in the past.
    store.storeCookieLine(at, "deep=x; Path=/h5/a; Max-Age=-1", at);
    EXPECT_EQ(store.cookieHeaderForURL(at), "");
    // A flood keeps the newest, each within its size.
    const std::string huge(WebCookieStorage::kMaxCookieBytes, 'v');
    // The value alone fills the limit, so the name takes the cookie over it and it is refused.
    EXPECT_FALSE(store.storeCookieLine(at, "big=" + huge, at));
    // The store is empty by now: short has expired, deep was removed and big was refused. Five
    // more than the limit go in, so c0 to c4 are pushed out and c5 is the oldest left.
    for (size_t i = 0; i < WebCookieStorage::kMaxCookies + 5; ++i) {
        store.storeCookieLine(at, "c" + std::to_string(i) + "=1", at);
    }
    auto kept = store.cookies();
    ASSERT_EQ(kept.size(), WebCookieStorage::kMaxCookies);
    EXPECT_EQ(kept.front().name, "c5");
}

TEST(WebCookieStorageTest, ThePolicyDecidesWhichRepliesLeaveCookies) {
    struct Row {
        CookieAcceptPolicy policy;
        const char* from;
        const char* forPage;
        bool kept;
    };
    // img.ship.example is another host but the same site as the page, so the strictest policy that
    // still takes cookies accepts it, and refuses ads.example.
    const Row rows[] = {
        {CookieAcceptPolicy::Never, kPage, kPage, false},
        {CookieAcceptPolicy::Always, "http://ads.example/x", kPage, true},
        {CookieAcceptPolicy::OnlyFromMainDocumentDomain, "http://ads.example/x", kPage, false},
        {CookieAcceptPolicy::OnlyFromMainDocumentDomain, "http://img.ship.example/x", kPage, true},
        {CookieAcceptPolicy::OnlyFromMainDocumentDomain, kPage, kPage, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " " + std::to_string(static_cast<int>(row.policy)));
        WebCookieStorage store;
        store.setAcceptPolicy(row.policy);
        // The returned flag and the store's contents must agree: a refused cookie leaves nothing
        // behind.
        EXPECT_EQ(store.storeCookieLine(row.from, "a=1", row.forPage), row.kept);
        EXPECT_EQ(store.cookies().size(), row.kept ? 1u : 0u);
    }
}

}  // namespace
