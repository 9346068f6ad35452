// What a tab's first screen asks of the main tabs: their own bar back in
// view. Main queue only.
#pragma once

class CVXTabBarShowing {
public:
    virtual ~CVXTabBarShowing() = default;
    virtual void showTabbarViewWithAnimate() = 0;
};
