/*
 * Shows a web page below the status bar and fits the tab bar and the page's height to the address
 * being opened. The tests in urlCheckBlocks_ tell root pages, which show the tab bar, from deeper
 * ones, which hide it and use its space. Pages can also start a telephone call through the bridge
 * method, which ends in callPhoneFromNumber.
 */
#include "ui/personal/CVXInfrastructureViewController.h"

#include "core/CVXFoundationEX.h"
#include "core/CorvexManager.h"
#include "messaging/calls/CVXCallManager.h"
#include "modules/cruise/CVXWebLinkManager.h"
#include "platform/log/Log.h"
#include "ui/shell/CVXCallScreen.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/widgets/CVXViewExtensions.h"

using namespace platform::uikit;

namespace {

// The status bar's height, and with the tab bar's below the page.
constexpr double kStatusBarHeight = 20;
constexpr double kWithTabBar = 69;

// Accepts one to kMaxNumberDigits ASCII digits and nothing else, so a plus sign, a space or a
// hyphen refuses the whole number.
bool isShipTelephoneNumber(const std::string& number) {
    if (number.empty() || number.size() > CVXInfrastructureViewController::kMaxNumberDigits) {
        return false;
    }
    for (char c : number) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

void CVXInfrastructureViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(tabBarController())) {
        tabbarController_ =
            std::static_pointer_cast<CVXMainTabBarController>(tabs->shared_from_this());
    }
    double height = c_height(*view());
    p_setUpWebView({0, kStatusBarHeight, c_width(*view()), height - kWithTabBar});
    webView()->setAutoresizingMask(FlexibleWidth);
    // The tests must be in place before the content loads: with an empty list the first page would
    // count as a deeper one and hide the tab bar.
    p_urlCheckResources();
    p_loadWebContent();
    p_subscribeEvents();
}

void CVXInfrastructureViewController::viewWillAppear(bool animated) {
    CVXShipPageViewController::viewWillAppear(animated);
    p_setWebViewHeight(c_screenHeight() - kWithTabBar);
}

void CVXInfrastructureViewController::p_setWebViewHeight(double height) {
    if (webView()) {
        UIViewExtension::setHeight(*webView(), height);
    }
}

void CVXInfrastructureViewController::p_urlCheckResources() {
    auto manager = CorvexManager::sharedInstance();
    auto links = manager ? manager->webLinkManager() : nullptr;
    if (!links) {
        return;
    }
    std::string base = links->appH5BaseUrl();
    // The first two tests want the exact address, the third only its beginning, so "h5/#home?id=1"
    // after the base is a root page and "h5/#shop" is not. The base is joined as it stands, with
    // no slash added.
    urlCheckBlocks_ = {
        [root = base + "h5/#"](const std::string& url) { return url == root; },
        [root = base + "h5"](const std::string& url) { return url == root; },
        [home = base + "h5/#home"](const std::string& url) { return url.rfind(home, 0) == 0; },
    };
}

void CVXInfrastructureViewController::p_loadWebContent() {
    p_loadLinkFrom(&CVXWebLinkManager::infrastructureLink);
    // The shops' pages keep their cookies; the store is in memory only.
    WebView::setCookieAcceptPolicy(CookieAcceptPolicy::Always);
}

std::vector<CVXBridgeMethod> CVXInfrastructureViewController::bridgeMethods() {
    // Held weakly so that the bridge's handler does not keep the screen alive. A call with other
    // than one argument is ignored.
    std::weak_ptr<CVXInfrastructureViewController> weak =
        std::static_pointer_cast<CVXInfrastructureViewController>(shared_from_this());
    return {{"callPhoneFromNumber:", [weak](const std::vector<std::string>& arguments) {
                 if (auto self = weak.lock(); self && arguments.size() == 1) {
                     self->callPhoneFromNumber(arguments[0]);
                 }
             }}};
}

// Never blocks a load; the check only serves to adjust the layout beforehand. In a view 568 high a
// root page gets 499, a deeper one 548.
bool CVXInfrastructureViewController::webViewShouldLoadNativeHttpUrl(WebView&,
                                                                     const std::string& url) {
    bool root = false;
    for (const auto& test : urlCheckBlocks_) {
        if (test(url)) {
            root = true;
            break;
        }
    }
    auto tabs = tabbarController_.lock();
    double height = c_height(*view());
    if (root) {
        if (tabs) {
            tabs->showTabbarViewWithAnimate();
        }
        p_setWebViewHeight(height - kWithTabBar);
    } else {
        if (tabs) {
            tabs->hideTabbarViewWithAnimate();
        }
        p_setWebViewHeight(height - kStatusBarHeight);
    }
    return true;
}

void CVXInfrastructureViewController::callPhoneFromNumber(const std::string& number) {
    if (number.empty()) {
        return;
    }
    // The number goes into the call's address: nothing but digits.
    if (!isShipTelephoneNumber(number)) {
        platform::log::info(platform::log::App, "a page's call refused: not a telephone number");
        return;
    }
    auto manager = CorvexManager::sharedInstance();
    auto calls = manager ? manager->callManager() : nullptr;
    if (!calls) {
        return;
    }
    // The digits are checked before c_phoneNumberFrefix, so the test applies to the number just as
    // the page sent it.
    CVXInteractionTarget target = calls->targetForTelPhone(c_phoneNumberFrefix(number));
    auto session = calls->makeCallToTarget(target);
    CVXPresentCallSession(*this, target, session, true);
}
