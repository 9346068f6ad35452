// What the scenes of the contact and friend screens build from: the screen
// width, a weak handle of the screen for actions, and the plain blue button
// whose touch-up runs an action. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"

namespace cvxscenes {

inline double screenWidth() {
    return UIScreen::mainScreen().bounds().size.width;
}

template <class T>
std::weak_ptr<T> weakOf(T& c) {
    return std::static_pointer_cast<T>(c.shared_from_this());
}

inline std::shared_ptr<UIButton> button(const CGRect& frame, const std::string& title, int64_t tag,
                                        std::function<void(UIButton&)> action) {
    auto b = UIButton::buttonWithType(UIButtonType::Custom);
    b->setFrame(frame);
    b->setTag(tag);
    b->setTitle(title, platform::uikit::ControlStateNormal);
    b->setTitleColor(UIColor::whiteColor(), platform::uikit::ControlStateNormal);
    b->setBackgroundColor(UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0));
    b->addHandler([action](UIControl& sender, uint32_t) { action(static_cast<UIButton&>(sender)); },
                  platform::uikit::ControlEventTouchUpInside);
    return b;
}

}  // namespace cvxscenes
