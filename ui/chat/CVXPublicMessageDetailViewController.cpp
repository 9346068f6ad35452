/*
 * Builds and opens a page that shows one web article below the bars. The scene registration ties
 * buildPage to the page class, so a page made from the storyboard already holds its web view.
 * CVXOpenArticlePage makes such a page, gives it the address and title, then pushes it;
 * viewDidLoad finds the web view, checks the address and starts the load.
 */
#include "ui/chat/CVXPublicMessageDetailViewController.h"

#include <algorithm>

#include "platform/net/URLLoader.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace {

using platform::uikit::Scene;

// The status and navigation bars' height: the page starts under them.
constexpr double kBars = 64;

void buildPage(CVXPublicMessageDetailViewController& page) {
    const auto bounds = page.view()->bounds();
    // The height is what remains under the bars, 667 giving 603, and stops at 0 for a view shorter
    // than 64 points.
    auto web = platform::uikit::WebView::create(
        {0, kBars, bounds.size.width, std::max(0.0, bounds.size.height - kBars)});
    web->setAutoresizingMask(platform::uikit::FlexibleWidth | platform::uikit::FlexibleHeight);
    page.view()->addSubview(web);
}

const platform::uikit::SceneRegistrar registerSceneOfCVXPublicMessageDetailViewController(
    CVXPublicMessageDetailViewController::kStoryboard, CVXPublicMessageDetailViewController::kScene,
    Scene::of<CVXPublicMessageDetailViewController>(buildPage));
const platform::uikit::ClassRegistrar<CVXPublicMessageDetailViewController>
    registerClassOfCVXPublicMessageDetailViewController("CVXPublicMessageDetailViewController");

}  // namespace

bool CVXPublicMessageDetailViewController::isLoadableArticleAddress(const std::string& url) {
    if (!platform::net::URLLoader::isLoadableURL(url)) {
        return false;
    }
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as negative signed
    // chars they would count as control characters.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    // The search needs "://" to be present, since npos + 3 wraps round to 2. With "http" it is
    // found at 4 and the host begins at 7.
    const size_t afterScheme = url.find("://") + 3;
    const size_t hostEnd = url.find_first_of("/?#", afterScheme);
    std::string host = url.substr(
        afterScheme, hostEnd == std::string::npos ? std::string::npos : hostEnd - afterScheme);
    // User information ends at the last '@' and a port may follow the host, so "u@h:80" becomes
    // "h:80" and passes, while "u@:80" becomes ":80" and is refused for want of a host.
    if (auto at = host.rfind('@'); at != std::string::npos) {
        host.erase(0, at + 1);
    }
    return !host.empty() && host.front() != ':';
}

void CVXPublicMessageDetailViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    // The view tree owns the web view and the page keeps only a weak reference, so webView() gives
    // null once the view is gone.
    for (const auto& sub : view()->subviews()) {
        if (auto web = std::dynamic_pointer_cast<platform::uikit::WebView>(sub)) {
            webView_ = web;
        }
    }
    if (auto web = webView_.lock()) {
        web->scrollView().setBounces(false);
        web->scrollView().setClipsToBounds(false);
        web->scrollView().setShowsVerticalScrollIndicator(false);
        web->scrollView().setShowsHorizontalScrollIndicator(false);
        if (isLoadableArticleAddress(urlString_)) {
            web->loadRequest(platform::uikit::URLRequest::withURL(urlString_));
        }
    }
    setTitle(titleTabBar_);
    // The navigation bar's back button pops the page.
    CVXSetCustomBackButton();
}

void CVXPublicMessageDetailViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

platform::uikit::ViewController::Ptr CVXOpenArticlePage(platform::uikit::ViewController& from,
                                                        const std::string& url,
                                                        const std::string& title) {
    auto* nav = from.navigationController();
    if (!nav) {
        return nullptr;
    }
    auto page = c_storyBoard(from, CVXPublicMessageDetailViewController::kStoryboard,
                             CVXPublicMessageDetailViewController::kScene);
    // Both values must be in place before the view loads, because viewDidLoad reads them once and
    // the setters reload nothing.
    if (auto* article = dynamic_cast<CVXPublicMessageDetailViewController*>(page.get())) {
        article->setUrlString(url);
        article->setTitleTabBar(title);
    }
    if (page) {
        nav->pushViewController(page, true);
    }
    return page;
}
