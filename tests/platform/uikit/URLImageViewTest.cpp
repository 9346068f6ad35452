// URL image views against a local server: placeholder first, the picture
// when it comes, the memory cache, cancelling, and refused addresses.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/URLImageView.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ImageFixtures.h"

namespace {

using namespace platform::uikit;
namespace graphics = platform::graphics;

// Loads pictures into image views from a local HTTP server and checks what each view shows before,
// during and after a load. The fixture's routes count requests in hits, which is atomic because
// handlers run on the server's threads, not the test's. A test gives a view an address, runs the
// main queue until the view stops loading, then compares image pointers with the placeholder. The
// image cache is shared by the whole process, so set-up empties it before each test.
struct URLImageViewTest : ::testing::Test {
    testsupport::HttpTestServer server;
    std::atomic<int> hits{0};
    std::string png;
    ImagePtr placeholder = graphics::Image::filled(0x808080FF, {10, 10});

    void SetUp() override {
        auto bytes = *testsupport::halves(40, 20)->pngData();
        png.assign(bytes.begin(), bytes.end());
        server.server().Get("/avatar.png", [this](const httplib::Request&, httplib::Response& r) {
            ++hits;
            r.set_content(png, "image/png");
        });
        // Takes 200 ms to answer, so a cancel or a second address arrives while this request is
        // still open.
        server.server().Get("/slow.png", [this](const httplib::Request&, httplib::Response& r) {
            ++hits;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            r.set_content(png, "image/png");
        });
        server.server().Get("/text", [this](const httplib::Request&, httplib::Response& r) {
            ++hits;
            r.set_content("not a picture", "text/plain");
        });
        server.start();
        URLImageCache::shared().removeAll();
    }
    bool waitUntilDone(const URLImageView& view) {
        // Loading ends through the main queue, so the test has to run that queue rather than
        // sleep. The wait gives up after five seconds, and the caller's assertion then fails.
        return platform::dispatch::runMainQueueUntil([&] { return !view.isLoadingImage(); },
                                                     std::chrono::seconds(5));
    }
};

TEST_F(URLImageViewTest, ShowsThePlaceholderThenThePictureAndCachesIt) {
    auto view = URLImageView::create({0, 0, 40, 40});
    ASSERT_TRUE(view->setImageWithURL(server.url("/avatar.png"), placeholder));
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_TRUE(waitUntilDone(*view));
    ASSERT_NE(view->image(), placeholder);
    EXPECT_EQ(view->image()->size(), (graphics::Size{40, 20}));

    // Another view of the same address shows it at once, without a request.
    auto other = URLImageView::create();
    other->setImageWithURL(server.url("/avatar.png"), placeholder);
    // Pointer equality: both views hold the one cached image, not two decoded copies.
    EXPECT_EQ(other->image(), view->image());
    EXPECT_FALSE(other->isLoadingImage());
    EXPECT_EQ(hits, 1);
    // The cost counts decoded pixels at four bytes each, 40 × 20 × 4 = 3200, not the length of the
    // PNG.
    EXPECT_EQ(URLImageCache::shared().costBytes(), 40u * 20u * 4u);
}

TEST_F(URLImageViewTest, RefusedCancelledAndBrokenLoadsLeaveThePlaceholder) {
    // A file address is never read, however it is written.
    std::string secret = (std::filesystem::temp_directory_path() / "corvex-url-image.png").string();
    // The file holds a valid picture, so a refusal can only come from the address. The temporary
    // stream closes at the end of the statement, so the bytes are on disk before the loop.
    std::ofstream(secret, std::ios::binary) << png;
    auto view = URLImageView::create();
    for (std::string url : {"file://" + secret, "FILE://" + secret, secret, std::string("")}) {
        EXPECT_FALSE(view->setImageWithURL(url, placeholder)) << url;
        EXPECT_EQ(view->image(), placeholder);
        EXPECT_FALSE(view->isLoadingImage());
    }
    std::filesystem::remove(secret);

    view->setImageWithURL(server.url("/slow.png"), placeholder);
    view->cancelImageLoad();
    // The condition never holds, so the queue runs for the full 400 ms, twice the slow route's
    // delay, and a late reply would have time to show.
    platform::dispatch::runMainQueueUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(view->image(), placeholder);

    // A later address wins over an earlier one still loading.
    URLImageCache::shared().removeAll();
    view->setImageWithURL(server.url("/slow.png"), placeholder);
    view->setImageWithURL(server.url("/text"), placeholder);
    ASSERT_TRUE(waitUntilDone(*view));
    platform::dispatch::runMainQueueUntil([] { return false; }, std::chrono::milliseconds(400));
    // The text reply cannot be decoded, so the placeholder stays; a picture here would mean the
    // earlier slow load had got through.
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(view->imageURL(), server.url("/text"));
}

}  // namespace
