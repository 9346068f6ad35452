// The application delegate: starts the module container and the
// application-wide services, chooses the first screen, switches the window's
// root screen by name for every account screen, and answers the application's
// events and local notifications. Main queue only, except the flags that
// event deliveries read (isBellAtCalling, the application state).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <variant>

#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "ui/shell/CVXAppRoot.h"

class CVXMainTabBarController;
class CVXCheckNetwork;

class CVXAppDelegate : public platform::uikit::ApplicationDelegate,
                       public CVXAppRoot,
                       public std::enable_shared_from_this<CVXAppDelegate> {
public:
    using ControllerPtr = std::shared_ptr<platform::uikit::ViewController>;

    CVXAppDelegate();
    ~CVXAppDelegate() override;

    // The shared application's delegate when it is one of ours; null otherwise.
    static std::shared_ptr<CVXAppDelegate> shared();

    // Switches the window's root screen: "WELCOME" (guide), "LOGIN" (login
    // flow, popped to its first screen), "PRELOGIN" or "LOGOUT" (pre-login
    // screen), any other text new main tabs; or the given screen itself.
    // False, and nothing changes, for a null screen.
    bool setRootViewController(const std::string& name) override;
    bool setRootViewController(const ControllerPtr& controller) override;

    // Read by the event deliveries: set by the in-call screen while its call rings or runs.
    bool isBellAtCalling() const { return bellAtCalling_.load(); }
    void setIsBellAtCalling(bool b) { bellAtCalling_.store(b); }
    bool bAllowImage() const { return allowImage_; }
    void setBAllowImage(bool b) { allowImage_ = b; }
    // The ship's Wi-Fi name from the application setting; empty while the
    // application is not active or the setting was not read.
    std::string preferredSSID() const override { return preferredSSID_; }
    void setPreferredSSID(std::string ssid) { preferredSSID_ = std::move(ssid); }

    const std::shared_ptr<platform::uikit::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<platform::uikit::Window> w) { window_ = std::move(w); }
    std::shared_ptr<CVXCheckNetwork> checkNetWorkObj() const override { return checkNetWorkObj_; }
    void setCheckNetWorkObj(std::shared_ptr<CVXCheckNetwork> c) { checkNetWorkObj_ = std::move(c); }
    bool isDetecting() const { return detecting_; }
    const std::shared_ptr<platform::uikit::NavigationController>& loginViewController() const {
        return loginViewController_;
    }
    const ControllerPtr& fillInfoController() const { return fillInfoController_; }
    const std::shared_ptr<CVXMainTabBarController>& tabController() const { return tabController_; }
    const ControllerPtr& preLoginController() const { return preLoginController_; }

private:
    // A screen of a class registered by name, or a titled placeholder while
    // that screen is not part of the application.
    static ControllerPtr p_makeScreen(const std::string& className);
    void p_reAddNoWifiView();

    std::atomic<bool> bellAtCalling_{false};
    std::shared_ptr<platform::uikit::Window> window_;
    std::shared_ptr<CVXCheckNetwork> checkNetWorkObj_;
    bool detecting_ = false;
    std::shared_ptr<platform::uikit::NavigationController> loginViewController_;
    ControllerPtr fillInfoController_;
    std::shared_ptr<CVXMainTabBarController> tabController_;
    ControllerPtr preLoginController_;
    std::string preferredSSID_;
    bool allowImage_ = false;
};
