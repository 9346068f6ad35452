// Root switching: the first screen at launch and the window's root screen by name.
#include "ui/shell/CVXAppDelegate.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"

using namespace platform::uikit;

// Null if the application has no delegate or its delegate is not a CVXAppRoot, so callers have to
// check.
std::shared_ptr<CVXAppRoot> CVXAppRoot::shared() {
    return std::dynamic_pointer_cast<CVXAppRoot>(Application::sharedApplication().delegate());
}

// Three cases end in the logged error and a null result: the class is not registered, it has no
// maker, or what the maker returns is not a ViewController.
CVXAppDelegate::ControllerPtr CVXAppDelegate::screenOfClass(const std::string& className) {
    if (const auto* info = ClassRegistry::classFromString(className); info && info->make) {
        if (auto screen = std::dynamic_pointer_cast<ViewController>(info->make())) {
            return screen;
        }
    }
    // Every screen the root switches to is part of the application: a
    // missing one is a fault of the build, not a screen still to come.
    platform::log::error(platform::log::App, "no screen class named \"" + className + "\"");
    return nullptr;
}

bool CVXAppDelegate::setRootViewController(const std::string& name) {
    // Cleared for each switch and set again only in the main branch, so that
    // didReceiveLocalNotification does not guide to tabs that another screen has replaced.
    tabController_ = nullptr;
    ControllerPtr root;
    if (name == "WELCOME") {
        root = screenOfClass("CVXWelcomeViewController");
    } else if (name == "LOGIN") {
        if (!loginViewController_) {
            // The storyboard logs a missing scene; nothing switches then.
            auto board = Storyboard::storyboardWithName("Login");
            auto nav = board ? std::dynamic_pointer_cast<NavigationController>(
                                   board->instantiateViewControllerWithIdentifier(
                                       "loginNavigationController"))
                             : nullptr;
            if (!nav) {
                return false;
            }
            fillInfoController_ =
                board->instantiateViewControllerWithIdentifier("CVXFillInfoViewController");
            loginViewController_ = nav;
        }
        // The login screens are built once and kept, so the stack may still stand where the user
        // left it. Going back to its first page makes each login start from the beginning.
        loginViewController_->popToRootViewControllerAnimated(false);
        root = loginViewController_;
    } else if (name == "PRELOGIN" || name == "LOGOUT") {
        if (!preLoginController_) {
            preLoginController_ = screenOfClass("CVXPreLoginViewController");
        }
        root = preLoginController_;
    } else {
        // Any name not matched above arrives here, "MAIN" as well as an unknown one. The tabs are
        // built anew each time, unlike the login and pre-login screens.
        auto board = Storyboard::storyboardWithName("Main");
        auto tabs =
            board ? std::dynamic_pointer_cast<CVXMainTabBarController>(
                        board->instantiateViewControllerWithIdentifier("CVXMainTabBarController"))
                  : nullptr;
        // A missing storyboard or scene does not stop this switch: a controller made in code takes
        // its place, so this branch never ends without a root.
        if (!tabs) {
            tabs = std::make_shared<CVXMainTabBarController>();
        }
        tabController_ = tabs;
        root = tabs;
    }
    return setRootViewController(root);
}

// A null controller leaves the window as it is and returns false. True says that a controller was
// given, not that a window showed it.
bool CVXAppDelegate::setRootViewController(const ControllerPtr& controller) {
    if (!controller) {
        return false;
    }
    if (window_) {
        window_->setRootViewController(controller);
    } else {
        platform::log::warn(platform::log::App, "no window to show the root screen on");
    }
    // Comes after the switch, so that the view is added again with the new root already in place.
    p_reAddNoWifiView();
    return true;
}

void CVXAppDelegate::p_reAddNoWifiView() {
    if (checkNetWorkObj_) {
        checkNetWorkObj_->reAddNoWifiView();
    }
}

// Needs login_ to be set, as it is used without a check once the guide flag is stored.
void CVXAppDelegate::p_myInit() {
    window_ = Window::create(Screen::mainScreen().bounds());
    window_->makeKeyAndVisible();
    // An empty screen stands in as the root, because the automatic login switches to a real one
    // only when its answer arrives.
    window_->setRootViewController(std::make_shared<ViewController>());
    auto& defaults = platform::foundation::UserDefaults::standard();
    if (defaults.boolForKey(kCVXKeyGuide)) {
        if (login_->wasAuthorized()) {
            p_performAutoLogin();
        } else {
            setRootViewController("PRELOGIN");
        }
    } else {
        // Stored before the guide is seen: a guide left unfinished is not shown again.
        defaults.setObject(kCVXKeyGuide, true);
        setRootViewController("WELCOME");
    }
}
