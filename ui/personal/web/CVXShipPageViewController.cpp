/*
 * Common ground for screens that show one of the ship's web pages. A subclass first calls
 * p_setUpWebView, then loads through p_loadLinkFrom; its own p_loadWebContent says which link, and
 * the login event calls that again.
 */
#include "ui/personal/web/CVXShipPageViewController.h"

#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "modules/cruise/CVXWebLinkManager.h"

using namespace platform::uikit;

CVXShipPageViewController::~CVXShipPageViewController() {
    events_.cancel();
    if (webViewExtent_) {
        webViewExtent_->deactiveForWebView();
    }
}

void CVXShipPageViewController::p_setUpWebView(const Rect& frame) {
    webView_ = WebView::create(frame);
    webView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view()->addSubview(webView_);
    auto manager = CorvexManager::sharedInstance();
    auto links = manager ? manager->webLinkManager() : nullptr;
    // Held weakly, so the extent does not keep the screen alive. The cast yields null if the
    // screen is not such a delegate.
    std::weak_ptr<CVXWebViewExtentDelegate> target =
        std::dynamic_pointer_cast<CVXWebViewExtentDelegate>(shared_from_this());
    webViewExtent_ =
        CVXWebViewExtent::extentWithInvokeTarget(target, links ? links->appH5BaseUrl() : "");
    webViewExtent_->activeForWebView(webView_);
}

void CVXShipPageViewController::p_configureScrollView(bool clipsToBounds) {
    ScrollView& scroll = webView_->scrollView();
    scroll.setBounces(false);
    scroll.setClipsToBounds(clipsToBounds);
    scroll.setShowsVerticalScrollIndicator(false);
    scroll.setShowsHorizontalScrollIndicator(false);
}

void CVXShipPageViewController::p_loadLink(const std::string& link) {
    // An empty link leaves the page that is already showing.
    if (webView_ && !link.empty()) {
        webView_->loadRequest(URLRequest::withURL(link));
    }
}

void CVXShipPageViewController::p_loadLinkFrom(std::string (CVXWebLinkManager::*link)()) {
    auto manager = CorvexManager::sharedInstance();
    auto links = manager ? manager->webLinkManager() : nullptr;
    if (!links) {
        return;
    }
    p_configureScrollView(true);
    // The getter is called anew at each load, so a reload uses the link as it is now and not one
    // kept from before.
    p_loadLink(((*links).*link)());
}

void CVXShipPageViewController::p_subscribeEvents() {
    std::weak_ptr<CVXShipPageViewController> weak =
        std::static_pointer_cast<CVXShipPageViewController>(shared_from_this());
    // The subscription holds the screen weakly, and the destructor cancels it.
    events_.subscribe(CVXEvent::UserAuthorized, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<CVXShipPageViewController>(
            weak, [](CVXShipPageViewController& self) { self.p_loadWebContent(); });
    });
}
