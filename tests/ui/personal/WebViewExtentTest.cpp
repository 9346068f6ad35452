// The bridge between a screen and the ship's pages, on a headless web view
// over local servers: which native addresses call which method with which
// texts, and only from the ship's pages; what the screen is told; the
// spinner and the page scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/uikit/Harness.h"
#include "tests/support/HttpTestServer.h"
#include "ui/personal/web/CVXWebViewExtent.h"

namespace {

using namespace platform::uikit;

struct ExtentScreen : CVXWebViewExtentDelegate {
    std::vector<std::string> calls;
    bool allowNative = true;
    std::vector<CVXBridgeMethod> bridgeMethods() override {
        auto record = [this](std::string name) {
            return [this, name](const std::vector<std::string>& arguments) {
                std::string call = name;
                for (const auto& a : arguments) {
                    call += " [" + a + "]";
                }
                calls.push_back(call);
            };
        };
        return {{"callPhoneFromNumber:", record("call")},
                {"callNumber:withName:", record("callNamed")},
                {"reloadPage", record("reload")}};
    }
    bool webViewShouldLoadNativeUrl(WebView&, const std::string&) override { return allowNative; }
    bool webViewShouldLoadNativeHttpUrl(WebView&, const std::string& url) override {
        calls.push_back("http " + url);
        return false;  // not heeded
    }
    void webViewDidFinishLoad(WebView&) override { calls.push_back("finish"); }
};

void servePage(testsupport::HttpTestServer& server, std::atomic<bool>& released) {
    auto page = [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><a href='native://callPhoneFromNumber?x=812'>812</a>"
            "</body></html>",
            "text/html");
    };
    server.server().Get("/h5/", page);
    server.server().Get("/other/", page);
    // A page that comes only when the test lets it: a load still under way.
    server.server().Get("/h5/slow",
                        [&released, page](const httplib::Request& req, httplib::Response& res) {
                            for (int i = 0; i < 1000 && !released; ++i) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                            }
                            page(req, res);
                        });
    server.start();
}

struct WebViewExtentTest : ::testing::Test {
    std::atomic<bool> released{false};
    testsupport::HttpTestServer ship;
    testsupport::HttpTestServer foreign;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    std::shared_ptr<WebView> web = WebView::create({0, 20, 320, 499});
    std::shared_ptr<ExtentScreen> screen = std::make_shared<ExtentScreen>();
    std::shared_ptr<CVXWebViewExtent> extent;
    std::unique_ptr<Harness> harness;

    void SetUp() override {
        servePage(ship, released);
        servePage(foreign, released);
        window->addSubview(web);
        window->makeKeyAndVisible();
        harness = std::make_unique<Harness>(window);
        extent = CVXWebViewExtent::extentWithInvokeTarget(screen, ship.url("/"));
        extent->activeForWebView(web);
    }
    void TearDown() override {
        released = true;
        extent->deactiveForWebView();
    }

    // Loads the page and waits for its finish.
    void load(const std::string& url) {
        size_t finishes = finishCount();
        web->loadRequest(URLRequest::withURL(url));
        ASSERT_TRUE(harness->pumpUntil([&] { return finishCount() > finishes; }, 5)) << url;
    }
    size_t finishCount() const {
        return size_t(std::count(screen->calls.begin(), screen->calls.end(), "finish"));
    }
    // What the page's native address calls.
    std::vector<std::string> callsOf(const std::string& url) {
        screen->calls.clear();
        harness->navigate(*web, url);
        return screen->calls;
    }
};

using Calls = std::vector<std::string>;

TEST_F(WebViewExtentTest, NativeAddressesCallTheListedMethodWithTheirTexts) {
    load(ship.url("/h5/#home/token"));
    std::string pairs31, pairs32;
    for (int i = 1; i <= 31; ++i) {
        pairs31 += (i > 1 ? "&p" : "p") + std::to_string(i) + "=" + std::to_string(i);
    }
    pairs32 = pairs31 + "&p32=32";
    struct Case {
        std::string url;
        Calls calls;
    };
    const std::vector<Case> cases = {
        {"native://CALLPHONEFROMNUMBER?x=812", {"call [812]"}},
        {"NATIVE://callphonefromnumber?x=9", {"call [9]"}},
        {"native://callPhoneFromNumber", {}},
        {"native://callPhoneFromNumber?", {}},
        {"native://callPhoneFromNumber?x=1#2", {"call [1#2]"}},
        {"native://callPhoneFromNumber?x=a%20b", {"call [a%20b]"}},
        {"native://callPhoneFromNumber?x", {}},
        {"native://callPhoneFromNumber?a=1&b=2", {"call [2]"}},
        {"native://callPhoneFromNumber?x=1=2", {"call [1]"}},
        {"native://callPhoneFromNumber?x= 7 ", {}},  // a blank is no address
        {"native://nosuchmethod?x=1", {}},
        {"native://backButtonAction?x=1", {}},
        {"native://reloadPage?x=1", {"reload"}},
        {"native://reloadPage", {"reload"}},
        // Named arguments by name (trimmed, any case); the first takes the
        // last pair left.
        {"native://callNumber?WITHNAME=Bob&x=5", {"callNamed [5] [Bob]"}},
        {"native://callNumber?x=5&withName=Bob", {"callNamed [5] [Bob]"}},
        {"native://callNumber?withName=Bob", {}},
        {"native://callNumber?x=5", {}},
        {"native://callNumber?withName=a=b&x=5", {}},
        {"native://callPhoneFromNumber?" + pairs31, {"call [31]"}},
        {"native://callPhoneFromNumber?" + pairs32, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 80));
        EXPECT_EQ(callsOf(c.url), c.calls);
    }
    // Nothing loaded: the ship's page is still the one shown.
    EXPECT_EQ(web->request().url, ship.url("/h5/#home/token"));

    // A megabyte is decided: one long value, or nothing but separators.
    std::string digits(1 << 20, '7');
    EXPECT_EQ(callsOf("native://callPhoneFromNumber?x=" + digits), Calls{"call [" + digits + "]"});
    EXPECT_EQ(callsOf("native://callPhoneFromNumber?" + std::string(1 << 20, '&')), Calls{});

    // The screen may stop every call.
    screen->allowNative = false;
    EXPECT_EQ(callsOf("native://callPhoneFromNumber?x=812"), Calls{});
}

TEST_F(WebViewExtentTest, OnlyTheShipsPagesReachTheScreen) {
    // Another server on the same machine, the ship's host on another port,
    // a page outside the base's path.
    auto onlyUnder = CVXWebViewExtent::extentWithInvokeTarget(screen, ship.url("/h5/"));
    EXPECT_TRUE(onlyUnder->p_isShipPage(ship.url("/h5/#home/t")));
    EXPECT_TRUE(
        onlyUnder->p_isShipPage("HTTP://127.0.0.1:" + std::to_string(ship.port()) + "/h5/x"));
    EXPECT_FALSE(onlyUnder->p_isShipPage(ship.url("/other/")));
    EXPECT_FALSE(onlyUnder->p_isShipPage(ship.url("/h5")));
    EXPECT_FALSE(onlyUnder->p_isShipPage(foreign.url("/h5/")));
    EXPECT_FALSE(
        onlyUnder->p_isShipPage("https://127.0.0.1:" + std::to_string(ship.port()) + "/h5/"));
    EXPECT_FALSE(
        onlyUnder->p_isShipPage("http://user@127.0.0.1:" + std::to_string(ship.port()) + "/h5/"));
    EXPECT_FALSE(CVXWebViewExtent(screen, "").p_isShipPage(ship.url("/h5/")));

    load(foreign.url("/h5/#home/token"));
    EXPECT_EQ(callsOf("native://callPhoneFromNumber?x=812"), Calls{});
    load(ship.url("/h5/#home/token"));
    EXPECT_EQ(callsOf("native://callPhoneFromNumber?x=812"), Calls{"call [812]"});
    // Nothing reaches a screen that is gone, and the call loads nothing.
    std::weak_ptr<ExtentScreen> gone = screen;
    screen.reset();
    ASSERT_TRUE(gone.expired());
    harness->navigate(*web, "native://callPhoneFromNumber?x=812");
    EXPECT_EQ(web->request().url, ship.url("/h5/#home/token"));
    EXPECT_FALSE(web->isLoading());
}

// The page that calls must be the ship's page the main frame shows: a
// foreign page that has only started loading a ship page, a ship page in a
// frame of a foreign one, or a foreign frame inside a ship page, calls
// nothing; the ship page's own link still does.
TEST_F(WebViewExtentTest, OnlyTheShownShipPageOfTheMainFrameCalls) {
    const std::string call = "native://callPhoneFromNumber?x=110";
    load(foreign.url("/other/"));
    harness->navigate(*web, ship.url("/h5/slow"));
    ASSERT_EQ(web->request().url, ship.url("/h5/slow")) << "the ship page is under way";
    EXPECT_EQ(callsOf(call), Calls{});

    screen->calls.clear();
    web->pageNavigate(call, WebViewNavigationType::LinkClicked, PageFrame::Sub);
    web->pageNavigate(call, WebViewNavigationType::LinkClicked, PageFrame::NewWindow);
    EXPECT_EQ(screen->calls, Calls{}) << "a ship frame or window of a foreign page";

    released = true;
    ASSERT_TRUE(harness->pumpUntil([&] { return web->committedURL() == ship.url("/h5/slow"); }, 5));
    screen->calls.clear();
    web->pageNavigate(call, WebViewNavigationType::LinkClicked, PageFrame::Sub);
    EXPECT_EQ(screen->calls, Calls{}) << "a foreign frame of the ship page";
    EXPECT_EQ(callsOf(call), Calls{"call [110]"}) << "the ship page's own link";
}

TEST_F(WebViewExtentTest, HttpIsToldSpinnerUntilTheFirstFinishScriptsAfterEach) {
    auto& spinner = *extent->activityIndicatorView();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_EQ(spinner.superview(), web.get());
    EXPECT_FALSE(spinner.isHidden());

    std::string page = ship.url("/h5/#activity/t");
    load(page);
    EXPECT_EQ(screen->calls, (Calls{"http " + page, "finish"}));
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_TRUE(spinner.isHidden());
    const std::vector<std::string> scripts = {
        "document.documentElement.style.webkitUserSelect='none';",
        "document.documentElement.style.webkitTouchCallout='none';"};
    EXPECT_EQ(web->evaluatedScripts(), scripts);

    // A second load: no spinner, the scripts again.
    screen->calls.clear();
    load(page);
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_EQ(web->evaluatedScripts().size(), 4u);

    // An https page is not told (it fails here: nothing listens for TLS).
    screen->calls.clear();
    web->loadRequest(URLRequest::withURL("https://127.0.0.1:" + std::to_string(ship.port()) + "/"));
    ASSERT_TRUE(harness->pumpUntil([&] { return !web->isLoading(); }, 5));
    EXPECT_EQ(screen->calls, Calls{});

    // Released: the web view has no delegate left.
    extent->deactiveForWebView();
    EXPECT_EQ(web->delegate(), nullptr);
}

}  // namespace
