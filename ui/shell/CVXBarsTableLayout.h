// What the pushed table screens share in their look: a table over the
// background picture, starting under the status bar and the translucent
// navigation bar and scrolling beneath them; and, pushed, the main tab bar
// slid away.
#pragma once

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXMainTabBarController.h"

inline constexpr double kCVXBarsHeight = 64;

inline void CVXSetUpBarsTable(UITableView& table) {
    table.setBackgroundView(UIImageView::withImage(UIImage::named("background")));
    table.setContentInset({kCVXBarsHeight, 0, 0, 0});
    table.setScrollIndicatorInsets({kCVXBarsHeight, 0, 0, 0});
    table.setContentOffset({0, -kCVXBarsHeight});
}

inline void CVXHideMainTabBar(UIViewController& screen) {
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(screen.tabBarController())) {
        tabs->hideTabbarViewWithAnimate();
    }
}
