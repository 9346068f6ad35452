/*
 * These tests run the HTTP client against servers inside the test process. The fixture's server
 * echoes what it received as JSON, so a test can compare the decoded request with what it put in,
 * and further routes provoke failures. The download and hung-server tests use a raw TCP peer
 * instead, which can send cut-off replies or stay silent. Results are read either from the
 * blocking perform or from send, whose completion arrives on a queue the caller names.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/dispatch/Queue.h"
#include "platform/net/HttpClient.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RawTcpPeer.h"
#include "tests/support/TestSupport.h"

using namespace platform::net;
using namespace std::chrono_literals;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    // Routes are registered before the server starts, so no request can arrive while the table is
    // still being filled. Each test gets its own fixture object and therefore its own server.
    void SetUp() override {
        auto& s = server.server();
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            nlohmann::json j;
            // Query values arrive here already decoded. A repeated name would keep only its last
            // value.
            for (const auto& [k, v] : req.params) {
                j[k] = v;
            }
            res.set_content(j.dump(), "application/json");
        });
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            nlohmann::json j;
            j["contentType"] = req.get_header_value("Content-Type");
            j["body"] = req.body;
            for (const auto& [k, v] : req.params) {
                j["params"][k] = v;
            }
            // Multipart parts are reported by name with their file name, content and type, so a
            // test can check each of them separately.
            for (const auto& [name, file] : req.files) {
                j["files"][name] = {{"filename", file.filename},
                                    {"content", file.content},
                                    {"type", file.content_type}};
            }
            res.set_content(j.dump(), "application/json");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>not here</html>", "text/html");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // The 300 ms delay must stay well above the 50 ms time-out that the failure test uses
            // with this route.
            std::this_thread::sleep_for(300ms);
            res.set_content("late", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'x'), "text/plain");
        });
        server.start();
    }

    // Parsing throws on a body that is not JSON, so callers assert that the request succeeded
    // first.
    static nlohmann::json json(const HttpResult& r) { return nlohmann::json::parse(r.body); }

    testsupport::HttpTestServer server;
};

}  // namespace

TEST_F(HttpClientTest, GetPercentEncodesEveryQueryValue) {
    HttpRequest req;
    req.url = server.url("/echo");
    // The values hold the characters that would otherwise split a query or end it: &, =, ?, / and
    // #. A bare plus is read as a space in form-style decoding, so 1+1 comes back intact only if
    // the plus was encoded.
    req.query = {{"name", "张三 & co"}, {"q", "a=b?c/d#e"}, {"plus", "1+1"}};
    auto r = HttpClient::perform(req);
    ASSERT_TRUE(r.ok) << r.errorDescription;
    auto j = json(r);
    EXPECT_EQ(j["name"], "张三 & co");
    EXPECT_EQ(j["q"], "a=b?c/d#e");
    EXPECT_EQ(j["plus"], "1+1");
    EXPECT_EQ(percentEncode("a b/c"), "a%20b%2Fc");
}

TEST_F(HttpClientTest, PostsJsonFormAndMultipartBodies) {
    HttpRequest json1;
    json1.method = HttpRequest::Method::Post;
    json1.url = server.url("/echo");
    json1.body = HttpRequest::Body::Json;
    json1.text = R"({"UserEntity":{"username":"p0000001"}})";
    auto r = HttpClient::perform(json1);
    ASSERT_TRUE(r.ok) << r.errorDescription;
    EXPECT_EQ(json(r)["body"], json1.text);
    EXPECT_EQ(json(r)["contentType"], "application/json; charset=utf-8");

    // The copy keeps the method, URL and JSON text; the body kind selects the form fields instead.
    // Both a value with separators and a non-ASCII name must survive the encoding.
    HttpRequest form = json1;
    form.body = HttpRequest::Body::Form;
    form.form = {{"user", "a&b=c"}, {"名", "值"}};
    r = HttpClient::perform(form);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(json(r)["params"]["user"], "a&b=c");
    EXPECT_EQ(json(r)["params"]["名"], "值");

    auto path = std::filesystem::temp_directory_path() / "corvex-upload-test.amr";
    std::ofstream(path, std::ios::binary) << std::string("#!AMR\n\x3c\x01", 8);
    HttpRequest multi = json1;
    multi.body = HttpRequest::Body::Multipart;
    multi.form = {{"username", "p0000001"}};
    // One part takes its bytes from a file on disk, the other carries them inline and has an empty
    // path.
    multi.parts = {{"file", "voice.amr", "audio/amr", "", path.string()},
                   {"data", "", "text/plain", "inline bytes", ""}};
    r = HttpClient::perform(multi);
    ASSERT_TRUE(r.ok) << r.errorDescription;
    auto files = json(r)["files"];
    EXPECT_EQ(files["file"]["filename"], "voice.amr");
    EXPECT_EQ(files["file"]["content"], std::string("#!AMR\n\x3c\x01", 8));
    EXPECT_EQ(files["file"]["type"], "audio/amr");
    // In a multipart body a plain form field travels as a part too, so the server lists it beside
    // the files.
    EXPECT_EQ(files["username"]["content"], "p0000001");
    EXPECT_EQ(files["data"]["content"], "inline bytes");
    std::filesystem::remove(path);

    // A part whose file cannot be read must fail the whole request rather than go out with that
    // part empty or missing.
    multi.parts = {{"file", "x.amr", "", "", "/nonexistent/file.amr"}};
    r = HttpClient::perform(multi);
    EXPECT_FALSE(r.ok);
}

TEST_F(HttpClientTest, FailuresAreErrorsWithClearTexts) {
    struct Case {
        const char* name;
        std::string url;
        std::chrono::milliseconds timeout;
        size_t limit;
        int code;
    };
    // Each row changes one thing that makes the request fail. The HTTP status itself serves as the
    // error code for a non-2xx reply, here 404, while the other failures have their own constants.
    // For the size limit, a 4096-byte body meets a limit of 1000; the other rows allow 1 MiB.
    const std::vector<Case> cases = {
        {"non-2xx", server.url("/missing"), 5s, 1u << 20, 404},
        {"time-out", server.url("/slow"), 50ms, 1u << 20, kHttpErrorTimedOut},
        {"refused", "http://127.0.0.1:1/", 5s, 1u << 20, kHttpErrorCannotConnect},
        {"bad scheme", "file:///etc/passwd", 5s, 1u << 20, kHttpErrorBadURL},
        {"too large", server.url("/big"), 5s, 1000, kHttpErrorTooLarge},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        req.url = c.url;
        req.timeout = c.timeout;
        req.maxResponseBytes = c.limit;
        auto r = HttpClient::perform(req);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.errorCode, c.code) << c.name;
        EXPECT_FALSE(r.errorDescription.empty()) << c.name;
        EXPECT_FALSE(r.failureReason.empty()) << c.name;
        EXPECT_TRUE(r.body.empty()) << c.name << ": no partial or error body is handed on";
    }
}

TEST_F(HttpClientTest, CompletesOnceOnTheGivenQueue) {
    auto queue = platform::dispatch::Queue::createSerial("test.http.completion");
    static int tag;
    // The tag is visible only to blocks running on this queue, so reading it back in the
    // completion proves where that completion ran.
    queue->setSpecific(&tag, &tag);
    std::atomic<int> calls{0};
    std::atomic<bool> onQueue{false};
    HttpRequest req;
    req.url = server.url("/echo");
    req.query = {{"a", "1"}};
    HttpClient::send(req, queue, [&](const HttpResult& r) {
        onQueue = platform::dispatch::Queue::currentSpecific(&tag) == &tag && r.ok;
        // Counted last, so once the waiting thread sees the count, the queue check is already
        // stored.
        calls++;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls.load() == 1; }));
    EXPECT_TRUE(onQueue.load());
    // Leaves time for a wrong second completion to show up before the count is checked again.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 1);
}

// A closed connection alone cannot tell a finished body from a cut one. A download therefore
// counts as whole only when the announced length was reached or the final zero-size chunk came.
// Each case sends fixed reply bytes and then checks both the result and what is left in the
// folder.
TEST(HttpClientDownload, OnlyARepliedLengthOrMarkedEndMakesADownloadWhole) {
    struct Case {
        const char* what;
        std::string reply;
        bool whole;
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
    const std::vector<Case> cases = {
        {"length matched", head + "Content-Length: 5\r\n\r\nhello", true},
        {"chunks with their end",
         head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", true},
        {"no length, closed early", head + "\r\nhalf of the pict", false},
        {"longer length announced", head + "Content-Length: 500\r\n\r\nhello", false},
        {"chunks cut off", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false},
    };
    auto dir =
        std::filesystem::temp_directory_path() / ("cvx-download-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RawTcpPeer peer(c.reply);
        HttpRequest req;
        req.url = peer.url("/picture");
        req.timeout = 5s;
        req.downloadPath = (dir / "picture.png").string();
        auto r = HttpClient::perform(req);
        EXPECT_EQ(r.ok, c.whole) << r.failureReason;
        if (c.whole) {
            // The count covers the payload only: the chunked reply also gives 5, without its size
            // lines and end marker.
            EXPECT_EQ(r.downloadedBytes, 5u);
            std::ifstream in(req.downloadPath, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
        } else {
            EXPECT_EQ(r.errorCode, kHttpErrorIncomplete);
            EXPECT_FALSE(r.errorDescription.empty());
        }
        // A failure leaves nothing, not even the temporary file.
        size_t left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            (void)entry;
            ++left;
        }
        // On success the single entry is the picture itself, so no temporary file may remain
        // beside it.
        EXPECT_EQ(left, c.whole ? 1u : 0u);
        // The folder is emptied after each case, or a file from a successful case would be counted
        // in the next one.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    std::filesystem::remove_all(dir);
}

// Starts 1,500 requests that will never be answered, then checks two things: other work on the
// global queue still runs while they wait, and each request ends with a time-out. The completions
// share one serial queue, and the mutex guards the list of codes that the test thread reads at the
// end.
TEST(HttpClientHungServer, WaitingRequestsHoldNoThreadAndEachEndsByItsDeadline) {
    // A server that takes every connection and never answers.
    testsupport::RawTcpPeer silent;
    constexpr size_t kRequests = 1500;
    auto queue = platform::dispatch::Queue::createSerial("test.http.hung");
    std::atomic<size_t> ended{0};
    std::mutex mutex;
    std::vector<int> codes;
    auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kRequests; ++i) {
        HttpRequest req;
        req.url = silent.url("/slow");
        // Long enough that a busy machine accepts all 1,500 connections
        // before the first deadline.
        req.timeout = 10s;
        HttpClient::send(req, queue, [&](const HttpResult& r) {
            std::lock_guard lock(mutex);
            // Zero stands for an unexpected success, so it cannot be counted as a time-out below.
            codes.push_back(r.ok ? 0 : r.errorCode);
            ++ended;
        });
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return silent.accepted() == kRequests; }, 10s))
        << silent.accepted() << " connections";

    // Every request now waits on the server; an unrelated block runs at once.
    std::atomic<bool> ran{false};
    // Starts at the full count, so the check for zero passes only if the block really stored what
    // it saw.
    std::atomic<size_t> endedBeforeBlock{kRequests};
    platform::dispatch::globalQueue()->async([&] {
        endedBeforeBlock = ended.load();
        ran = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ran.load(); }, 10s));
    EXPECT_EQ(endedBeforeBlock.load(), 0u);

    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.load() == kRequests; }, 40s));
    // The clock was read before the first request was sent, so even the earliest deadline lies at
    // least 10 seconds after it. An earlier finish would mean that requests were dropped instead
    // of timing out.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
    // The last completion raises the counter while still holding the mutex. Taking the lock waits
    // until it has let go, and the list is then complete.
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kHttpErrorTimedOut),
              static_cast<std::ptrdiff_t>(kRequests));
}
