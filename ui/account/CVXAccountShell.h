// What the account screens need of the application around them: switching
// the window's root by name, the ship-network probe and the no-Wi-Fi banner,
// the ship's Wi-Fi name, and the kept profile-completion screen. The
// application delegate fills these in when it starts; until then a switch
// does nothing and the probe reports the ship reachable. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"

struct CVXAccountShell {
    // "MAIN", "LOGIN", "PRELOGIN", …; false when nothing switched.
    std::function<bool(const std::string& name)> setRootViewController;
    // Whether the ship's help page answered (the probe's "wifi"), by mode.
    std::function<bool(int mode)> checkNetShow;
    std::function<std::string()> preferredSSID;
    std::function<bool()> isDetecting;
    std::function<void()> showNoWifiView;
    std::function<std::shared_ptr<UIViewController>()> fillInfoController;

    static CVXAccountShell& shared();
};
