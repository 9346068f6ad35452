// Screens side by side behind a tab bar: one is selected and shows, the bar
// (49 points at the bottom, hideable) has a button per screen's tab bar item;
// a screen may put a bar of its own on the view instead. Main queue only; the
// controller owns its screens.
#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/ViewController.h"

namespace platform::uikit {

class Button;
class TabBarController;

class TabBar : public View {
public:
    static constexpr double kHeight = 49;
    using View::View;
    void showItems(const std::vector<TabBarItem*>& items, size_t selected,
                   std::function<void(size_t)> pressed);
    // The button of each item, in order.
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    void draw(graphics::Context& context, const Rect& rect) override;

private:
    std::vector<std::shared_ptr<Button>> buttons_;
};

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    // Asked when a person picks a tab; false keeps the current one.
    virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void didSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
public:
    TabBarController() = default;

    const std::vector<Ptr>& viewControllers() const { return tabs_; }
    void setViewControllers(std::vector<Ptr> controllers, bool animated = false);
    // An index out of range changes nothing.
    size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(size_t index);
    ViewController* selectedViewController() const;
    ViewController* childViewControllerForStatusBarStyle() const override {
        return selectedViewController();
    }
    void setSelectedViewController(const ViewController* controller);

    TabBar& tabBar();
    // What a tap on the bar's button does: asks the delegate, selects, tells it.
    void selectByUser(size_t index);
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }

    void loadView() override;

protected:
    TabBarController* asTabBarController() override { return this; }
    std::vector<ViewController*> visibleChildren() const override;

private:
    void place(ViewController& c);
    void updateBar();

    std::vector<Ptr> tabs_;
    size_t selected_ = 0;
    std::shared_ptr<TabBar> bar_;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace platform::uikit
