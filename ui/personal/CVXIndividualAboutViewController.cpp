/*
 * Drives two screens: one shows the application version, the other loads the help page into a web
 * view and steers it with tagged buttons. Both hide the main tab bar whenever they are about to
 * appear and leave by popping their navigation stack.
 */
#include "ui/personal/CVXIndividualAboutViewController.h"

#include "core/CorvexManager.h"
#include "modules/cruise/CVXWebLinkManager.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

void hideMainTabBar(UIViewController& screen) {
    // The cast gives null both without a tab controller and with one of another type, so the
    // screen also works outside the main tabs.
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(screen.tabBarController())) {
        tabs->hideTabbarViewWithAnimate();
    }
}

void pop(UIViewController& screen) {
    if (auto* nav = screen.navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

}  // namespace

void CVXIndividualAboutViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    p_initView();
    p_initViewData();
}

void CVXIndividualAboutViewController::p_initView() {
    if (headImageView) {
        CVXSetAvatarRim(*headImageView, 2);
    }
    // Tags missing from the view are skipped; masking clips the content to the rounded corners.
    for (int64_t tag : {10, 11, 12}) {
        if (auto* v = view()->viewWithTag(tag)) {
            v->layer().setCornerRadius(5);
            v->layer().setMasksToBounds(true);
        }
    }
}

void CVXIndividualAboutViewController::p_initViewData() {
    if (versionLabel) {
        auto manager = CorvexManager::sharedInstance();
        // Without a manager the label shows the name with no version after it.
        versionLabel->setText("Corvex " + (manager ? manager->appVersion() : std::string()));
    }
}

void CVXIndividualAboutViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    hideMainTabBar(*this);
}

void CVXIndividualAboutViewController::backButtonAction() {
    pop(*this);
}

void CVXAboutHelpViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // A provider set before the view loads takes the place of the shared manager.
    if (!provider_) {
        provider_ = CorvexManager::sharedInstance();
    }
    auto links = provider_ ? provider_->managerForClass<CVXWebLinkManager>() : nullptr;
    if (!webView) {
        return;
    }
    auto& scroll = webView->scrollView();
    scroll.setShowsVerticalScrollIndicator(false);
    scroll.setShowsHorizontalScrollIndicator(false);
    scroll.setClipsToBounds(false);
    scroll.setBounces(false);
    // Without the ship's network the page does not load and the web view
    // stays empty; nothing is raised.
    if (links) {
        webView->loadRequest(platform::uikit::URLRequest::withURL(links->appHelpLink()));
    }
}

void CVXAboutHelpViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    hideMainTabBar(*this);
}

void CVXAboutHelpViewController::bottomButtonAction(UIView& sender) {
    if (!webView) {
        return;
    }
    // Forward and back here move through the web view's history; backButtonAction is the one that
    // leaves the screen. Other tags do nothing.
    switch (sender.tag()) {
        case kReloadTag:
            webView->reload();
            break;
        case kForwardTag:
            webView->goForward();
            break;
        case kBackTag:
            webView->goBack();
            break;
        default:
            break;
    }
}

void CVXAboutHelpViewController::backButtonAction() {
    pop(*this);
}
