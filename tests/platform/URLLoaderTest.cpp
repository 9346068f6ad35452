/*
 * Loads pictures through a URLLoader from a local HTTP server whose replies follow the fixture's
 * fields. SetUp gives each caching or failure behaviour its own route and starts the server last;
 * a test then sets the fields, loads an address and compares the bytes, and often the counters
 * too. Because the picture's text carries the version, a stale answer differs from a new one.
 * Handlers run on the server's threads, so the counters are raised under the mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/net/URLLoader.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestSupport.h"

using namespace platform::net;
using namespace std::chrono_literals;

namespace {

// A picture whose content changes under the same address, as an avatar does
// when its owner uploads a new one; validated by ETag or by Last-Modified.
class URLLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server->server();
        s.Get("/etag", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++requests;
            std::string tag = "\"v" + std::to_string(version) + "\"";
            res.set_header("ETag", tag);
            // A match is answered with 304 and no body, so whatever picture the loader then
            // returns has to come from its own stored copy.
            if (req.get_header_value("If-None-Match") == tag) {
                ++notModified;
                res.status = 304;
                return;
            }
            res.set_content(picture(), "image/png");
        });
        s.Get("/dated", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++requests;
            std::string date =
                version == 1 ? "Mon, 14 Dec 2026 10:00:00 GMT" : "Mon, 14 Dec 2026 11:00:00 GMT";
            res.set_header("Last-Modified", date);
            // The dates are compared as text, so the loader must send back exactly the string it
            // was given.
            if (req.get_header_value("If-Modified-Since") == date) {
                ++notModified;
                res.status = 304;
                return;
            }
            res.set_content(picture(), "image/png");
        });
        s.Get("/fresh", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++requests;
            // No validator goes with this reply: within the 60 seconds the loader has to rely on
            // the lifetime alone.
            res.set_header("Cache-Control", "max-age=60");
            res.set_content(picture(), "image/png");
        });
        s.Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++requests;
            // Zero means the normal picture; any other value becomes the status of a reply without
            // a body.
            if (failWith) {
                res.status = failWith;
                return;
            }
            res.set_content(picture(), "image/png");
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            {
                // The lock ends before the sleep, so count() and the other handlers are not held
                // up for the whole delay.
                std::lock_guard lock(mutex);
                ++requests;
            }
            std::this_thread::sleep_for(slowFor);
            res.set_content(picture(), "image/png");
        });
        // Neither this route nor /empty raises the request counter, so the refusal test can load
        // both and still expect a count of zero.
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'x'), "image/png");
        });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "image/png");
        });
        server->start();
    }
    // Must not lock the mutex itself: handlers call it while holding the lock, and a std::mutex
    // cannot be taken twice by one thread.
    std::string picture() const { return "picture v" + std::to_string(version); }
    int count() {
        std::lock_guard lock(mutex);
        return requests;
    }

    std::mutex mutex;
    int version = 1;
    int requests = 0;
    int notModified = 0;
    int failWith = 0;
    std::chrono::milliseconds slowFor = 0ms;
    // Declared after the fields its handlers use, so it is destroyed before them. It is held by
    // pointer so that a test can take the server down midway.
    std::unique_ptr<testsupport::HttpTestServer> server =
        std::make_unique<testsupport::HttpTestServer>();
    URLLoader loader;
};

}  // namespace

TEST_F(URLLoaderTest, ReusedAddressWithNewContentIsSeenAfterRevalidation) {
    for (const char* path : {"/etag", "/dated"}) {
        SCOPED_TRACE(path);
        {
            std::lock_guard lock(mutex);
            version = 1;
            // Both addresses share the counters, so each round starts them from zero.
            requests = notModified = 0;
        }
        std::string url = server->url(path);
        EXPECT_EQ(loader.load(url, 2s), "picture v1");
        EXPECT_EQ(loader.load(url, 2s), "picture v1");
        EXPECT_EQ(notModified, 1) << "the second load asks with the validator";
        {
            std::lock_guard lock(mutex);
            version = 2;
        }
        EXPECT_EQ(loader.load(url, 2s), "picture v2");
        EXPECT_EQ(loader.load(url, 2s), "picture v2");
        // The four loads were answered 200, 304, 200 and 304: each one asked the server, and two
        // of them got no body.
        EXPECT_EQ(requests, 4);
        EXPECT_EQ(notModified, 2);
    }
}

TEST_F(URLLoaderTest, FreshEntryAnswersWithoutAskingTheServer) {
    EXPECT_EQ(loader.load(server->url("/fresh"), 2s), "picture v1");
    EXPECT_EQ(loader.load(server->url("/fresh"), 2s), "picture v1");
    EXPECT_EQ(count(), 1);
    // Emptying the cache is what makes the next load ask again, although the 60 seconds have not
    // passed; the count goes from 1 to 2.
    loader.removeAllCachedResponses();
    EXPECT_EQ(loader.load(server->url("/fresh"), 2s), "picture v1");
    EXPECT_EQ(count(), 2);
}

TEST_F(URLLoaderTest, RefusedAddressesAndRepliesGiveNothing) {
    struct Case {
        const char* name;
        std::string url;
        size_t maxBytes;
    };
    const std::vector<Case> cases = {
        {"file scheme", "file:///etc/passwd", URLLoader::kDefaultMaxBytes},
        {"ftp scheme", "ftp://127.0.0.1/a.png", URLLoader::kDefaultMaxBytes},
        {"scheme only", "http://", URLLoader::kDefaultMaxBytes},
        {"relative", "/etag", URLLoader::kDefaultMaxBytes},
        {"empty", "", URLLoader::kDefaultMaxBytes},
        {"over the cap", server->url("/big"), 4999},
        {"empty reply", server->url("/empty"), URLLoader::kDefaultMaxBytes},
        {"not found", server->url("/missing"), URLLoader::kDefaultMaxBytes},
    };
    for (const auto& c : cases) {
        // The cap of 4999 is one byte less than the 5000 that /big sends, and an over-long reply
        // gives nothing rather than a cut one.
        EXPECT_EQ(loader.load(c.url, 2s, c.maxBytes), std::nullopt) << c.name;
    }
    EXPECT_EQ(count(), 0) << "refused schemes never reach a server";
    // The cap is inclusive: a body of exactly 5000 bytes passes a limit of 5000.
    EXPECT_EQ(loader.load(server->url("/big"), 2s, 5000)->size(), 5000u);
    EXPECT_TRUE(URLLoader::isLoadableURL("HTTPS://ship.example/a.png"));
}

TEST_F(URLLoaderTest, FailedRevalidationAnswersCachedBytesUnlessTheResourceIsGone) {
    // Built once at the start, because the last load happens after the server object is gone and
    // can no longer be asked for an address.
    std::string url = server->url("/flaky");
    EXPECT_EQ(loader.load(url, 2s), "picture v1");
    failWith = 503;
    EXPECT_EQ(loader.load(url, 2s), "picture v1") << "server error: cached bytes";
    failWith = 404;
    EXPECT_EQ(loader.load(url, 2s), std::nullopt) << "gone: nothing";
    failWith = 503;
    // Were the entry still held, this 503 would bring "picture v1" again, as the first one did.
    EXPECT_EQ(loader.load(url, 2s), std::nullopt) << "the gone entry was dropped";

    // A good reply fills the cache again, which the load after the server's end depends on.
    failWith = 0;
    EXPECT_EQ(loader.load(url, 2s), "picture v1");
    server.reset();
    EXPECT_EQ(loader.load(url, 2s), "picture v1") << "server down: cached bytes";
}

TEST_F(URLLoaderTest, TimeOutBoundsTheWait) {
    // Far apart, so a busy machine cannot blur them: the load gives up after
    // its 100 ms, long before the server's 3 s answer.
    slowFor = 3s;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loader.load(server->url("/slow"), 100ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(URLLoaderTest, AsynchronousLoadCompletesOnceOnTheGivenQueue) {
    auto queue = platform::dispatch::Queue::createSerial("url-loader-test");
    std::atomic<int> calls{0};
    std::optional<std::string> got;
    // Starts with a value, so that finding nothing at the end shows the completion really
    // delivered nothing.
    std::optional<std::string> refused = "unset";
    loader.load(server->url("/etag"), 2s, queue, [&](std::optional<std::string> data) {
        EXPECT_EQ(platform::dispatch::Queue::current(), queue.get());
        got = std::move(data);
        // Raised last, after the result is stored: the test thread reads the results only once it
        // has seen both calls counted.
        ++calls;
    });
    // A refused address still gets its completion; without one the wait below would run out.
    loader.load("gopher://x/y", 2s, queue, [&](std::optional<std::string> data) {
        refused = std::move(data);
        ++calls;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 2; }, 5s));
    // The wait ends as soon as two calls are seen, so this pause leaves time for a surplus third
    // one to show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(got, "picture v1");
    EXPECT_EQ(refused, std::nullopt);
}
