// The bridge between a screen and the ship's pages it shows in a web view:
// a page calls its screen by loading a "native" address whose host names
// one of the screen's bridge methods and whose query carries the arguments
// (native://callPhoneFromNumber?x=812). The extent is the web view's
// delegate: it runs such calls, tells the screen of "http" loads before they
// start, shows a spinner until the first page has loaded, and after every
// load switches off text selection and the long-press callout in the page.
//
// Only the ship's own pages reach the screen: a call acts only when the main
// frame's committed document asks and that document lies under the ship's
// page address (scheme, host and port compared as parsed parts, under its
// path); a frame inside the page, a window it opens, a redirect or a page
// still loading never acts. Only methods the screen lists for its pages can
// be named. The addresses carry the login token: they are never logged. Main
// queue only; the screen and the web view are held weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/WebView.h"

// A method a page may call: its selector, one ":" per argument
// ("callPhoneFromNumber:"), and the block that runs it with the argument
// texts in selector order.
struct CVXBridgeMethod {
    std::string selector;
    std::function<void(const std::vector<std::string>& arguments)> invoke;
};

// What the screen behind an extent offers; every call is optional.
class CVXWebViewExtentDelegate {
public:
    virtual ~CVXWebViewExtentDelegate() = default;
    // The methods its pages may call, in lookup order; none by default.
    virtual std::vector<CVXBridgeMethod> bridgeMethods() { return {}; }
    // False stops a native call before any method is looked up.
    virtual bool webViewShouldLoadNativeUrl(platform::uikit::WebView&, const std::string&) {
        return true;
    }
    // Told before every "http" load; the load goes on whatever it answers.
    virtual bool webViewShouldLoadNativeHttpUrl(platform::uikit::WebView&, const std::string&) {
        return true;
    }
    virtual void webViewDidFinishLoad(platform::uikit::WebView&) {}
};

class CVXWebViewExtent : public platform::uikit::WebViewDelegate,
                         public std::enable_shared_from_this<CVXWebViewExtent> {
public:
    static constexpr const char* kNativeScheme = "native";
    // Argument texts of this many pairs or more call nothing.
    static constexpr size_t kMaxArgumentPairs = 32;

    // `pagesBase`: the address the ship's pages lie under (URL_H5_APP); an
    // empty or malformed one lets no page call the screen.
    static std::shared_ptr<CVXWebViewExtent> extentWithInvokeTarget(
        std::weak_ptr<CVXWebViewExtentDelegate> target, std::string pagesBase);
    CVXWebViewExtent(std::weak_ptr<CVXWebViewExtentDelegate> target, std::string pagesBase);

    // Becomes the web view's delegate and starts the spinner over it.
    void activeForWebView(const std::shared_ptr<platform::uikit::WebView>& webView);
    // Stops being the delegate of the web view it serves.
    void deactiveForWebView();

    const std::shared_ptr<platform::uikit::ActivityIndicatorView>& activityIndicatorView() const {
        return activityIndicatorView_;
    }

    bool webViewShouldStartLoadWithRequest(platform::uikit::WebView& webView,
                                           const platform::uikit::URLRequest& request,
                                           platform::uikit::WebViewNavigationType type) override;
    void webViewDidFinishLoad(platform::uikit::WebView& webView) override;
    void webViewDidFailLoadWithError(platform::uikit::WebView&,
                                     const platform::uikit::WebViewError&) override {}

    // Whether `pageURL` lies under the ship's page address.
    bool p_isShipPage(const std::string& pageURL) const;

private:
    // Runs a native call when it is allowed; never loads.
    void p_invokeNative(platform::uikit::WebView& webView,
                        const platform::uikit::URLRequest& request);
    void p_addActivityIndicatorView(platform::uikit::WebView& webView);

    std::weak_ptr<CVXWebViewExtentDelegate> invokeTarget_;
    std::weak_ptr<platform::uikit::WebView> webView_;
    std::string pagesBase_;
    std::shared_ptr<platform::uikit::ActivityIndicatorView> activityIndicatorView_;
};
