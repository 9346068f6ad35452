// Finding what a finger would tap in a screen's view tree.
#pragma once

#include <string>

#include "platform/uikit/UIKitNames.h"

namespace uitests {

// The first button under `view` (itself included) showing `title`, or null.
inline UIButton* buttonTitled(UIView& view, const std::string& title) {
    if (auto* b = dynamic_cast<UIButton*>(&view); b && b->currentTitle() == title) {
        return b;
    }
    for (const auto& sub : view.subviews()) {
        if (auto* found = buttonTitled(*sub, title)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace uitests
