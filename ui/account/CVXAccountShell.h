// What the account screens need of the application around them: switching
// the window's root by name, the ship-network probe and the no-Wi-Fi banner,
// the ship's Wi-Fi name, and the kept profile-completion screen. By default
// each goes to the application delegate and the probe; a test replaces the
// ones whose state it cannot set up for real. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

struct CVXAccountShell {
    // "MAIN", "LOGIN", "PRELOGIN", …; false when nothing switched.
    std::function<bool(const std::string& name)> setRootViewController;
    // Whether the ship's help page answered (the probe's "wifi"), by mode.
    std::function<bool(int mode)> checkNetShow;
    std::function<std::string()> preferredSSID;
    // Whether the ship Wi-Fi checker is running.
    std::function<bool()> isDetecting;
    std::function<void()> showNoWifiView;
    std::function<std::shared_ptr<platform::uikit::ViewController>()> fillInfoController;

    static CVXAccountShell& shared();
};
