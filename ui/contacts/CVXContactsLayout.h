// The contact screens' tables start under the status bar and the translucent
// navigation bar and scroll beneath them.
#pragma once

#include "platform/uikit/UIKitNames.h"

inline constexpr double kCVXBarsHeight = 64;

inline void CVXPlaceBelowBars(UITableView& table) {
    table.setContentInset({kCVXBarsHeight, 0, 0, 0});
    table.setScrollIndicatorInsets({kCVXBarsHeight, 0, 0, 0});
    table.setContentOffset({0, -kCVXBarsHeight});
}
