// The headless web view against a local server: the delegate's calls for a
// page, a bridge call, refused schemes, failures, history and scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/uikit/AlertView.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/ProgressOverlay.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebCookieStorage.h"
#include "platform/uikit/WebView.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/WebPageCalls.h"

namespace {

using namespace platform::uikit;

using Pages = testsupport::WebPageCalls;

struct WebViewTest : ::testing::Test {
    std::atomic<bool> released{false};
    testsupport::HttpTestServer server;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    std::shared_ptr<WebView> web = WebView::create({0, 64, 320, 504});
    std::shared_ptr<Pages> pages = std::make_shared<Pages>();
    std::unique_ptr<Harness> harness;

    void SetUp() override {
        server.server().Get("/home", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>首页</body></html>", "text/html; charset=utf-8");
        });
        server.server().Get("/next", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>next</html>", "text/html");
        });
        // A page that comes only when the test lets it: a load under way.
        server.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 1000 && !released; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            res.set_content("<html>slow</html>", "text/html");
        });
        // A sign-in page that sets a session cookie, and a page that needs it.
        server.server().Get("/signin", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=s3cr3t; Path=/; HttpOnly");
            res.set_content("<html>signed in</html>", "text/html");
        });
        server.server().Get("/account", [](const httplib::Request& req, httplib::Response& res) {
            const bool known = req.get_header_value("Cookie") == "session=s3cr3t";
            res.status = known ? 200 : 403;
            res.set_content(known ? "<html>your cabin</html>" : "<html>who are you</html>",
                            "text/html");
        });
        server.start();
        window->addSubview(web);
        web->setDelegate(pages);
        web->setBridgeScheme("native");
        harness = std::make_unique<Harness>(window);
    }
    void TearDown() override { released = true; }
    bool settle() {
        return harness->pumpUntil(
            [&] {
                return !pages->calls.empty() && !web->isLoading() && pages->calls.back() != "start";
            },
            5);
    }
};

TEST_F(WebViewTest, ALocalPageAndABridgeCallReachTheDelegate) {
    std::string home = server.url("/home");
    web->loadRequest(URLRequest::withURL(home));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pages->calls,
              (std::vector<std::string>{"should-start other " + home, "start", "finish"}));
    EXPECT_EQ(web->pageContent(), "<html><body>首页</body></html>");
    EXPECT_EQ(web->request().url, home);

    // The page calls its screen: the delegate sees the address, nothing loads,
    // whatever it answers.
    pages->calls.clear();
    harness->navigate(*web, "native://callPhoneFromNumber?x=812");
    harness->advance(0.2);
    EXPECT_EQ(pages->calls,
              (std::vector<std::string>{"should-start link native://callPhoneFromNumber?x=812"}));
    EXPECT_EQ(web->request().url, home);
    EXPECT_FALSE(web->canGoBack());

    // Scripts are recorded, not run.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "");
    EXPECT_EQ(web->evaluatedScripts(), (std::vector<std::string>{"document.title"}));
}

TEST_F(WebViewTest, OtherSchemesFailWithoutAskingAndTheDelegateCanRefuse) {
    for (std::string url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/x",
                            "NATIVE-x://y", "no scheme"}) {
        pages->calls.clear();
        web->loadRequest(URLRequest::withURL(url));
        ASSERT_TRUE(settle()) << url;
        EXPECT_EQ(pages->calls, (std::vector<std::string>{"fail -1002"})) << url;
    }
    // Without a bridge, the bridge's scheme is just another refused one.
    web->setBridgeScheme("");
    pages->calls.clear();
    harness->navigate(*web, "native://callPhoneFromNumber?x=812");
    ASSERT_TRUE(settle());
    EXPECT_EQ(pages->calls, (std::vector<std::string>{"fail -1002"}));

    pages->allow = false;
    pages->calls.clear();
    web->loadRequest(URLRequest::withURL(server.url("/home")));
    harness->advance(0.2);
    EXPECT_EQ(pages->calls.size(), 1u);
    EXPECT_EQ(web->request().url, "");

    pages->allow = true;
    pages->calls.clear();
    web->loadRequest(URLRequest::withURL(server.url("/missing")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pages->calls.back(), "fail 404");
}

// The pages' cookies live in the process's shared store, in memory: a page
// that needs the sign-in page's cookie gets it, on every web view, as long as
// the policy takes cookies.
TEST_F(WebViewTest, APageGetsTheCookieAnEarlierPageSet) {
    auto& store = WebCookieStorage::shared();
    const auto policy = store.acceptPolicy();
    store.removeAll();
    web->loadRequest(URLRequest::withURL(server.url("/account")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pages->calls.back(), "fail 403") << "no cookie yet";

    for (CookieAcceptPolicy accept : {CookieAcceptPolicy::Never, CookieAcceptPolicy::Always,
                                      CookieAcceptPolicy::OnlyFromMainDocumentDomain}) {
        SCOPED_TRACE(static_cast<int>(accept));
        store.removeAll();
        WebView::setCookieAcceptPolicy(accept);
        web->loadRequest(URLRequest::withURL(server.url("/signin")));
        ASSERT_TRUE(settle());
        // Another web view, as another screen would have.
        auto other = WebView::create({0, 64, 320, 504});
        window->addSubview(other);
        other->setDelegate(pages);
        pages->calls.clear();
        other->loadRequest(URLRequest::withURL(server.url("/account")));
        ASSERT_TRUE(harness->pumpUntil([&] { return pages->calls.size() >= 3; }, 5));
        if (accept == CookieAcceptPolicy::Never) {
            EXPECT_EQ(pages->calls.back(), "fail 403");
            EXPECT_TRUE(store.cookies().empty());
        } else {
            EXPECT_EQ(pages->calls.back(), "finish");
            EXPECT_EQ(other->pageText(), "your cabin");
        }
        other->removeFromSuperview();
    }
    store.removeAll();
    WebView::setCookieAcceptPolicy(policy);
}

TEST_F(WebViewTest, HistoryGoesBackAndForward) {
    web->loadRequest(URLRequest::withURL(server.url("/home")));
    ASSERT_TRUE(settle());
    harness->navigate(*web, server.url("/next"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->pageContent(), "<html>next</html>");
    ASSERT_TRUE(web->canGoBack());
    pages->calls.clear();
    web->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pages->calls.front(), "should-start back-forward " + server.url("/home"));
    EXPECT_EQ(web->request().url, server.url("/home"));
    EXPECT_TRUE(web->canGoForward());
    web->goForward();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->request().url, server.url("/next"));
    pages->calls.clear();
    web->reload();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pages->calls.front(), "should-start reload " + server.url("/next"));
}

// Only the main frame's own page vouches for a bridge call: the delegate
// hears the document the main frame shows (committed), never the one it is
// loading; a sub-frame's or a new window's call is heard by nobody.
TEST_F(WebViewTest, ABridgeCallCarriesTheDocumentTheMainFrameShows) {
    struct Source : Pages {
        std::vector<std::string> sources;
        bool webViewShouldStartLoadWithRequest(WebView& w, const URLRequest& r,
                                               WebViewNavigationType type) override {
            sources.push_back(r.sourceDocumentURL);
            return Pages::webViewShouldStartLoadWithRequest(w, r, type);
        }
    };
    auto heard = std::make_shared<Source>();
    web->setDelegate(heard);
    const std::string call = "native://callPhoneFromNumber?x=110";
    harness->navigate(*web, call);
    EXPECT_EQ(heard->sources, std::vector<std::string>{""}) << "no page yet";

    web->loadRequest(URLRequest::withURL(server.url("/home")));
    ASSERT_TRUE(harness->pumpUntil([&] { return web->committedURL() == server.url("/home"); }, 5));
    // The page starts another load, then calls before that one has come.
    heard->sources.clear();
    harness->navigate(*web, server.url("/slow"));
    ASSERT_EQ(web->request().url, server.url("/slow"));
    harness->navigate(*web, call);
    EXPECT_EQ(heard->sources.back(), server.url("/home"));
    released = true;
    ASSERT_TRUE(harness->pumpUntil([&] { return web->committedURL() == server.url("/slow"); }, 5));
    harness->navigate(*web, call);
    EXPECT_EQ(heard->sources.back(), server.url("/slow"));

    heard->sources.clear();
    web->pageNavigate(call, WebViewNavigationType::LinkClicked, PageFrame::Sub);
    web->pageNavigate(call, WebViewNavigationType::LinkClicked, PageFrame::NewWindow);
    EXPECT_TRUE(heard->sources.empty());
}

// The desktop's browser view lies over every drawn view, so the page shows
// only while nothing drawn lies over it, whoever put it there: the browser
// view follows at each placement, and shows again when the cover goes.
TEST_F(WebViewTest, ThePageGivesWayToWhateverIsDrawnOverIt) {
    struct Placement : WebViewBackend {
        bool* visible;
        explicit Placement(bool* v) : visible(v) {}
        void load(const URLRequest&) override {}
        void loadHTML(const std::string&, const std::string&) override {}
        void stop() override {}
        std::string evaluate(const std::string&) override { return {}; }
        void placementChanged(const Rect&, bool shown) override { *visible = shown; }
    };
    web->removeFromSuperview();  // the screen's own page only
    bool browserShown = false;
    WebView::setBackendFactory(
        [&](WebView&) { return std::make_unique<Placement>(&browserShown); });
    auto root = std::make_shared<ViewController>();
    auto page = WebView::create({0, 64, 320, 455});
    root->view()->addSubview(page);
    // A bar beside the page lies above it in the tree, over none of it.
    root->view()->addSubview(View::create({0, 519, 320, 49}));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    page->loadHTMLString("<p>x</p>", "");
    WebView::setBackendFactory(nullptr);
    auto shown = [&] {
        WebView::placeAll();
        EXPECT_EQ(browserShown, page->isPageShown());
        return page->isPageShown();
    };
    ASSERT_TRUE(shown());

    auto alert = AlertView::create("提醒", "活动快开始了", {}, std::string("确定"));
    alert->show();
    EXPECT_FALSE(shown()) << "an alert";
    ASSERT_TRUE(harness->pressAlertButton("确定"));
    EXPECT_TRUE(shown());

    auto overlay = ProgressOverlay::showHUDAddedTo(*window, false);
    EXPECT_FALSE(shown()) << "an overlay";
    ProgressOverlay::hideHUDForView(*window, false);
    harness->pumpUntil([&] { return page->isPageShown(); }, 2);
    EXPECT_TRUE(shown());

    root->presentViewController(std::make_shared<ViewController>(), false);
    ViewController::finishTransitions();
    EXPECT_FALSE(shown()) << "a presented screen";
    root->dismissViewControllerAnimated(false);
    ViewController::finishTransitions();
    harness->pumpUntil([&] { return page->isPageShown(); }, 2);
    EXPECT_TRUE(shown());

    // A window of its own above the application's (a picture viewer).
    auto above = Window::create({0, 300, 320, 100});
    above->setWindowLevel(Window::kStatusBarLevel);
    above->addSubview(View::create({0, 0, 320, 100}));
    EXPECT_FALSE(shown()) << "a window above";
    above->setHidden(true);
    EXPECT_TRUE(shown());

    root->view()->setHidden(true);
    EXPECT_FALSE(shown()) << "its screen hidden";
    root->view()->setHidden(false);
    page->removeFromSuperview();
    EXPECT_FALSE(shown()) << "out of the window";
}

}  // namespace

namespace {

// What the headless web view shows of a page: its readable text, or the
// section the fragment names.
TEST(WebViewTextTest, ThePageTextOrTheSectionTheFragmentNames) {
    const std::string page =
        "<html><head><title>T</title><style>p{}</style></head><body><header>Corvex</header>"
        "<section id=\"home\"><h2>Home &amp; more</h2><div><p>a \n b</p><div>in</div></div>"
        "</section><section id='help'><p>Help</p></section><script>var x='<p>';</script>"
        "</body></html>";
    struct Case {
        std::string fragment;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{
             {"", "Corvex\nHome & more\na b\nin\nHelp"},
             {"home/token", "Home & more\na b\nin"},
             {"help", "Help"},
             {"nosuch/x", "Corvex\nHome & more\na b\nin\nHelp"},
         }) {
        SCOPED_TRACE(c.fragment);
        EXPECT_EQ(platform::uikit::WebView::readableText(page, c.fragment), c.text);
    }
    EXPECT_EQ(platform::uikit::WebView::readableText("<p>cut <b", ""), "cut");
    EXPECT_EQ(platform::uikit::WebView::readableText("&bogus; &#x41;", ""), "&bogus; &#x41;");
}

}  // namespace
