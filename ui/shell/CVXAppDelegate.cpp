#include "ui/shell/CVXAppDelegate.h"

#include "platform/log/Log.h"
#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXMainTabBarController.h"

using namespace platform::uikit;

namespace {

// Stands for a screen that is not part of the application yet: its title
// names it.
class CVXPlaceholderViewController : public ViewController {
public:
    explicit CVXPlaceholderViewController(std::string name) { setTitle(std::move(name)); }
};

}  // namespace

CVXAppDelegate::CVXAppDelegate() = default;
CVXAppDelegate::~CVXAppDelegate() = default;

std::shared_ptr<CVXAppRoot> CVXAppRoot::shared() {
    return std::dynamic_pointer_cast<CVXAppRoot>(Application::sharedApplication().delegate());
}

std::shared_ptr<CVXAppDelegate> CVXAppDelegate::shared() {
    return std::dynamic_pointer_cast<CVXAppDelegate>(Application::sharedApplication().delegate());
}

CVXAppDelegate::ControllerPtr CVXAppDelegate::p_makeScreen(const std::string& className) {
    if (const auto* info = ClassRegistry::classFromString(className); info && info->make) {
        if (auto screen = std::dynamic_pointer_cast<ViewController>(info->make())) {
            return screen;
        }
    }
    return std::make_shared<CVXPlaceholderViewController>(className);
}

bool CVXAppDelegate::setRootViewController(const std::string& name) {
    tabController_ = nullptr;
    ControllerPtr root;
    if (name == "WELCOME") {
        root = p_makeScreen("CVXWelcomeViewController");
    } else if (name == "LOGIN") {
        if (!loginViewController_) {
            auto board = Storyboard::storyboardWithName("Login");
            auto nav = board ? std::dynamic_pointer_cast<NavigationController>(
                                   board->instantiateViewControllerWithIdentifier(
                                       "loginNavigationController"))
                             : nullptr;
            if (nav) {
                fillInfoController_ =
                    board->instantiateViewControllerWithIdentifier("CVXFillInfoViewController");
            } else {
                nav = NavigationController::withRoot(p_makeScreen("CVXLoginViewController"));
            }
            loginViewController_ = nav;
        }
        loginViewController_->popToRootViewControllerAnimated(false);
        root = loginViewController_;
    } else if (name == "PRELOGIN" || name == "LOGOUT") {
        if (!preLoginController_) {
            preLoginController_ = p_makeScreen("CVXPreLoginViewController");
        }
        root = preLoginController_;
    } else {
        auto board = Storyboard::storyboardWithName("Main");
        auto tabs =
            board ? std::dynamic_pointer_cast<CVXMainTabBarController>(
                        board->instantiateViewControllerWithIdentifier("CVXMainTabBarController"))
                  : nullptr;
        if (!tabs) {
            tabs = std::make_shared<CVXMainTabBarController>();
        }
        tabController_ = tabs;
        root = tabs;
    }
    return setRootViewController(root);
}

bool CVXAppDelegate::setRootViewController(const ControllerPtr& controller) {
    if (!controller) {
        return false;
    }
    if (window_) {
        window_->setRootViewController(controller);
    } else {
        platform::log::warn(platform::log::App, "no window to show the root screen on");
    }
    p_reAddNoWifiView();
    return true;
}

void CVXAppDelegate::p_reAddNoWifiView() {}
