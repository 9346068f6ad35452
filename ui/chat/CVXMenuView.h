// The transparent view over a chat bubble: a long press shows the edit menu
// with its titles, a tap runs one command; a chosen command is forwarded by
// name to the delegate (the cell), only when the delegate answers it. Every
// command name installed on any menu view is answered by the menu views made
// or installed after it, as if it were an operation of their class. Main
// queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIKitNames.h"

class CVXMenuView : public UIView {
public:
    static std::shared_ptr<CVXMenuView> menuViewWithMenus(std::vector<std::string> menus,
                                                          std::weak_ptr<UIResponder> delegate);
    CVXMenuView(std::vector<std::string> menus, std::weak_ptr<UIResponder> delegate);

    // Kind 0: a long press (1 s) shows the menu, one command per title. Kind
    // 1: a tap runs the first command. Any other kind only installs the names.
    void addGesture(int kind, const std::vector<std::string>& actions);
    void handleLongPress();

    bool canBecomeFirstResponder() const override { return true; }
    bool resignFirstResponder() override;

    const std::vector<std::string>& menus() const { return menus_; }
    const std::vector<std::string>& actions() const { return actions_; }
    std::shared_ptr<UIResponder> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIResponder> delegate) { delegate_ = std::move(delegate); }

private:
    void p_defineInstalledActions();
    void p_forward(const std::string& name, UIResponder* sender);

    std::vector<std::string> menus_;
    std::vector<std::string> actions_;
    std::weak_ptr<UIResponder> delegate_;
};
