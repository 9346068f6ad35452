// A counter badge: "0" hides it, texts longer than two characters read
// "...", and it widens to fit its text, never narrower than it is high.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"

class CVXBadgeLabel : public UILabel {
public:
    static std::shared_ptr<CVXBadgeLabel> create(const CGRect& frame = {}) {
        return std::make_shared<CVXBadgeLabel>(frame);
    }
    using UILabel::UILabel;

    void setText(std::string text);
};
