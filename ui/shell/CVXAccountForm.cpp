/*
 * Checks text typed into account fields and carries a password change from a screen to the account
 * manager and back. The request runs under an overlay, and its answer is moved to the main queue
 * before a view is touched. Screen and overlay are held weakly meanwhile, so a pending request
 * keeps neither alive.
 */
#include "ui/shell/CVXAccountForm.h"

#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace cvxaccount {

bool isBlank(const std::string& text) {
    return platform::foundation::trimWhitespace(text).empty();
}

size_t textLength(const std::string& text) {
    // A character outside the basic plane, such as most emoji, takes two units and so counts as 2.
    return platform::graphics::utf16Length(text);
}

bool acceptsChange(const std::string& current, NSRange range, const std::string& replacement,
                   size_t limit) {
    if (textLength(current) < limit) {
        return true;
    }
    // At a limit of 20 with 20 units typed, replacing 3 units by 2 passes and by 4 does not. A
    // deletion has an empty replacement and passes.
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

void sendPasswordChange(platform::uikit::ViewController& screen, const std::string& oldPassword,
                        const std::string& newPassword, std::function<void()> changed) {
    using platform::foundation::localizedString;
    auto accounts = CorvexManager::sharedInstance()->accountManager();
    // Tested before the overlay is made, so this early return leaves nothing on screen to remove;
    // `changed` is not called.
    if (!accounts || !screen.view()) {
        c_showAlertWithMessage(screen, localizedString("修改失败，请稍后再试"));
        return;
    }
    auto overlay = platform::uikit::ProgressOverlay::showHUDAddedTo(*screen.view(), true);
    overlay->setDimBackground(true);
    overlay->setLabelText(localizedString("STR_OPERATE_WAITING"));
    std::weak_ptr<platform::uikit::ProgressOverlay> weakOverlay = overlay;
    std::weak_ptr<platform::uikit::ViewController> weak =
        std::static_pointer_cast<platform::uikit::ViewController>(screen.shared_from_this());
    accounts->updatePasswordWithOldPassword(
        oldPassword, newPassword,
        [weak, weakOverlay, changed = std::move(changed)](const CVXStatusInfo& status) {
            // The status is copied into the block, since the reference may be gone by the time the
            // main queue runs it.
            onMain([weak, weakOverlay, changed, status] {
                // Comes before the screen test, so the overlay goes even when the screen no longer
                // exists.
                removeOverlay(weakOverlay);
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                if (status.isError()) {
                    c_showAlertWithMessage(
                        *self, localizedString(status.errorInfo() == "Incorrect original password"
                                                   ? "原始密码错误"
                                                   : "修改失败，请稍后再试"));
                    return;
                }
                // Called without a test, so the caller must pass a function that is not empty.
                changed();
            });
        });
}

}  // namespace cvxaccount
