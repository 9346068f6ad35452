// The harness's operations on alerts, menus and the screens on top.
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TextField.h"

namespace platform::uikit {

// The list's last entry counts as the one on top. The caller gets a plain pointer and doesn't own
// the alert.
ShownAlert* Harness::shownAlert() const {
    const auto& shown = ShownAlert::shown();
    return shown.empty() ? nullptr : shown.back();
}

bool Harness::pressAlertButton(const std::string& title) {
    ShownAlert* alert = shownAlert();
    // With no alert the press is skipped, but the queue is still drained.
    bool pressed = alert && alert->pressButtonWithTitle(title);
    dispatch::drainMainQueue();
    return pressed;
}

bool Harness::enterAlertText(const std::string& text, size_t field) {
    ShownAlert* alert = shownAlert();
    if (!alert) {
        return false;
    }
    auto fields = alert->alertTextFields();
    // Fields count from 0, so an alert with one field accepts 0 and refuses 1.
    if (field >= fields.size()) {
        return false;
    }
    fields[field]->setText(text);
    return true;
}

// Walks from the root towards the visible screen. A presented screen is followed first because it
// covers the container that presented it. Tabs holding a navigation controller that shows one
// screen give three entries: tabs, navigation, screen. The walk ends at a plain screen or at a
// container that has nothing to show.
std::vector<ViewController*> Harness::screensOnTop() const {
    std::vector<ViewController*> out;
    ViewController* c = window_->rootViewController().get();
    while (c) {
        out.push_back(c);
        if (ViewController* p = c->presentedViewController()) {
            c = p;
        } else if (auto* nav = dynamic_cast<NavigationController*>(c)) {
            c = nav->topViewController();
        } else if (auto* tabs = dynamic_cast<TabBarController*>(c)) {
            c = tabs->selectedViewController();
        } else {
            c = nullptr;
        }
    }
    return out;
}

// Null only when the window has no root controller.
ViewController* Harness::topViewController() const {
    auto chain = screensOnTop();
    return chain.empty() ? nullptr : chain.back();
}

bool Harness::pressMenuItem(const std::string& title) {
    bool pressed = MenuController::sharedMenuController().pressItemWithTitle(title);
    dispatch::drainMainQueue();
    return pressed;
}

}  // namespace platform::uikit
