/*
 * Answers a web view's load decisions and turns loads of the "native" scheme into calls on the
 * screen behind it. Activation makes the extent the web view's delegate and starts the spinner;
 * from then on each load request comes in here first. A native address goes through a chain of
 * checks and is then matched against the screen's method list, and it is refused as a load
 * whatever the outcome. Other addresses load normally, and a finished load stops the spinner and
 * runs the page scripts. Screen and web view are weak references, locked at each use, so either
 * may go first.
 */
#include "ui/personal/web/CVXWebViewExtent.h"

#include <cctype>

#include "platform/foundation/SelectorArguments.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/Window.h"

using namespace platform::uikit;
using platform::foundation::equalIgnoringASCIICase;
using platform::foundation::splitURL;

namespace {

// Each script sets a style on the document now shown, and a new document starts without it, so
// both run again after every finished load.
constexpr const char* kNoSelection = "document.documentElement.style.webkitUserSelect='none';";
constexpr const char* kNoCallout = "document.documentElement.style.webkitTouchCallout='none';";

// Lets an address written "NATIVE:" match the scheme constant. The cast to unsigned char is needed
// because std::tolower is undefined for negative char values.
std::string lowered(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

}  // namespace

std::shared_ptr<CVXWebViewExtent> CVXWebViewExtent::extentWithInvokeTarget(
    std::weak_ptr<CVXWebViewExtentDelegate> target, std::string pagesBase) {
    return std::make_shared<CVXWebViewExtent>(std::move(target), std::move(pagesBase));
}

CVXWebViewExtent::CVXWebViewExtent(std::weak_ptr<CVXWebViewExtentDelegate> target,
                                   std::string pagesBase)
    : invokeTarget_(std::move(target)), pagesBase_(std::move(pagesBase)) {}

// The extent must already be owned by a shared_ptr, as one from extentWithInvokeTarget is;
// otherwise weak_from_this gives an empty delegate. A null web view changes nothing.
void CVXWebViewExtent::activeForWebView(const std::shared_ptr<WebView>& webView) {
    if (!webView) {
        return;
    }
    webView_ = webView;
    webView->setBridgeScheme(kNativeScheme);
    webView->setDelegate(weak_from_this());
    p_addActivityIndicatorView(*webView);
}

void CVXWebViewExtent::deactiveForWebView() {
    if (auto webView = webView_.lock()) {
        webView->setDelegate({});
    }
    webView_.reset();
}

// The spinner is made once and reused by later activations. Its centre comes from the key window's
// bounds, or from the web view's own when there is no key window: bounds of 320 by 480 at the
// origin give (160, 240).
void CVXWebViewExtent::p_addActivityIndicatorView(WebView& webView) {
    if (!activityIndicatorView_) {
        activityIndicatorView_ =
            ActivityIndicatorView::withStyle(ActivityIndicatorViewStyle::WhiteLarge);
        activityIndicatorView_->setHidesWhenStopped(true);
    }
    Window* key = Window::keyWindow();
    Rect area = key ? key->bounds() : webView.bounds();
    activityIndicatorView_->setCenter(
        {area.origin.x + area.size.width / 2, area.origin.y + area.size.height / 2});
    webView.addSubview(activityIndicatorView_);
    activityIndicatorView_->startAnimating();
}

bool CVXWebViewExtent::webViewShouldStartLoadWithRequest(WebView& webView,
                                                         const URLRequest& request,
                                                         WebViewNavigationType) {
    // Without a colon, substr takes the whole text, so a bare "native" would equal the scheme;
    // hence the npos test beside each comparison.
    size_t colon = request.url.find(':');
    std::string scheme = lowered(std::string_view(request.url).substr(0, colon));
    if (colon != std::string::npos && scheme == kNativeScheme) {
        p_invokeNative(webView, request);
        return false;
    }
    // The answer is dropped on purpose, since this call only informs the screen. "https" does not
    // match and goes on without notice.
    if (colon != std::string::npos && scheme == "http") {
        if (auto target = invokeTarget_.lock()) {
            target->webViewShouldLoadNativeHttpUrl(webView, request.url);
        }
    }
    return true;
}

void CVXWebViewExtent::p_invokeNative(WebView& webView, const URLRequest& request) {
    // The page that asked must be the ship's page the main frame shows: not
    // the one it is loading, nor a frame inside it, nor a window it opened.
    const std::string& url = request.url;
    auto target = invokeTarget_.lock();
    if (!target || !p_isShipPage(request.sourceDocumentURL)) {
        return;
    }
    if (!target->webViewShouldLoadNativeUrl(webView, url)) {
        return;
    }
    auto parts = splitURL(url);
    if (!parts || parts->host.empty()) {
        return;
    }
    for (const auto& method : target->bridgeMethods()) {
        std::string_view selector = method.selector;
        if (!equalIgnoringASCIICase(selector.substr(0, selector.find(':')), parts->host)) {
            continue;
        }
        std::vector<std::string> arguments;
        if (selector.find(':') != std::string_view::npos) {
            // A "#" in an argument makes the parser split the text into query and fragment.
            // Joining them again restores it: query "x=1" and fragment "2" give "x=1#2".
            std::string text = parts->query.value_or("");
            if (parts->fragment) {
                text += "#" + *parts->fragment;
            }
            auto filled =
                platform::foundation::selectorArguments(selector, text, kMaxArgumentPairs);
            // Arguments that cannot be fitted to the selector cancel the call, so the block never
            // sees a partial list.
            if (!filled) {
                return;
            }
            arguments = std::move(*filled);
        }
        if (method.invoke) {
            method.invoke(arguments);
        }
        return;
    }
}

bool CVXWebViewExtent::p_isShipPage(const std::string& pageURL) const {
    return platform::foundation::addressLiesUnder(pageURL, pagesBase_);
}

// The screen is told last, after both scripts have been issued. Later loads do not bring the
// spinner back, as only activation starts it.
void CVXWebViewExtent::webViewDidFinishLoad(WebView& webView) {
    if (activityIndicatorView_) {
        activityIndicatorView_->stopAnimating();
    }
    webView.runJavaScript(kNoSelection);
    webView.runJavaScript(kNoCallout);
    if (auto target = invokeTarget_.lock()) {
        target->webViewDidFinishLoad(webView);
    }
}
