// A public account's article, shown as its web page inside the application
// (scene "PublicMessageDetailViewController" of storyboard "Public"). The
// opener sets the address and the chat's title, then pushes it. The address
// comes from a received message: only a well-formed http or https address
// loads; anything else (file:, javascript:, a bridge call, a broken text)
// leaves the page blank. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/WebView.h"
#include "ui/shell/CVXViewController.h"

class CVXPublicMessageDetailViewController : public CVXViewController {
public:
    static constexpr const char* kStoryboard = "Public";
    static constexpr const char* kScene = "PublicMessageDetailViewController";

    const std::string& urlString() const { return urlString_; }
    void setUrlString(std::string url) { urlString_ = std::move(url); }
    const std::string& titleTabBar() const { return titleTabBar_; }
    void setTitleTabBar(std::string title) { titleTabBar_ = std::move(title); }
    std::shared_ptr<platform::uikit::WebView> webView() const { return webView_.lock(); }

    void viewDidLoad() override;
    void backButtonAction();

    // Whether a received address may be loaded: http or https, a host, no
    // spaces or control characters.
    static bool isLoadableArticleAddress(const std::string& url);

private:
    std::string urlString_;
    std::string titleTabBar_;
    std::weak_ptr<platform::uikit::WebView> webView_;
};

// How the chat screen opens an article: the page of the scene, given the
// address and the title, pushed (animated) on `from`'s navigation stack.
// Returns the page, or null when `from` has no navigation controller.
platform::uikit::ViewController::Ptr CVXOpenArticlePage(platform::uikit::ViewController& from,
                                                        const std::string& url,
                                                        const std::string& title);
