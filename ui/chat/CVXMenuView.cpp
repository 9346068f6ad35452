/*
 * Lays an edit menu and tap commands over a view and passes the chosen command on by name.
 * addGesture records the names process-wide and defines an action for each on this view; a tap or
 * a menu choice runs that action, which reaches the delegate through p_forward. Giving up first
 * responder also empties the shared menu.
 */
#include "ui/chat/CVXMenuView.h"

#include <algorithm>
#include <set>

namespace {

// The names installed so far, for the whole process.
std::set<std::string>& installedNames() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

std::shared_ptr<CVXMenuView> CVXMenuView::menuViewWithMenus(std::vector<std::string> menus,
                                                            std::weak_ptr<UIResponder> delegate) {
    return std::make_shared<CVXMenuView>(std::move(menus), std::move(delegate));
}

CVXMenuView::CVXMenuView(std::vector<std::string> menus, std::weak_ptr<UIResponder> delegate)
    : UIView(CGRectZero), menus_(std::move(menus)), delegate_(std::move(delegate)) {
    setUserInteractionEnabled(true);
    setBackgroundColor(std::nullopt);
    p_defineInstalledActions();
}

void CVXMenuView::p_defineInstalledActions() {
    for (const auto& name : installedNames()) {
        defineAction(name, [this, name](UIResponder* sender) { p_forward(name, sender); });
    }
}

void CVXMenuView::p_forward(const std::string& name, UIResponder* sender) {
    // The command may reconfigure the cell, which replaces its menu view:
    // this one lives until the forwarding is over.
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock(); delegate && delegate->canPerformAction(name, sender)) {
        delegate->performAction(name, sender);
    }
    // Done even when the delegate is gone or refuses the command, so the menu's items are cleared
    // either way.
    resignFirstResponder();
}

void CVXMenuView::addGesture(int kind, const std::vector<std::string>& actions) {
    // Inserted first, so the definitions on the next line include this call's own names.
    installedNames().insert(actions.begin(), actions.end());
    p_defineInstalledActions();
    if (kind == 0) {
        actions_ = actions;
        auto press = UILongPressGestureRecognizer::create();
        press->setMinimumPressDuration(1.0);
        press->addHandler([this](UIGestureRecognizer&) { handleLongPress(); });
        // An empty list has no first command to run, so no tap is added.
        addGestureRecognizer(press);
    } else if (kind == 1 && !actions.empty()) {
        auto tap = UITapGestureRecognizer::create();
        std::string first = actions.front();
        tap->addHandler([this, first](UIGestureRecognizer&) { performAction(first, this); });
        addGestureRecognizer(tap);
    }
}

void CVXMenuView::handleLongPress() {
    // The edit menu sends its commands to the first responder, so this view must be it before the
    // menu shows.
    becomeFirstResponder();
    // Titles and commands are paired by position, so unequal counts show no menu.
    if (menus_.empty() || actions_.size() != menus_.size()) {
        return;
    }
    auto& menu = UIMenuController::sharedMenuController();
    if (superview()) {
        // frame() is in the superview's coordinates, so the superview is passed with it.
        menu.setTargetRect(frame(), superview());
    }
    std::vector<UIMenuItem> items;
    for (const auto& title : menus_) {
        // Looks up the first equal title, so repeated titles share a command: titles A, B, A with
        // commands x, y, z give x, y, x.
        auto first = std::find(menus_.begin(), menus_.end(), title) - menus_.begin();
        items.push_back({title, actions_[static_cast<size_t>(first)]});
    }
    menu.setMenuItems(std::move(items));
    menu.setMenuVisible(true, true);
}

bool CVXMenuView::resignFirstResponder() {
    bool resigned = UIView::resignFirstResponder();
    UIMenuController::sharedMenuController().setMenuItems({});
    return resigned;
}
