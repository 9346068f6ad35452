#include "ui/personal/web/CVXWebViewExtent.h"

#include <cctype>

#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/Window.h"

using namespace platform::uikit;
using platform::foundation::equalIgnoringASCIICase;
using platform::foundation::splitURL;
using platform::foundation::URLParts;

namespace {

constexpr const char* kNoSelection = "document.documentElement.style.webkitUserSelect='none';";
constexpr const char* kNoCallout = "document.documentElement.style.webkitTouchCallout='none';";

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

std::string lowered(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

int portOf(const URLParts& parts) {
    if (parts.port) {
        return *parts.port;
    }
    std::string scheme = lowered(parts.scheme);
    return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}

}  // namespace

std::shared_ptr<CVXWebViewExtent> CVXWebViewExtent::extentWithInvokeTarget(
    std::weak_ptr<CVXWebViewExtentDelegate> target, std::string pagesBase) {
    return std::make_shared<CVXWebViewExtent>(std::move(target), std::move(pagesBase));
}

CVXWebViewExtent::CVXWebViewExtent(std::weak_ptr<CVXWebViewExtentDelegate> target,
                                   std::string pagesBase)
    : invokeTarget_(std::move(target)), pagesBase_(std::move(pagesBase)) {}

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
    size_t colon = request.url.find(':');
    std::string scheme = lowered(std::string_view(request.url).substr(0, colon));
    if (colon != std::string::npos && scheme == kNativeScheme) {
        p_invokeNative(webView, request.url);
        return false;
    }
    if (colon != std::string::npos && scheme == "http") {
        if (auto target = invokeTarget_.lock()) {
            target->webViewShouldLoadNativeHttpUrl(webView, request.url);
        }
    }
    return true;
}

void CVXWebViewExtent::p_invokeNative(WebView& webView, const std::string& url) {
    auto target = invokeTarget_.lock();
    if (!target || !p_isShipPage(webView.request().url)) {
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
            std::string text = parts->query.value_or("");
            if (parts->fragment) {
                text += "#" + *parts->fragment;
            }
            auto filled = p_arrangeArgument(selector, text);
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

std::optional<std::vector<std::string>> CVXWebViewExtent::p_arrangeArgument(
    std::string_view selector, std::string_view argumentText) {
    std::vector<std::string_view> names = split(selector, ':');
    if (names.size() < 2) {
        return std::vector<std::string>{};
    }
    const size_t count = names.size() - 1;
    if (argumentText.empty()) {
        return std::nullopt;
    }
    std::vector<std::string_view> pairs = split(argumentText, '&');
    if (pairs.size() >= kMaxArgumentPairs) {
        return std::nullopt;
    }
    std::vector<bool> claimed(pairs.size(), false);
    std::vector<std::string> arguments(count);
    for (size_t i = 1; i < count; ++i) {
        std::string name = platform::foundation::trimWhitespace(names[i]);
        bool found = false;
        for (size_t p = 0; p < pairs.size() && !found; ++p) {
            std::vector<std::string_view> pieces = split(pairs[p], '=');
            if (pieces.size() == 2 && !claimed[p] &&
                equalIgnoringASCIICase(platform::foundation::trimWhitespace(pieces[0]), name)) {
                arguments[i] = std::string(pieces[1]);
                claimed[p] = true;
                found = true;
            }
        }
        if (!found) {
            return std::nullopt;
        }
    }
    for (size_t p = pairs.size(); p-- > 0;) {
        if (claimed[p]) {
            continue;
        }
        size_t equals = pairs[p].find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view value = pairs[p].substr(equals + 1);
        arguments[0] = std::string(value.substr(0, value.find('=')));
        return arguments;
    }
    return std::nullopt;
}

bool CVXWebViewExtent::p_isShipPage(const std::string& pageURL) const {
    auto base = splitURL(pagesBase_);
    auto page = splitURL(pageURL);
    if (!base || !page || !base->hasAuthority || base->host.empty() || !page->hasAuthority ||
        !equalIgnoringASCIICase(base->scheme, page->scheme) ||
        !equalIgnoringASCIICase(base->host, page->host) || portOf(*base) != portOf(*page) ||
        base->user != page->user) {
        return false;
    }
    std::string basePath = base->path.empty() ? "/" : base->path;
    std::string pagePath = page->path.empty() ? "/" : page->path;
    if (basePath.back() != '/') {
        return pagePath == basePath || pagePath.rfind(basePath + "/", 0) == 0;
    }
    return pagePath.rfind(basePath, 0) == 0;
}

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
