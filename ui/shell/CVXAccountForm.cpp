#include "ui/shell/CVXAccountForm.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Text.h"

namespace cvxaccount {

bool isBlank(const std::string& text) {
    return platform::foundation::trimWhitespace(text).empty();
}

size_t textLength(const std::string& text) {
    return platform::graphics::utf16Length(text);
}

bool acceptsChange(const std::string& current, NSRange range, const std::string& replacement,
                   size_t limit) {
    if (textLength(current) < limit) {
        return true;
    }
    return textLength(replacement) <= range.length;
}

void onMain(std::function<void()> block) {
    platform::dispatch::mainQueue()->async(std::move(block));
}

void removeOverlay(const std::weak_ptr<platform::uikit::ProgressOverlay>& overlay) {
    if (auto o = overlay.lock()) {
        o->hide(false);
        o->removeFromSuperview();
    }
}

}  // namespace cvxaccount
