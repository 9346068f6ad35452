// The automatic login with the stored credentials, and the screen it leads to.
#include "platform/dispatch/Queue.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXScreenHelpers.h"

void CVXAppDelegate::p_performAutoLogin() {
    if (!login_->wasAuthorized() || login_->isLoggedIn()) {
        return;
    }
    auto overlay = c_progressShowWindow();
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    login_->authorize([weak, overlay](const CVXStatusInfo& status) {
        platform::dispatch::mainQueue()->async([weak, overlay, status] {
            if (overlay) {
                overlay->removeFromSuperview();
            }
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // A success that asks for the profile to be completed counts as a
            // failure here: the login screens handle that case.
            if (status.isError() || status.errorCode() != 0) {
                if (self->login_->isLoggedIn()) {
                    self->login_->unauthorize();
                }
                self->setRootViewController("PRELOGIN");
            } else {
                self->setRootViewController("MAIN");
            }
        });
    });
}
