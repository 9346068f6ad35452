/*
 * Sends avatar uploads (type code 28), resource uploads (42) and resource downloads (43) through
 * the HTTP channel to a local REST peer, and checks the registered services as a set. After a
 * send, a test looks at up to three places: the response, the request the peer recorded, and the
 * files in the test's own folder. Steps within a test build on one another, since canned replies
 * and variables have to be replaced or reset before a step that needs others. The last two tests
 * call static functions and factories directly and need no peer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "channels/http/CVXResourceRequestDoer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "tests/channels/http/RestServiceFixture.h"
#include "tests/support/RawTcpPeer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RestServiceTest;

// Adds a temporary folder to the REST fixture, so that uploads have real files to read and a
// download can be checked for whatever it leaves on disk. The uuid in the folder name keeps tests
// that run at the same time apart.
class TransferTest : public RestServiceTest {
protected:
    void SetUp() override {
        RestServiceTest::SetUp();
        dir = fs::temp_directory_path() / ("cvx-transfer-" + platform::foundation::uuidText());
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        RestServiceTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // written before the path is handed out. Binary mode keeps line breaks in the data as they
        // are.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    static std::string read(const fs::path& path) {
        // A file that can't be opened reads as an empty string, so a missing download shows up as
        // a failed comparison.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Only the named files: no temporary file is left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives its entries in no fixed order; sorting makes the result
        // comparable with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(TransferTest, AvatarUploadOutcomes) {
    // The length is explicit because the data holds a zero byte, where a plain C string would end:
    // the 8-byte PNG signature and two more bytes make 10.
    std::string png("\x89PNG\r\n\x1a\n\0\1", 10);
    std::string path = write("me.png", png);
    ASSERT_TRUE(peer.addPassenger("张 三&x", "pw", "Zhang"));
    auto response = send(28, CVXValue::map({{"loginname", "张 三&x"}, {"filePath", path}}));
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    EXPECT_EQ(response->body()->property("url").toString(), peer.baseURL() + "photos/3000.png");
    auto r = last();
    EXPECT_EQ(r.method, "POST");
    // The space and the ampersand go out as %20 and %26 and so stay inside the loginname value. A
    // raw & would start a second query parameter.
    EXPECT_EQ(r.target, "/user/upLoadPhoto?loginname=%E5%BC%A0%20%E4%B8%89%26x");
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].name, "file");
    EXPECT_EQ(r.parts[0].fileName, "me.png");
    EXPECT_EQ(r.parts[0].contentType, "image/png");
    EXPECT_EQ(r.parts[0].data, png);

    struct Outcome {
        ship::CannedReply reply;
        bool isError;
        std::string text;  // url on success, errorInfo on failure
    };
    // Status 200 alone is not success: an empty picUrl fails with the service's message, and a
    // reply without JSON falls back to the localized text. A numeric picUrl is read as text, so 7
    // gives "7". With status 500 the error names the status, not the message in the body.
    const std::vector<Outcome> table = {
        {{200, R"({"picUrl":"","message":"too large"})"}, true, "too large"},
        {{200, R"({"picUrl":7})"}, false, "7"},
        {{200, "<html>oops</html>", "text/html"},
         true,
         platform::foundation::localizedString("ERROR_AVATAR_UPLOAD")},
        {{200, ""}, true, platform::foundation::localizedString("ERROR_AVATAR_UPLOAD")},
        {{500, R"({"message":"down"})"}, true, "HTTP status 500"},
    };
    for (const auto& o : table) {
        peer.setReply("POST", "/user/upLoadPhoto", o.reply);
        response = send(28, CVXValue::map({{"loginname", "alice"}, {"filePath", path}}));
        EXPECT_EQ(response->status().isError(), o.isError) << o.reply.body;
        EXPECT_EQ(o.isError ? response->status().errorInfo()
                            : response->body()->property("url").toString(),
                  o.text)
            << o.reply.body;
        // The code is 0 for the failures too, so callers have to go by isError and not by a
        // nonzero code.
        EXPECT_EQ(response->status().errorCode(), 0) << o.reply.body;
    }

    // Emptied so that the check below proves the call without a filePath failed before anything
    // was sent.
    peer.clearRequests();
    EXPECT_EQ(send(28, CVXValue::map({{"loginname", "alice"}}))->status().errorCode(),
              kCVXHTTPErrorMissingParameter);
    EXPECT_TRUE(peer.requests().empty());
    auto unreadable = send(
        28, CVXValue::map({{"loginname", "alice"}, {"filePath", (dir / "none.png").string()}}));
    EXPECT_TRUE(unreadable->status().isError());
}

TEST_F(TransferTest, ResourceUploadSendsOnePartAndNeedsAnIdentifier) {
    // Eight bytes, among them a zero and one that is not valid UTF-8. They arrive unchanged only
    // if the data is carried by its length and not handled as text.
    std::string voice("#!AMR\n\0\xff", 8);
    std::string path = write("voice.amr", "from the file");
    auto bytes = CVXValue(CVXValue::Bytes(voice.begin(), voice.end()));

    // Both sources are given, with different contents: fileData wins and the part then has no file
    // name. The next send leaves fileData out, and only then is the file read and named.
    auto response = send(42, CVXValue::map({{"fileData", bytes}, {"filePath", path}}));
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    std::string identifier = response->body()->property("identifier").toString();
    EXPECT_EQ(peer.resource(identifier), voice);
    auto r = last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/plugins/addition/resource");
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].name, "content");
    EXPECT_EQ(r.parts[0].fileName, "");
    EXPECT_EQ(r.parts[0].data, voice);

    response = send(42, CVXValue::map({{"filePath", path}}));
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    EXPECT_EQ(last().parts.at(0).fileName, "voice.amr");
    EXPECT_EQ(peer.resource(response->body()->property("identifier").toString()), "from the file");

    // None of these may yield an identifier: blank text, a page, a sentence with spaces, and a
    // well-formed res-9 that comes with status 503. The last one shows that the status counts as
    // well as the text.
    for (const ship::CannedReply& reply : std::vector<ship::CannedReply>{
             {200, "", "text/plain"},
             {200, "  \n", "text/plain"},
             {200, "<html><body>Internal error</body></html>", "text/html"},
             {200, "upload failed: disk full", "text/plain"},
             {503, "res-9", "text/plain"}}) {
        peer.setReply("POST", "/plugins/addition/resource", reply);
        response = send(42, CVXValue::map({{"fileData", "x"}}));
        EXPECT_TRUE(response->status().isError()) << reply.body;
        EXPECT_TRUE(response->body()->property("identifier").isNull()) << reply.body;
    }
    peer.setReply("POST", "/plugins/addition/resource", {200, "res-9\r\n", "text/plain"});
    EXPECT_EQ(send(42, CVXValue::map({{"fileData", "x"}}))->body()->property("identifier"),
              CVXValue("res-9"));

    EXPECT_EQ(send(42)->status().errorCode(), kCVXHTTPErrorMissingParameter);
}

TEST_F(TransferTest, DownloadWritesOnlyWholeReplies) {
    // This identifier is full of path and query characters. It must reach the peer as one name
    // value, and it has no say in where the file goes, which filePath alone decides.
    const std::string hostile = "../a?b&c #d 船";
    peer.putResource(hostile, "picture bytes");
    fs::path target = dir / "ABC.png";
    auto response =
        send(43, CVXValue::map({{"identifier", hostile}, {"filePath", target.string()}}));
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    EXPECT_EQ(read(target), "picture bytes");
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().target, "/plugins/addition/resource?name=..%2Fa%3Fb%26c%20%23d%20%E8%88%B9");

    // Failures leave the file that was there untouched and no other file.
    const std::vector<ship::CannedReply> failures = {
        {404, "not found", "text/plain"},
        {200, "", "application/octet-stream"},
        {200, "a body the server never finishes sending", "application/octet-stream", true},
    };
    // The target still holds the first download, so each pass can tell an untouched file from a
    // truncated or overwritten one. An empty 200 reply is a failure here, just like the 404 and
    // the unfinished body.
    for (const auto& reply : failures) {
        peer.setReply("GET", "/plugins/addition/resource", reply);
        response = send(43, CVXValue::map({{"identifier", "x"}, {"filePath", target.string()}}));
        EXPECT_TRUE(response->status().isError()) << reply.body;
        EXPECT_FALSE(response->status().errorInfo().empty()) << reply.body;
        EXPECT_EQ(read(target), "picture bytes") << reply.body;
        EXPECT_EQ(files(), std::vector<std::string>{"ABC.png"}) << reply.body;
    }
    peer.clearReplies();

    // A reply that says nothing of its length and stops when the connection
    // closes may be cut short: it is never taken for the resource.
    testsupport::RawTcpPeer unframed(
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\nhalf a pic");
    useVariables(CVXValue::map({{"URL_RESOURCE", unframed.url("/resource")}}));
    response = send(43, CVXValue::map({{"identifier", "x"}, {"filePath", target.string()}}));
    EXPECT_TRUE(response->status().isError());
    EXPECT_EQ(response->status().errorInfo(),
              platform::foundation::localizedString("ERROR_RESOURCE_INCOMPLETE"));
    EXPECT_EQ(read(target), "picture bytes");
    EXPECT_EQ(files(), std::vector<std::string>{"ABC.png"});
    // Puts the resource address back on the REST peer for the steps below.
    useVariables(CVXValue::map({}));

    // The peer knows this identifier, so the failure comes from the missing folder, which the
    // download must not create.
    fs::path nowhere = dir / "missing" / "x.png";
    response = send(43, CVXValue::map({{"identifier", hostile}, {"filePath", nowhere.string()}}));
    EXPECT_TRUE(response->status().isError());
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));

    EXPECT_EQ(send(43, CVXValue::map({{"identifier", "x"}}))->status().errorCode(),
              kCVXHTTPErrorMissingParameter);
}

TEST(CVXResourceRequestDoer, IdentifierFromReply) {
    // White space at the ends is dropped and the rest must look like one identifier. Inner spaces,
    // markup and JSON are refused, and 300 plain letters show that the length is bounded too.
    const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
        {"c2b3-11.amr", "c2b3-11.amr"},
        {"  res-1\n", "res-1"},
        {"", std::nullopt},
        {"\r\n", std::nullopt},
        {"two words", std::nullopt},
        {"<html>", std::nullopt},
        {R"({"errorCode":2})", std::nullopt},
        {std::string(300, 'a'), std::nullopt},
    };
    for (const auto& [text, identifier] : table) {
        EXPECT_EQ(CVXResourceRequestDoer::identifierFromReply(text), identifier) << text;
    }
}

TEST(CVXHTTPRequestDoer, EveryRestServiceIsRegisteredAndCodesDoNotOverlap) {
    auto names = CVXHTTPRequestDoer::defaultDoer()->doerClassNames();
    for (const char* name :
         {"CVXUserRequestDoer", "CVXUserAvatarRequestDoer", "CVXResourceRequestDoer",
          "CVXPublicRequestDoer", "CVXOrderRequestDoer", "CVXScheduleRequestDoer",
          "CVXAppRequestDoer", "CVXCensorWordRequestDoer", "CVXRosterRequestDoer"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    std::vector<CVXHTTPRequestDoerPtr> doers;
    for (const auto& registration : CVXRegisteredRequestDoers()) {
        doers.push_back(registration.factory());
    }
    // A code routed to REST must find exactly one taker and another code none. A new doer that
    // claims a taken code, or a REST code that nobody claims, fails here with the code printed.
    for (uint64_t code = 0; code <= 60; ++code) {
        int accepting = 0;
        for (const auto& doer : doers) {
            accepting += doer->acceptRequestTypeCode(code) ? 1 : 0;
        }
        bool rest = CVXRequestRouteForTypeCode(code) == CVXRequestRoute::REST;
        EXPECT_EQ(accepting, rest ? 1 : 0) << code;
    }
}

}  // namespace
