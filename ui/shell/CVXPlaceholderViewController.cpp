#include "ui/shell/CVXPlaceholderViewController.h"

#include "platform/graphics/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"
#include "ui/shell/CVXTabBarShowing.h"

using namespace platform::uikit;

CVXPlaceholderViewController::CVXPlaceholderViewController(std::string name) {
    setTitle(std::move(name));
}

void CVXPlaceholderViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto& root = *view();
    root.setBackgroundColor(Color::whiteColor());
    Rect b = root.bounds();
    auto label = Label::create({20, b.size.height / 2 - 20, b.size.width - 40, 40});
    label->setText(title());
    label->setFont(platform::graphics::Font::systemFontOfSize(18));
    label->setTextColor(Color::grayColor());
    label->setTextAlignment(platform::graphics::TextAlignment::Center);
    label->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin | FlexibleBottomMargin);
    root.addSubview(label);
}

void CVXPlaceholderViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto* tabs = dynamic_cast<CVXTabBarShowing*>(tabBarController());
    auto* nav = navigationController();
    if (tabs && (!nav || nav->viewControllers().front().get() == this)) {
        tabs->showTabbarViewWithAnimate();
    }
}
