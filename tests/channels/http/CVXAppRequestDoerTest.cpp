/*
 * Checks the requests behind the application's own services (presence status, censor words, update
 * manifest, feedback and log) and how their replies are read. Most tests go through the REST
 * fixture: they set a reply on its peer where the default won't do, send a request code, then
 * inspect either the HTTP request the peer recorded or the response body. Version comparison and
 * manifest reading are also called directly as static functions, without a server. The manifest
 * cases include XML and binary property lists, some of them built to be refused before the
 * property-list library can fail on them.
 */
#include <gtest/gtest.h>

#include "channels/http/CVXAppRequestDoer.h"
#include "tests/channels/http/RestServiceFixture.h"

namespace {

using nlohmann::json;
using testsupport::RestServiceTest;

class AppServiceTest : public RestServiceTest {};

// Pins method, target and body for each code. Some names change on the way out: "username" is sent
// as "name" and "startDate" as "startTime".
TEST_F(AppServiceTest, EveryCodeSendsItsExactRequest) {
    struct Wire {
        int64_t code;
        CVXValue properties;
        const char* method;
        std::string target;
        // Null stands for a request that must carry no body.
        json body;
    };
    // The peer in the first row contains "&", "=" and "#". They must arrive percent-encoded, or
    // the value would end early and add a second "type" parameter to the query.
    const std::vector<Wire> table = {
        {38, CVXValue::map({{"peer", "a&type=json#x y@ship.local"}}), "GET",
         "plugins/presence/status?jid=a%26type%3Djson%23x%20y%40ship.local&type=xml", nullptr},
        {48, CVXValue::map({}), "GET", "user/service/rest/censorwords/getwords.json", nullptr},
        {49, CVXValue::map({}), "GET", "app/Corvex.plist", nullptr},
        {50,
         CVXValue::map({{"username", "alice"},
                        {"title", "Cabin"},
                        {"content", "Too cold"},
                        {"email", "a@b.c"},
                        {"tel", "0812"}}),
         "POST",
         "user/service/rest/feedback/saveFeedback",
         {{"FeedbackEntity",
           {{"name", "alice"},
            {"title", "Cabin"},
            {"content", "Too cold"},
            {"email", "a@b.c"},
            {"tel", "0812"}}}}},
        {51,
         CVXValue::map({{"fromUser", "alice"},
                        {"toUser", "bob"},
                        {"content", "1"},
                        {"duration", 42},
                        {"type", 1},
                        {"status", 1},
                        {"startDate", "2015-06-01 10:00:00"}}),
         "POST",
         "user/service/rest/log/saveLog",
         {{"AppLogEntity",
           {{"fromUser", "alice"},
            {"toUser", "bob"},
            {"content", "1"},
            {"duration", 42},
            {"type", 1},
            {"status", 1},
            {"startTime", "2015-06-01 10:00:00"}}}}},
    };
    for (const auto& w : table) {
        SCOPED_TRACE(w.target);
        // Clearing the record first lets the count at the end of the loop prove that this row
        // caused one HTTP request and no more.
        peer.clearRequests();
        auto response = send(w.code, w.properties);
        ASSERT_TRUE(response);
        EXPECT_FALSE(response->status().isError()) << response->status().errorInfo();
        auto r = last();
        EXPECT_EQ(r.method, w.method);
        EXPECT_EQ(r.target, "/" + w.target);
        // Without an expected body the raw text is compared with an empty string. Otherwise both
        // sides are parsed JSON, so key order and spacing do not matter.
        EXPECT_EQ(w.body.is_null() ? json(r.body) : bodyJson(r),
                  w.body.is_null() ? json("") : w.body);
        EXPECT_EQ(peer.requests().size(), 1u);
    }

    auto missing = send(51, CVXValue::map({{"fromUser", "alice"}, {"toUser", "bob"}}));
    EXPECT_EQ(missing->status().errorCode(), kCVXHTTPErrorMissingParameter);
    // The record was not cleared after the last row, so a count still at 1 shows that the
    // incomplete request was rejected before reaching the peer.
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(CVXAppRequestDoer, VersionsCompareByNumberedParts) {
    // Parts compare as numbers, so "1.10" is above "1.9" although it sorts below it as text.
    // Missing parts count as 0, which makes "1.2" equal to "1.2.0" and "" equal to "0", and the
    // letter in "1.2b" is ignored.
    const std::vector<std::tuple<const char*, const char*, int>> table = {
        {"1.2.1", "1.2", 1}, {"1.2", "1.2", 0},      {"1.2", "1.2.0", 0}, {"1.1", "1.2", -1},
        {"1.10", "1.9", 1},  {"1.2.10", "1.2.9", 1}, {"2", "1.99.99", 1}, {"", "0", 0},
        {"1.2b", "1.2", 0},  {"10.0", "9.9", 1},
    };
    for (const auto& [a, b, sign] : table) {
        int got = CVXAppRequestDoer::compareVersions(a, b);
        // Reduces the result to -1, 0 or 1, because only its sign is part of the contract.
        EXPECT_EQ((got > 0) - (got < 0), sign) << a << " vs " << b;
        // With the arguments swapped the result must turn negative exactly when the first version
        // is the newer one.
        EXPECT_EQ(-CVXAppRequestDoer::compareVersions(b, a) > 0, sign > 0) << b << " vs " << a;
    }
}

TEST_F(AppServiceTest, ManifestDecidesTheUpdate) {
    struct Case {
        const char* offered;
        const char* running;
        int hasUpdate;
    };
    for (const auto& c : std::vector<Case>{{"1.2.1", "1.2", 1},
                                           {"1.2", "1.2", 0},
                                           {"1.1.9", "1.2", 0},
                                           {"1.10", "1.9", 1},
                                           {"1.9", "1.10", 0},
                                           {"1.2.10", "1.2.9", 1}}) {
        SCOPED_TRACE(std::string(c.offered) + " over " + c.running);
        // The running version comes from a variable, so it has to be set before the send that
        // compares it with the offered one.
        useVariables(CVXValue::map({{"STR_APP_VERSION", c.running}}));
        ship::ShipManifest manifest;
        manifest.bundleVersion = c.offered;
        // Force is on in every case, including those without an update, which shows that the flag
        // is passed through and does not depend on the comparison.
        manifest.updateForce = true;
        manifest.summary = "新版本";
        peer.setManifest(manifest);
        auto response = send(49);
        ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
        const auto& body = response->body();
        EXPECT_EQ(body->property("hasUpdate"), CVXValue(c.hasUpdate));
        EXPECT_EQ(body->property("updateVersion"), CVXValue(c.offered));
        EXPECT_EQ(body->property("updateUrl").toString(), base + "app/");
        EXPECT_EQ(body->property("updateForce"), CVXValue(true));
        EXPECT_EQ(body->property("updateSummary").toString(), "新版本");
        // The test sets neither the network name nor the image flag, so these two expectations
        // rest on the defaults of the manifest and its peer.
        EXPECT_EQ(body->property("preferredSSID").toString(), "CorvexShip");
        EXPECT_EQ(body->property("canImageSent"), CVXValue(true));
    }
}

TEST_F(AppServiceTest, ManifestWithoutMetadataOrReplyIsAFailure) {
    // The text stops right after the "items" key; each use supplies the value and closes the
    // dictionary and the list.
    const char* head =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>items</key>)";
    // The first four replies arrive with status 200, so the failure has to come from reading the
    // content: no items, an item without metadata, text that is no property list, and an empty
    // body. The last one fails by its status.
    const std::vector<std::pair<std::string, int>> table = {
        {std::string(head) + "<array/></dict></plist>", 200},
        {std::string(head) + "<array><dict><key>x</key><true/></dict></array></dict></plist>", 200},
        {"<html>not a property list</html>", 200},
        {"", 200},
        {"gone", 404},
    };
    for (const auto& [text, status] : table) {
        peer.setReply("GET", "/app/Corvex.plist", {status, text, "application/xml"});
        auto response = send(49);
        EXPECT_TRUE(response->status().isError()) << text;
        // A failed read must leave the body empty, so that no caller picks up half of the
        // settings.
        EXPECT_TRUE(response->body()->metadata().empty()) << text;
    }

    // Metadata without a version: no update.
    peer.setReply(
        "GET", "/app/Corvex.plist",
        {200,
         std::string(head) + "<array><dict><key>metadata</key><dict><key>image</key><false/></dict>"
                             "</dict></array></dict></plist>",
         "application/xml"});
    auto response = send(49);
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    EXPECT_EQ(response->body()->property("hasUpdate"), CVXValue(0));
    EXPECT_EQ(response->body()->property("canImageSent"), CVXValue(false));
    // A missing version reads as null and not as empty text, while the settings that are present,
    // such as the image flag, are still delivered.
    EXPECT_TRUE(response->body()->property("updateVersion").isNull());
}

TEST_F(AppServiceTest, SlowManifestTimesOutWithoutHoldingOtherReplies) {
    // Only the first limit, the transport's half second, is short enough to matter here. It runs
    // in real time.
    testsupport::ScopedRequestTimeLimits limits(0.5, 15, 6);
    // The peer holds this reply back until releaseHeld, which is what the wait on heldCount()
    // below relies on.
    peer.setReply("GET", "/app/Corvex.plist", {200, "", "application/xml", false, true});
    std::atomic<int> calls{0};
    CVXResponsePtr manifest;
    channel->postRequest(request(49), [&](CVXResponsePtr r) {
        manifest = std::move(r);
        ++calls;
    });
    // The manifest request must have reached the peer before the next send, or the two would not
    // overlap.
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.heldCount() == 1; }));
    // Another REST reply arrives while the manifest is still out.
    auto words = send(48);
    EXPECT_FALSE(words->status().isError());
    // Still zero: the second reply overtook the held one. This needs the second exchange to finish
    // within the half second.
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(manifest->status().isError());
    EXPECT_EQ(manifest->status().errorCode(), platform::net::kHttpErrorTimedOut);
    // Released only after the checks, so the failure above can only come from the time limit and
    // not from a late reply.
    peer.releaseHeld();
}

TEST_F(AppServiceTest, PresenceTextsAndCensorWords) {
    peer.setOnline("bob@ship.local", false);
    // Each row gives the address, whether the reply is an error, and whether its text says
    // "unavailable". An error reply still delivers its text in "body", unlike the HTTP failure
    // tested below.
    const std::vector<std::tuple<std::string, bool, bool>> table = {
        {"alice@ship.local", false, false},
        {"bob@ship.local", false, true},
        {"error@ship.local", true, true},
    };
    for (const auto& [jid, isError, unavailable] : table) {
        auto response = send(38, CVXValue::map({{"peer", jid}}));
        EXPECT_EQ(response->status().isError(), isError) << jid;
        std::string text = response->body()->property("body").toString();
        EXPECT_NE(text.find(jid), std::string::npos) << jid;
        EXPECT_EQ(text.find("unavailable") != std::string::npos, unavailable) << jid;
    }
    // The path given here is only the beginning of the real target,
    // "/plugins/presence/status?...", so the peer matches replies by prefix.
    peer.setReply("GET", "/plugins/presence", {500, "error"});
    auto failed = send(38, CVXValue::map({{"peer", "alice@ship.local"}}));
    EXPECT_TRUE(failed->status().isError());
    EXPECT_TRUE(failed->body()->property("body").isNull());

    auto words = send(48);
    EXPECT_EQ(words->body()->property("objects"), CVXValue::list({"badword", "坏话", "rude word"}));
    // A successful reply without a word list is not an error; "objects" is then null and not an
    // empty list.
    peer.setReply("GET", "/user/service/rest/censorwords", {200, R"({"Result":{"errorCode":0}})"});
    words = send(48);
    EXPECT_FALSE(words->status().isError());
    EXPECT_TRUE(words->body()->property("objects").isNull());
}

}  // namespace

// A binary manifest whose "metadata" holds, beside the five settings, a key
// made of "é" and a NUL byte: handing that key out trips an assertion inside
// the property-list library.
const std::string kNulKeyManifest(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd1\x01\x02\x55\x69\x74\x65\x6d\x73\xa1\x03\xd1\x04\x05\x58"
    "\x6d\x65\x74\x61\x64\x61\x74\x61\xd6\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0d\x0f\x0d\x5e\x62"
    "\x75\x6e\x64\x6c\x65\x2d\x76\x65\x72\x73\x69\x6f\x6e\x55\x69\x6d\x61\x67\x65\x57\x73\x75\x6d"
    "\x6d\x61\x72\x79\x5b\x75\x70\x64\x61\x74\x65\x66\x6f\x72\x63\x65\x59\x77\x69\x66\x69\x2d\x73"
    "\x73\x69\x64\x62\x00\xe9\x00\x00\x53\x39\x2e\x30\x09\x53\x6e\x6f\x77\x54\x53\x68\x69\x70\x08"
    "\x0b\x11\x13\x16\x1f\x2c\x3b\x41\x49\x55\x5f\x64\x68\x69\x6d\x00\x00\x00\x00\x00\x00\x01\x01"
    "\x00\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x72",
    162);

// A binary property list of arrays nested `depth` deep: each array holds the
// next, the last is empty.
std::string nestedBinaryPlist(uint32_t depth) {
    // Appends the lowest `bytes` bytes of n, most significant first: 258 in four bytes becomes 00
    // 00 01 02.
    auto bigEndian = [](std::string& out, uint64_t n, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            out += static_cast<char>((n >> (8 * i)) & 0xff);
        }
    };
    std::string plist = "bplist00";
    std::vector<uint32_t> offsets;
    // Writes depth + 1 objects, where object i refers to object i + 1. For a depth of 2 they start
    // at offsets 8, 13 and 18, because the header takes 8 bytes and each array with a reference
    // takes 1 + 4.
    for (uint32_t i = 0; i <= depth; ++i) {
        offsets.push_back(static_cast<uint32_t>(plist.size()));
        // In the binary format the high half of the marker says "array" and the low half gives its
        // length, here one element or none.
        plist += i < depth ? '\xa1' : '\xa0';
        if (i < depth) {
            bigEndian(plist, i + 1, 4);
        }
    }
    // The offset table follows the last object and has one 4-byte entry per object, in object
    // order. At a depth of 2 it starts at byte 19.
    uint64_t table = plist.size();
    for (uint32_t offset : offsets) {
        bigEndian(plist, offset, 4);
    }
    // Starts the fixed 32-byte trailer: 6 zero bytes, the two sizes, then object count, index of
    // the top object and table position in 8 bytes each. The sizes must match the 4-byte values
    // written above, or a reader would misplace every object.
    plist.append(6, '\0');
    plist += '\x04';  // offset size
    plist += '\x04';  // reference size
    bigEndian(plist, depth + 1, 8);
    bigEndian(plist, 0, 8);
    bigEndian(plist, table, 8);
    return plist;
}

TEST(CVXAppRequestDoer, ManifestReadsOnlyTheKnownSettings) {
    // Wraps the given keys in the nesting the reader expects: a dictionary whose "items" array
    // holds a dictionary with "metadata".
    auto manifest = [](const std::string& metadata) {
        return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
               "<key>items</key><array><dict><key>metadata</key><dict>" +
               metadata + "</dict></dict></array></dict></plist>";
    };
    struct Case {
        std::string text;
        const char* error;  // nullptr: read
    };
    // One unknown key refuses the whole manifest, even beside valid settings, and so does a text
    // setting of another kind. "image" may be an integer instead of a boolean.
    const std::vector<Case> table = {
        {manifest("<key>bundle-version</key><string>2.0</string><key>updateforce</key><true/>"
                  "<key>summary</key><string>s</string><key>wifi-ssid</key><string>w</string>"
                  "<key>image</key><integer>1</integer>"),
         nullptr},
        {kNulKeyManifest, "keys the application does not read"},
        {manifest(
             "<key>bundle-version</key><string>2.0</string><key>title</key><string>t</string>"),
         "keys the application does not read"},
        {manifest("<key>summary</key><dict><key>x</key><true/></dict>"), "\"summary\" is not"},
        {manifest("<key>wifi-ssid</key><array/>"), "\"wifi-ssid\" is not"},
        {manifest("<key>summary</key><data>AAE=</data>"), "\"summary\" is not"},
        // Deep enough to exhaust the stack of the library's reader.
        {nestedBinaryPlist(100000), "too large"},
        {nestedBinaryPlist(1000), "not a property list dictionary"},
    };
    // The two nested lists fail at different checks. Depth 100000 gives 900045 bytes and is turned
    // away for its size; depth 1000 gives 9045 bytes, gets past that check and is refused because
    // its top object is an array.
    for (const auto& c : table) {
        std::string error;
        CVXValue metadata = CVXAppRequestDoer::manifestMetadata(c.text, &error);
        if (!c.error) {
            ASSERT_TRUE(metadata.isMap()) << error;
            EXPECT_EQ(metadata.size(), 5u);
            EXPECT_EQ(metadata["bundle-version"].toString(), "2.0");
            EXPECT_EQ(metadata["image"].toInt64(), 1);
            continue;
        }
        // A refusal returns null and puts the reason in the error text; the test looks for a
        // fragment of it, not the full wording.
        EXPECT_TRUE(metadata.isNull()) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(AppServiceTest, ManifestWithANulKeyIsRefusedWithoutAnAbort) {
    // The manifest string was built with an explicit length, so its NUL bytes are sent as part of
    // the reply and do not cut it short.
    peer.setReply("GET", "/app/Corvex.plist", {200, kNulKeyManifest, "application/octet-stream"});
    auto response = send(49);
    ASSERT_TRUE(response->status().isError());
    // The same refusal seen through the whole request path: the doer reports a bad reply and
    // passes the reader's reason on. A tripped assertion would end the test process instead.
    EXPECT_EQ(response->status().errorCode(), kCVXHTTPErrorBadReply);
    EXPECT_NE(response->status().errorInfo().find("does not read"), std::string::npos)
        << response->status().errorInfo();
    EXPECT_TRUE(response->body()->metadata().empty());
}
