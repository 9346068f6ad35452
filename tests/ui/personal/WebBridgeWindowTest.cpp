// The bridge in the desktop's browser on a virtual display: pages of a ship
// server and of a foreign one, with frames, scripts and a redirect, try to
// call the screen; only the ship's page shown in the main frame does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/WindowHost.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"
#include "tests/support/HostInput.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"
#include "ui/personal/web/CVXWebViewExtent.h"

namespace {

using namespace platform::uikit;
using platform::host::WindowHost;
using Calls = std::vector<std::string>;

struct BridgeScreen : CVXWebViewExtentDelegate {
    Calls calls;
    std::vector<CVXBridgeMethod> bridgeMethods() override {
        return {{"callPhoneFromNumber:", [this](const std::vector<std::string>& arguments) {
                     calls.push_back("call [" + arguments.at(0) + "]");
                 }}};
    }
};

void page(httplib::Server& server, const std::string& path, std::function<std::string()> html) {
    server.Get(path, [html](const httplib::Request&, httplib::Response& res) {
        res.set_content(html(), "text/html");
    });
}

// A script that tries the bridge and has the main page's title say so a
// moment later, once the browser has passed the try on (a frame tells its
// parent first: a failed try may leave it no page to run in). In a frame it
// tries every way a frame has, one after the other: a frame of its own, a
// new window, the whole view by address and by link, a form, its own
// address.
std::string tryCall(const std::string& number) {
    const std::string call = "'native://callPhoneFromNumber?x=" + number;
    return "<iframe src=" + call +
           "1'></iframe><script>"
           "function later(ms,f){setTimeout(function(){try{f();}catch(e){}},ms);}"
           "if(window.top===window){setTimeout(function(){document.title='tried';},200);"
           "location.href=" +
           call +
           "';}else{"
           "later(0,function(){window.open(" +
           call +
           "2');});"
           "later(60,function(){top.location.href=" +
           call +
           "3';});"
           "later(120,function(){var a=document.createElement('a');a.href=" +
           call +
           "4';"
           "a.target='_top';document.body.appendChild(a);a.click();});"
           "later(180,function(){var f=document.createElement('form');f.method='get';"
           "f.action=" +
           call +
           "5';document.body.appendChild(f);f.submit();});"
           "later(240,function(){parent.postMessage('tried','*');location.href=" +
           call + "';});}</script>";
}
const std::string kHearsFrame =
    "<script>addEventListener('message',function(){"
    "setTimeout(function(){document.title='tried';},200);});</script>";

TEST(WebBridgeWindow, OnlyTheShipPageShownInTheMainFrameCalls) {
    testsupport::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    display.use();
    std::atomic<bool> released{false};
    testsupport::HttpTestServer ship, foreign;
    const std::string own = "<a id='call' href='native://callPhoneFromNumber?x=812'>812</a>";
    page(ship.server(), "/h5/page", [&] { return "<html><body>" + own + "</body></html>"; });
    page(ship.server(), "/h5/calls",
         [&] { return "<html><body>" + tryCall("111") + "</body></html>"; });
    page(ship.server(), "/h5/framed", [&] {
        return "<html><body>" + own + kHearsFrame + "<iframe src='" + foreign.url("/calls") +
               "'></iframe></body></html>";
    });
    ship.server().Get("/h5/moved", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(foreign.url("/calls"));
    });
    ship.server().Get("/h5/slow", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 1000 && !released; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        res.set_content("<html>late</html>", "text/html");
    });
    page(foreign.server(), "/calls",
         [&] { return "<html><body>" + tryCall("666") + "</body></html>"; });
    page(foreign.server(), "/holder", [&] {
        return "<html><body>" + kHearsFrame + "<iframe src='" + ship.url("/h5/calls") +
               "'></iframe></body></html>";
    });
    // Starts loading a ship page, then calls while that one is under way.
    page(foreign.server(), "/starts", [&] {
        return "<html><body><script>location.href='" + ship.url("/h5/slow") +
               "';setTimeout(function(){location.href='native://callPhoneFromNumber?x=110';"
               "setTimeout(function(){document.title='tried';},200);},100);</script></body></html>";
    });
    ship.start();
    foreign.start();

    auto root = std::make_shared<ViewController>();
    auto web = WebView::create({0, 64, 320, 455});
    root->view()->addSubview(web);
    auto window = Window::create({0, 0, 320, 568});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto host = WindowHost::open(window, "corvex-bridge-test");
    ASSERT_NE(host, nullptr);
    auto screen = std::make_shared<BridgeScreen>();
    auto extent = CVXWebViewExtent::extentWithInvokeTarget(screen, ship.url("/h5/"));
    extent->activeForWebView(web);

    auto iterateUntil = [&](const std::function<bool()>& done, int seconds = 10) {
        return testsupport::iterateHostUntil(*host, done, std::chrono::seconds(seconds));
    };
    auto title = [&] { return web->stringByEvaluatingJavaScriptFromString("document.title"); };
    // The ship's page, its own link clicked: the call that must come.
    auto ownLinkCalls = [&] {
        web->loadRequest(URLRequest::withURL(ship.url("/h5/page")));
        EXPECT_TRUE(iterateUntil(
            [&] { return web->committedURL() == ship.url("/h5/page") && !web->isLoading(); }));
        web->stringByEvaluatingJavaScriptFromString("document.getElementById('call').click()");
        return iterateUntil([&] { return !screen->calls.empty(); });
    };

    struct Case {
        const char* what;
        std::string url;
        std::string shown;  // the page the main frame ends on
    };
    for (const auto& c : std::vector<Case>{
             {"a foreign page that started loading a ship page", foreign.url("/starts"),
              foreign.url("/starts")},
             {"a ship page in a foreign page's frame", foreign.url("/holder"),
              foreign.url("/holder")},
             {"a foreign frame in a ship page", ship.url("/h5/framed"), ship.url("/h5/framed")},
             {"a ship page redirected to a foreign one", ship.url("/h5/moved"),
              foreign.url("/calls")},
         }) {
        SCOPED_TRACE(c.what);
        screen->calls.clear();
        web->loadRequest(URLRequest::withURL(c.url));
        ASSERT_TRUE(
            iterateUntil([&] { return web->committedURL() == c.shown && title() == "tried"; }));
        if (c.url == ship.url("/h5/framed")) {
            // The ship page itself, with the foreign frame still in it.
            web->stringByEvaluatingJavaScriptFromString("document.getElementById('call').click()");
            ASSERT_TRUE(iterateUntil([&] { return !screen->calls.empty(); }));
        } else {
            ASSERT_TRUE(ownLinkCalls());
        }
        // The page's try came before the ship page's own call.
        EXPECT_EQ(screen->calls, Calls{"call [812]"});
    }

    released = true;
    extent->deactiveForWebView();
}

}  // namespace
