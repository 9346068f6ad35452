/*
 * Sends one friend request and then takes the user back down the navigation stack. A tap on send
 * passes the typed or default reason to the user object, whose answer is moved to the main queue
 * before it touches the form. A failure unlocks the form for another try; a success stores the
 * cabin choice, tells the delegate, shows the toast and pops after a delay. The user and the
 * return depth must be set before sending. Screen callbacks hold the form weakly, so closing it
 * early is allowed for.
 */
#include "ui/contacts/CVXCheckFriendsViewController.h"

#include "modules/users/CVXUser.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/Storyboard.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace {

// What the passenger grants the user: shown only with a stored record that
// says so (no record reads as hidden).
bool grantsCabin(const CVXUser& user) {
    // The conditional yields a temporary value, which the const reference keeps alive to the end
    // of the function. A record without the property gives a null flag and reads as not granted,
    // before toBool is tried.
    auto record = user.permissionSettingInfoforUser(true);
    const CVXValue& flag = record ? record->property("cabinvisible") : CVXValue();
    return !flag.isNull() && flag.toBool();
}

}  // namespace

void CVXCheckFriendsViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    CVXSetCustomBackButton();
    p_initView();
}

void CVXCheckFriendsViewController::viewDidAppear(bool animated) {
    CVXViewController::viewDidAppear(animated);
    // Focus waits until the form is on screen; viewDidDisappear gives it back so the keyboard does
    // not stay behind.
    if (contentTextField) {
        contentTextField->becomeFirstResponder();
    }
    if (deleteButton) {
        deleteButton->setAlpha(0);
    }
}

void CVXCheckFriendsViewController::viewDidDisappear(bool animated) {
    CVXViewController::viewDidDisappear(animated);
    if (contentTextField) {
        contentTextField->resignFirstResponder();
    }
}

void CVXCheckFriendsViewController::p_initView() {
    if (sendButton) {
        CVXSetUpRoundButton(*sendButton);
    }
    if (cabinVisibleSwitch) {
        cabinVisibleSwitch->setOn(user_ && grantsCabin(*user_));
    }
}

void CVXCheckFriendsViewController::addFriendsMethodButtonAction() {
    // One request at a time. After a failure sending_ is cleared; after a success it stays set, so
    // further taps during the toast do not send a second request.
    if (!user_ || sending_) {
        return;
    }
    std::string reason = contentTextField ? contentTextField->text() : "";
    if (reason.empty()) {
        reason = platform::foundation::localizedString("STR_APPLY_ADD_FRIEND_REASON");
    }
    sending_ = true;
    std::weak_ptr<CVXCheckFriendsViewController> weak =
        std::static_pointer_cast<CVXCheckFriendsViewController>(shared_from_this());
    // The answer's queue is not assumed: only the failed flag is worked out there, and the form is
    // locked and touched on the main queue.
    user_->requestBeFriendWithReason(reason, [weak](CVXResponsePtr response) {
        bool failed = !response || response->status().isError();
        platform::dispatch::mainQueue()->async([weak, failed] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->sending_ = false;
            if (failed) {
                c_showAlertWithMessage(
                    *self, platform::foundation::localizedString("ERROR_REQUEST_ERROR"));
                return;
            }
            // The switch is read when the answer arrives, so a change made while the request was
            // running still counts. A form without the switch stores false.
            self->p_sent(self->cabinVisibleSwitch && self->cabinVisibleSwitch->isOn());
        });
    });
}

// Needs a non-null user_, which the send action has checked before the request. The choice is
// stored before the delegate is told, so the delegate can already read it.
void CVXCheckFriendsViewController::p_sent(bool cabinVisible) {
    // The choice counts only for a request that went out.
    user_->configPermissionSettingUsingBlock([cabinVisible](const auto& record) {
        if (record) {
            record->setProperty("cabinvisible", CVXValue(cabinVisible));
        }
    });
    if (auto delegate = delegate_.lock()) {
        delegate->addFriendState(user_);
    }
    c_toastShowMessage(*this, platform::foundation::localizedString("STR_MSG_SEND_SUCCESS"));
    std::weak_ptr<CVXCheckFriendsViewController> weak =
        std::static_pointer_cast<CVXCheckFriendsViewController>(shared_from_this());
    // kToastSeconds becomes whole milliseconds: 2.0 * 1000 = 2000. The navigation controller is
    // tested in the block because p_popViewController uses it unchecked.
    platform::dispatch::mainQueue()->after(
        std::chrono::milliseconds(static_cast<int>(kToastSeconds * 1000)), [weak] {
            // A form closed meanwhile does nothing.
            if (auto self = weak.lock(); self && self->navigationController()) {
                self->p_popViewController();
            }
        });
}

void CVXCheckFriendsViewController::p_popViewController() {
    auto* nav = navigationController();
    // A reference to the controller's own stack, which a pop may change; each pop is therefore
    // followed by a return and the loop never goes on over it.
    const auto& stack = nav->viewControllers();
    for (const auto& c : stack) {
        if (platform::uikit::ClassRegistry::isKindOfClass(*c, "CVXQRCodeViewController")) {
            nav->popToRootViewControllerAnimated(true);
            return;
        }
    }
    // The test for less than 1 comes first, so a negative depth never reaches the unsigned cast.
    // With four screens, 0 and 5 go to the root, while 2 is handed on as 2.
    if (backDeep_ < 1 || size_t(backDeep_) > stack.size()) {
        nav->popToRootViewControllerAnimated(true);
        return;
    }
    c_popToViewControllerIndex(*this, size_t(backDeep_));
}

void CVXCheckFriendsViewController::deleteButtonAction() {
    if (deleteButton) {
        deleteButton->setAlpha(0);
    }
    if (contentTextField) {
        contentTextField->setText("");
    }
}

// Shows the button once there is text; deleteButtonAction hides it again when it empties the
// field.
void CVXCheckFriendsViewController::editChange() {
    if (contentTextField && deleteButton && !contentTextField->text().empty()) {
        deleteButton->setAlpha(1);
    }
}

void CVXCheckFriendsViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
