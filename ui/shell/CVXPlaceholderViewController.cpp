/*
 * Builds a plain screen that shows a name in its middle, and makes it the storyboard's fallback
 * scene before any caller needs it. The view is laid out once on load with its back button hidden;
 * each appearance then decides from the navigation stack and the presenting controller whether the
 * button shows.
 */
#include "ui/shell/CVXPlaceholderViewController.h"

#include "platform/graphics/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/TabBarController.h"
#include "ui/shell/CVXTabBarShowing.h"

using namespace platform::uikit;

namespace {

// Scenes not built yet open as a stand-in named after the scene.
[[maybe_unused]] const bool installFallback = [] {
    // Runs as the constant is initialized. With an empty identifier the storyboard's name is the
    // title: "Message" and "" give "Message".
    Storyboard::setFallbackScene([](const std::string& storyboard, const std::string& identifier) {
        return std::make_shared<CVXPlaceholderViewController>(identifier.empty() ? storyboard
                                                                                 : identifier);
    });
    return true;
}();

}  // namespace

CVXPlaceholderViewController::CVXPlaceholderViewController(std::string name) {
    setTitle(std::move(name));
}

void CVXPlaceholderViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto& root = *view();
    root.setBackgroundColor(Color::whiteColor());
    Rect b = root.bounds();
    // Centred on a 40-point height: in a view 480 high it starts at 480 / 2 - 20 = 220 and ends at
    // 260. The flexible margins keep it there when the view is resized.
    auto label = Label::create({20, b.size.height / 2 - 20, b.size.width - 40, 40});
    label->setText(title());
    label->setFont(platform::graphics::Font::systemFontOfSize(18));
    label->setTextColor(Color::grayColor());
    label->setTextAlignment(platform::graphics::TextAlignment::Center);
    label->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin | FlexibleBottomMargin);
    root.addSubview(label);
    back_ = Button::buttonWithType(ButtonType::System);
    back_->setFrame({8, 20, 64, 44});
    back_->setTitle("返回", ControlStateNormal);
    back_->setTitleColor(Color::grayColor(), ControlStateNormal);
    back_->setHidden(true);
    // The screen owns the button and the button owns its handler, so a strong pointer here would
    // keep the screen alive for good.
    std::weak_ptr<ViewController> weak =
        std::static_pointer_cast<ViewController>(shared_from_this());
    back_->addHandler(
        [weak](Control&, uint32_t) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Pops only while this screen is on top with another below it, so a tap can't pop some
            // other screen; otherwise it was presented and is dismissed.
            auto* nav = self->navigationController();
            if (nav && nav->viewControllers().size() > 1 &&
                nav->topViewController() == self.get()) {
                nav->popViewControllerAnimated(true);
            } else {
                self->dismissViewControllerAnimated(true);
            }
        },
        ControlEventTouchUpInside);
    root.addSubview(back_);
}

void CVXPlaceholderViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto* nav = navigationController();
    bool pushed = nav && nav->viewControllers().size() > 1;
    // A first screen inside a presented navigation controller counts as presented too.
    bool presented = presentingViewController() != nullptr ||
                     (nav && nav->presentingViewController() != nullptr);
    back_->setHidden(!pushed && !presented);
    auto* tabs = dynamic_cast<CVXTabBarShowing*>(tabBarController());
    // Pushed screens leave the bar as it is; without a navigation controller the screen is itself
    // the tab's first.
    if (tabs && (!nav || nav->viewControllers().front().get() == this)) {
        tabs->showTabbarViewWithAnimate();
    }
}
