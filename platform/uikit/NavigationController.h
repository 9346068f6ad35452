// A stack of screens under a navigation bar: push, pop, pop to the root or to
// a screen, replace the stack; the top screen's view fills the controller's
// view and the bar shows its navigation item with a back button to the one
// below. Main queue only; the controller owns the screens of its stack.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/uikit/ViewController.h"

namespace platform::uikit {

class Button;
class Label;
class NavigationController;

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

// The bar's look. appearance() holds what every new bar starts with.
struct BarAppearance {
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
    std::optional<Color> titleColor;
    std::shared_ptr<graphics::Image> backgroundImage;
    std::shared_ptr<graphics::Image> shadowImage;
    BarStyle barStyle = BarStyle::Default;
    bool translucent = true;
};

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;
    explicit NavigationBar(const Rect& frame);
    static BarAppearance& appearance();

    BarAppearance& look() { return look_; }
    // Rebuilds the title, back button and items from the stack's items.
    void showItems(NavigationItem* top, NavigationItem* below, std::function<void()> back);
    // Asked for when an item shown needs the bar laid out again.
    void setItemsChanged(std::function<void()> changed) { itemsChanged_ = std::move(changed); }
    Label* titleLabel() const { return title_.get(); }
    Button* backButton() const { return back_.get(); }
    void draw(graphics::Context& context, const Rect& rect) override;

private:
    // Shortens the shown title before its kept tail until it fits.
    void p_shortenTitleKeepingTail(size_t kept);

    BarAppearance look_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Button> back_;
    std::vector<View::Ptr> items_;
    std::function<void()> itemsChanged_;
};

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool) {}
};

class NavigationController : public ViewController {
public:
    static std::shared_ptr<NavigationController> withRoot(const Ptr& root);
    NavigationController() = default;

    const std::vector<Ptr>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<Ptr> controllers, bool animated = false);
    ViewController* topViewController() const;
    // The top screen, or what it presents.
    ViewController* visibleViewController() const;

    void pushViewController(const Ptr& controller, bool animated);
    // The popped screen (null when only the root is left).
    Ptr popViewControllerAnimated(bool animated);
    std::vector<Ptr> popToRootViewControllerAnimated(bool animated);
    std::vector<Ptr> popToViewController(const ViewController* controller, bool animated);

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    // The shown bar decides the status bar's look (light over a dark bar);
    // without a bar, the top screen does.
    std::optional<int> preferredStatusBarStyle() const override;
    ViewController* childViewControllerForStatusBarStyle() const override;
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // Shows the top screen's navigation item again after it changed.
    void updateNavigationBar();

    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }

    void loadView() override;

protected:
    NavigationController* asNavigationController() override { return this; }
    std::vector<ViewController*> visibleChildren() const override;

private:
    // Moves from `from` (leaving) to the new top, with appearance calls when
    // this controller shows.
    void transition(const Ptr& from, std::vector<Ptr> leaving, bool animated, double duration);
    void place(ViewController& c);

    std::vector<Ptr> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
    bool barUpdateQueued_ = false;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace platform::uikit
