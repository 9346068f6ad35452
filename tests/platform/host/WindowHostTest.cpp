// The desktop window on a virtual display: it shows the rendered screen, a
// real click on it becomes a tap on the button underneath, and a web view
// shows a real page over its frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/host/WindowHost.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"
#include "tests/support/HostInput.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MappedLibraries.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WebPageCalls.h"

namespace {

using namespace platform::uikit;
using platform::host::WindowHost;

using testsupport::iterateHostUntil;

TEST(WindowHost, ShowsTheScreenAndTakesAClick) {
    testsupport::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    display.use();

    auto root = std::make_shared<ViewController>();
    auto panel = View::create({0, 0, 320, 100});
    panel->setBackgroundColor(Color::rgba(0, 0, 1));
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame({60, 200, 200, 60});
    button->setBackgroundColor(Color::rgba(0, 1, 0));
    button->setTitle("Tap", ControlStateNormal);
    int taps = 0;
    button->addHandler(
        [&](Control&, uint32_t) {
            ++taps;
            panel->setBackgroundColor(Color::rgba(1, 0, 0));
        },
        ControlEventTouchUpInside);
    root->view()->addSubview(panel);
    root->view()->addSubview(button);
    auto window = Window::create({0, 0, 320, 568});
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    auto host = WindowHost::open(window, "corvex-window-test");
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(iterateHostUntil(*host, [&] { return host->displayedPixel(160, 50) == 0x0000ffu; }))
        << "the rendered screen shows in the window";
    EXPECT_EQ(host->displayedPixel(70, 205), 0x00ff00u);

    auto origin = host->screenOrigin();
    std::string click = "xdotool mousemove --sync " + std::to_string(int(origin.x) + 160) + " " +
                        std::to_string(int(origin.y) + 230) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(iterateHostUntil(*host, [&] {
        return taps == 1 && host->displayedPixel(160, 50) == 0xff0000u;
    })) << "the click tapped the button and the window drew the change";
    EXPECT_EQ(taps, 1);

    // Idle: once the click's own drawing is done, nothing is due, so nothing
    // is drawn again. A busy machine may bring the click's last events late:
    // the window must come to rest (forty turns of the loop without a draw),
    // which a window that keeps drawing never does.
    uint64_t draws = host->drawCount();
    int quiet = 0;
    const bool rested = testsupport::waitUntil(
        [&] {
            host->iterate(false);
            usleep(5000);
            if (host->drawCount() != draws) {
                draws = host->drawCount();
                quiet = 0;
                return false;
            }
            return ++quiet >= 40;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(rested) << "the window kept drawing with nothing due";
}

TEST(WindowHost, AWebViewShowsALocalPageOverItsFrameUnderAnAlertAndPassesBridgeCalls) {
    testsupport::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    display.use();
    testsupport::HttpTestServer server;
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><head><title>Ship page</title></head>"
            "<body style='margin:0;background:#ff00ff'>"
            "<a id='call' href='native://callPhoneFromNumber?x=812'>call</a></body></html>",
            "text/html");
    });
    server.start();

    auto root = std::make_shared<ViewController>();
    auto web = WebView::create({0, 100, 320, 300});
    auto pages = std::make_shared<testsupport::WebPageCalls>();
    web->setDelegate(pages);
    web->setBridgeScheme("native");
    root->view()->addSubview(web);
    auto window = Window::create({0, 0, 320, 568});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto host = WindowHost::open(window, "corvex-web-test");
    ASSERT_NE(host, nullptr);

    // The browser comes with the first page, not with the window.
    EXPECT_FALSE(testsupport::mapsLibrary("libwebkit2gtk"));
    const std::string page = server.url("/page");
    web->loadRequest(URLRequest::withURL(page));
    EXPECT_TRUE(testsupport::mapsLibrary("libwebkit2gtk"));
    ASSERT_TRUE(iterateHostUntil(
        *host,
        [&] {
            return !pages->calls.empty() &&
                   (pages->calls.back() == "finish" || pages->calls.back().rfind("fail", 0) == 0);
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(pages->calls,
              (std::vector<std::string>{"should-start other " + page, "start", "finish"}));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Ship page");
    EXPECT_TRUE(iterateHostUntil(*host, [&] {
        return host->displayedPixel(160, 300) == 0xff00ffu;
    })) << "the page shows inside the web view's frame";
    EXPECT_NE(host->displayedPixel(160, 50), 0xff00ffu) << "and nowhere else";

    // An alert over the page: the browser view gives way, the alert shows
    // and takes a real click, and the page comes back.
    bool pressed = false;
    auto alert = AlertView::create("Reminder", "The drill starts", {}, std::string("OK"));
    alert->setHandler([&](AlertView&, long) { pressed = true; });
    // As a reminder comes: from the main queue.
    platform::dispatch::mainQueue()->async([alert] { alert->show(); });
    EXPECT_TRUE(iterateHostUntil(*host, [&] { return host->displayedPixel(30, 150) != 0xff00ffu; }))
        << "the alert comes above the page";
    Button* ok = nullptr;
    std::vector<View*> stack{window.get()};
    while (!stack.empty() && !ok) {
        View* v = stack.back();
        stack.pop_back();
        auto* b = dynamic_cast<Button*>(v);
        ok = b && b->currentTitle() == "OK" ? b : nullptr;
        for (const auto& sub : v->subviews()) {
            stack.push_back(sub.get());
        }
    }
    ASSERT_NE(ok, nullptr);
    Rect okFrame = ok->convertRectToView(ok->bounds(), nullptr);
    auto origin = host->screenOrigin();
    std::string click = "xdotool mousemove --sync " +
                        std::to_string(int(origin.x + okFrame.midX())) + " " +
                        std::to_string(int(origin.y + okFrame.midY())) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(iterateHostUntil(*host, [&] {
        return pressed && host->displayedPixel(30, 150) == 0xff00ffu;
    })) << "the click reached the alert, and the page shows again";

    // The page calls its screen: the delegate hears it, nothing loads.
    pages->calls.clear();
    web->stringByEvaluatingJavaScriptFromString("document.getElementById('call').click()");
    ASSERT_TRUE(iterateHostUntil(*host, [&] { return !pages->calls.empty(); }));
    EXPECT_EQ(pages->calls,
              (std::vector<std::string>{"should-start link native://callPhoneFromNumber?x=812"}));

    // A page leading to a local file or another scheme is refused before
    // anyone is asked, and nothing loads.
    pages->calls.clear();
    web->stringByEvaluatingJavaScriptFromString("location.href = 'file:///etc/passwd'");
    web->stringByEvaluatingJavaScriptFromString("location.href = 'market://details?id=1'");
    ASSERT_TRUE(iterateHostUntil(*host, [&] { return !pages->calls.empty(); }));
    for (int i = 0; i < 50; ++i) {
        host->iterate(false);
        usleep(2000);
    }
    EXPECT_EQ(pages->calls, (std::vector<std::string>{"fail -1002"}));
    EXPECT_EQ(web->request().url, page);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("location.href"), page);
}

}  // namespace
