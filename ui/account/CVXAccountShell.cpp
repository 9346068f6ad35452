/*
 * Builds the one shared set of callbacks through which the account screens reach the application
 * delegate and the network probe; the delegate is looked up anew on each call, and without one the
 * answer is false, empty or null.
 */
#include "ui/account/CVXAccountShell.h"

#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXCheckNetwork.h"

// The reference is to the shared object itself, so a callback replaced through it stays replaced
// for later callers.
CVXAccountShell& CVXAccountShell::shared() {
    static CVXAccountShell shell{
        [](const std::string& name) {
            auto app = CVXAppDelegate::shared();
            return app && app->setRootViewController(name);
        },
        [](int mode) { return CVXNoWifiView::checkNetShow(mode).has_value(); },
        [] {
            auto app = CVXAppDelegate::shared();
            return app ? app->preferredSSID() : std::string();
        },
        [] {
            auto app = CVXAppDelegate::shared();
            return app && app->isDetecting();
        },
        [] {
            auto app = CVXAppDelegate::shared();
            if (auto checker = app ? app->checkNetWorkObj() : nullptr) {
                checker->showNoWifiView();
            }
        },
        [] {
            auto app = CVXAppDelegate::shared();
            return app ? app->fillInfoController() : nullptr;
        },
    };
    return shell;
}
