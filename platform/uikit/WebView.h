// A web page in a view: load a request or an HTML text, reload, go back and
// forward through the history, evaluate scripts, and a delegate asked before
// every navigation (with how it came about) and told when a load starts,
// finishes or fails. Only http and https pages load; an address in the
// bridge's own scheme (when one is set) goes to the delegate's should-start
// answer and never loads; any other scheme fails at once. The page is drawn
// by a backend: the desktop host installs one that places a real browser
// view over this view's frame; without one, a headless loader fetches the
// page over HTTP (with the cookies of the pages' shared store, in memory
// only), keeps its text and records the scripts it is asked to run
// (it runs none); it shows the page's readable text (no markup, no scripts
// or styles; when the address's fragment names an element by its first
// "/"-part, that element's text, as a page script picking its section
// would). Main queue only; the delegate is held weakly.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/WebCookieStorage.h"

namespace platform::uikit {

class WebView;

struct URLRequest {
    std::string url;
    double timeoutInterval = 60;
    // For a navigation a page started: the address of the document the
    // main frame showed (committed) when its own page asked. Empty when the
    // application asked, when a sub-frame, a new window or a redirect did,
    // and while no page had committed: then no page vouches for it.
    std::string sourceDocumentURL = {};
    static URLRequest withURL(std::string url) { return {std::move(url)}; }
};

// Which frame of the page started a navigation.
enum class PageFrame { Main, Sub, NewWindow };

enum class WebViewNavigationType {
    LinkClicked,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other
};

struct WebViewError {
    int code = 0;
    std::string message;
    std::string url;
};
inline constexpr int kWebViewErrorUnsupportedURL = -1002;
inline constexpr int kWebViewErrorCancelled = -999;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequest(WebView&, const URLRequest&,
                                                   WebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoadWithError(WebView&, const WebViewError&) {}
};

// What draws and loads the pages of one web view. It reports back through
// the view's backend calls, on the main queue.
class WebViewBackend {
public:
    virtual ~WebViewBackend() = default;
    // Starts loading an approved http/https address (or an HTML text).
    virtual void load(const URLRequest& request) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void stop() = 0;
    // The script's result as text ("" when there is none).
    virtual std::string evaluate(const std::string& script) = 0;
    // Runs the script without waiting for or reading its result.
    virtual void run(const std::string& script) { evaluate(script); }
    // The view moved, resized, showed or hid (window coordinates).
    virtual void placementChanged(const Rect&, bool /*visible*/) {}
};

class WebView : public View {
public:
    using BackendFactory = std::function<std::unique_ptr<WebViewBackend>(WebView&)>;
    // The backend every new web view gets; null restores the headless one.
    static void setBackendFactory(BackendFactory factory);
    // The cookie policy of every web view: the policy of the pages' shared
    // store (WebCookieStorage::shared()), which the headless loader fills
    // and reads; the desktop backend applies it from the next load on.
    static void setCookieAcceptPolicy(CookieAcceptPolicy policy);
    static CookieAcceptPolicy cookieAcceptPolicy();

    static std::shared_ptr<WebView> create(const Rect& frame = {}) {
        return std::make_shared<WebView>(frame);
    }
    explicit WebView(const Rect& frame = {});
    ~WebView() override;

    void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    ScrollView& scrollView() const { return *scrollView_; }
    // The scheme of the page bridge's calls ("native"); empty: none.
    const std::string& bridgeScheme() const { return bridgeScheme_; }
    void setBridgeScheme(std::string scheme);

    void loadRequest(const URLRequest& request);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < static_cast<long>(history_.size()); }
    bool isLoading() const { return loading_; }
    // The page shown (or loading): its address, as the backend committed it
    // (after redirects; the headless loader follows none).
    URLRequest request() const;
    // The address of the document the main frame shows now: the last one
    // committed, never one still loading; empty before the first.
    const std::string& committedURL() const { return committedURL_; }
    // Whether the page can be seen: the view is in a window, neither it nor
    // a view holding it is hidden or clear, and no view or window drawn above
    // it overlaps it. The desktop's browser view lies over every drawn view,
    // so it shows only then: an alert, a sheet, an overlay or a screen
    // presented or pushed over the page is seen and takes the clicks.
    bool isPageShown() const;
    // Places the browser view of every web view again (the host calls it
    // after each change of the drawn tree).
    static void placeAll();
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // Runs a script whose result nobody reads: nothing waits for the page.
    void runJavaScript(const std::string& script);

    // A navigation the page itself starts (a link, a script) in one of its
    // frames: the harness's way to make a page "navigate". A bridge call
    // reaches the delegate only from the main frame; the headless view has
    // no frames, so a sub-frame's or a new window's page loads nothing.
    void pageNavigate(const std::string& url,
                      WebViewNavigationType type = WebViewNavigationType::LinkClicked,
                      PageFrame frame = PageFrame::Main);

    // Headless backend only: the text of the last page loaded and the
    // scripts evaluated, oldest first.
    const std::string& pageContent() const { return content_; }
    // The text the headless web view shows for the page.
    const std::string& pageText() const { return pageText_; }
    // The readable text of an HTML page, or of the element whose id is the
    // fragment's first "/"-part when there is one.
    static std::string readableText(const std::string& html, const std::string& fragment);
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

    // Backend calls.
    void backendDidStart();
    // The page now shown comes from `url` (a redirect may have changed it).
    void backendDidCommit(const std::string& url);
    void backendDidFinish(const std::string& content);
    void backendDidFail(const WebViewError& error);
    // A navigation to a page that the page started inside the backend, in a
    // frame the backend may not know: true lets it go on. A bridge address
    // here is refused without asking: only the main frame's calls count.
    bool backendShouldNavigate(const std::string& url, WebViewNavigationType type);
    // The main frame began loading a page that the page itself led to: it
    // becomes the current entry of the history.
    void backendDidStartPageNavigation(const std::string& url, WebViewNavigationType type);
    // The main frame asked for a bridge address: the delegate hears it as a
    // navigation from the document the main frame shows.
    void backendBridgeCall(const std::string& url, WebViewNavigationType type);
    void recordScript(const std::string& script) { scripts_.push_back(script); }

    void layoutSubviews() override;

protected:
    void didMoveToWindow() override;

private:
    enum class SchemeKind { Page, Bridge, Refused };
    SchemeKind kindOf(const std::string& url) const;
    // Whether a navigation may load a page: refused schemes fail, bridge
    // calls go to the delegate only, pages as the delegate answers.
    bool approve(const URLRequest& request, WebViewNavigationType type);
    void push(const URLRequest& request);
    WebViewBackend& backend();
    void failSoon(const WebViewError& error);
    void placeBackend();
    bool isCovered() const;

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::unique_ptr<WebViewBackend> backend_;
    std::string bridgeScheme_;
    std::vector<URLRequest> history_;
    long index_ = -1;
    std::string committedURL_;
    bool loading_ = false;
    Rect placedFrame_;
    bool placedVisible_ = false;
    bool placed_ = false;
    std::string content_;
    std::string pageText_;
    std::shared_ptr<Label> textLabel_;
    std::vector<std::string> scripts_;
};

}  // namespace platform::uikit
