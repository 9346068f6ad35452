// What the screens that show one of the ship's pages share: the web view,
// joined to the screen through its bridge as the view loads and released
// from it when the screen goes, its scroll view set up, and loads that
// log no address (the ship's addresses carry the login token). Main queue
// only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/WebView.h"
#include "ui/personal/web/CVXWebViewExtent.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXViewController.h"

class CVXWebLinkManager;

class CVXShipPageViewController : public CVXViewController, public CVXWebViewExtentDelegate {
public:
    ~CVXShipPageViewController() override;

    const std::shared_ptr<platform::uikit::WebView>& webView() const { return webView_; }
    const std::shared_ptr<CVXWebViewExtent>& webViewExtent() const { return webViewExtent_; }

protected:
    // Adds the web view over `frame` (resizing with the screen) and its bridge.
    void p_setUpWebView(const platform::uikit::Rect& frame);
    // The scroll view's settings: no bouncing, no indicators, and clipping
    // as given.
    void p_configureScrollView(bool clipsToBounds);
    // Loads the address; an empty one loads nothing.
    void p_loadLink(const std::string& link);
    // Loads the page the web-link module names now (with the current
    // token), the scroll view set up first; nothing without the module.
    void p_loadLinkFrom(std::string (CVXWebLinkManager::*link)());
    // The screen's page; a tab's screen loads it again at each login.
    virtual void p_loadWebContent() {}
    void p_subscribeEvents();

    CVXEventSubscriptions events_;

private:
    std::shared_ptr<platform::uikit::WebView> webView_;
    std::shared_ptr<CVXWebViewExtent> webViewExtent_;
};
