/*
 * Takes a user from login to the main tabs through an optional password change and the completion
 * of the profile. On the password screen the confirm button checks and sends the change, then
 * p_changed remembers the new password, while the skip button sends nothing. Both paths end in
 * p_onAuthorizeSucceed, which routes by statusCode, so that code has to be set before either
 * button is used. The profile screen receives the same code, picks its form by it when its view
 * loads, and sends either form through p_sendProfile, which switches to the main tabs on success.
 */
#include "ui/account/CVXModPwdViewController.h"

#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "ui/account/CVXAccountShell.h"
#include "ui/account/CVXLoginInfoView.h"
#include "ui/shell/CVXAccountForm.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::foundation::localizedString;

const platform::uikit::ClassRegistrar<CVXModPwdViewController> modPwdClass(
    "CVXModPwdViewController");
const platform::uikit::ClassRegistrar<CVXFillInfoViewController> fillInfoClass(
    "CVXFillInfoViewController");

// A field that no longer exists reads as empty text, so callers need no null check of their own.
std::string textOf(const std::weak_ptr<UITextField>& field) {
    auto f = field.lock();
    return f ? f->text() : std::string();
}

constexpr const char* kPhoneMessage = "请输入正确的手机号码！";

}  // namespace

void CVXModPwdViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    for (const auto* panel : {&viewOldPwd, &viewModifyPwd, &viewRemodiyPwd}) {
        if (auto p = panel->lock()) {
            c_setCornerRadius(*p, 10);
        }
    }
}

void CVXModPwdViewController::viewWillAppear(bool animated) {
    CVXViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true, animated);
    }
}

// The bar belongs to the navigation controller, not to this screen, so the hiding done in
// viewWillAppear has to be undone here. Otherwise the next screen on the same stack would come up
// without its bar.
void CVXModPwdViewController::viewWillDisappear(bool animated) {
    CVXViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
    }
}

bool CVXModPwdViewController::textFieldShouldChangeCharactersInRange(
    UITextField& field, NSRange range, const std::string& replacement) {
    return cvxaccount::acceptsChange(field.text(), range, replacement, kPasswordLimit);
}

void CVXModPwdViewController::touchesBegan(const platform::uikit::TouchSet& touches,
                                           const platform::uikit::Event& event) {
    p_resignFirstResponder();
    CVXViewController::touchesBegan(touches, event);
}

// Skipping leaves the remembered password as it is. The fields are emptied first because a pushed
// profile screen leaves this one on the stack, along with whatever was typed in it.
void CVXModPwdViewController::passButtonModifyAction(UIResponder*) {
    p_clearData();
    p_resignFirstResponder();
    p_onAuthorizeSucceed();
}

void CVXModPwdViewController::confirmButtonModifyAction(UIResponder*) {
    const std::string oldPassword = textOf(oldPasswordTextField);
    const std::string newPassword = textOf(modifyPasswordTextField);
    const std::string again = textOf(remodifyPasswordTextField);
    auto shorter = [](const std::string& s) { return cvxaccount::textLength(s) < 3; };
    auto longer = [](const std::string& s) { return cvxaccount::textLength(s) > kPasswordLimit; };
    // The order decides which message appears, since the loop below stops at the first failed
    // entry. With old "ab", new "abcd" and again "abce" both the mismatch and the minimum length
    // fail, and only the mismatch is shown. Lengths from 3 to 7 pass.
    const std::pair<bool, const char*> checks[] = {
        {cvxaccount::isBlank(oldPassword), "原始密码不能为空"},
        {cvxaccount::isBlank(newPassword), "新密码不能为空"},
        {newPassword != again, "两次输入密码不一致"},
        {shorter(oldPassword) || shorter(newPassword) || shorter(again), "密码不可少于3位"},
        {longer(oldPassword) || longer(newPassword) || longer(again), "密码不可大于7位"},
        {newPassword == oldPassword, "新旧密码不能相同"},
    };
    for (const auto& [failed, key] : checks) {
        if (failed) {
            c_showAlertWithMessage(*this, localizedString(key));
            return;
        }
    }
    // Held weakly so that a pending request does not keep the screen alive.
    std::weak_ptr<CVXModPwdViewController> weak =
        std::static_pointer_cast<CVXModPwdViewController>(shared_from_this());
    // The callback carries its own copy of the new password, so editing the field while the
    // request runs cannot change what p_changed goes on to remember.
    cvxaccount::sendPasswordChange(*this, oldPassword, newPassword, [weak, newPassword] {
        if (auto self = weak.lock()) {
            self->p_changed(newPassword);
        }
    });
}

void CVXModPwdViewController::p_changed(const std::string& newPassword) {
    auto toast = platform::uikit::ProgressOverlay::showHUDAddedTo(*view(), true);
    toast->setMode(platform::uikit::ProgressOverlayMode::Text);
    toast->setLabelText(localizedString("修改成功"));
    toast->setRemoveFromSuperViewOnHide(true);
    std::weak_ptr<CVXModPwdViewController> weak =
        std::static_pointer_cast<CVXModPwdViewController>(shared_from_this());
    // The task is empty because the change is already done; the call serves to show the notice,
    // and the steps that leave the screen wait in the completion block.
    toast->showWhileExecuting([] {},
                              [weak, newPassword] {
                                  // The new password is known to work: it replaces the remembered
                                  // one.
                                  cvxaccount::rememberPassword(newPassword);
                                  // Remembering the password does not depend on the screen, while
                                  // clearing and routing do, so only these sit behind the lock.
                                  if (auto self = weak.lock()) {
                                      self->p_clearData();
                                      self->p_resignFirstResponder();
                                      self->p_onAuthorizeSucceed();
                                  }
                              },
                              true);
}

// Code 0 opens the main tabs, 1 and 2 lead to the profile screen, and any other value leaves the
// user here without a message. The skip button and a successful change share this method, so a new
// code needs handling only here and in the profile screen's choice of form.
void CVXModPwdViewController::p_onAuthorizeSucceed() {
    if (statusCode == 0) {
        CVXAccountShell::shared().setRootViewController("MAIN");
        return;
    }
    if (statusCode != 1 && statusCode != 2) {
        return;
    }
    // The cast yields null for a missing controller as well as for one of another class, and in
    // both cases no navigation takes place.
    auto next = std::dynamic_pointer_cast<CVXFillInfoViewController>(
        CVXAccountShell::shared().fillInfoController());
    if (!next) {
        return;
    }
    // Must come before the push: the profile screen reads the code once, in its viewDidLoad, and a
    // later assignment would not switch the form.
    next->statusCode = statusCode;
    if (auto* nav = navigationController()) {
        nav->pushViewController(next, false);
    }
}

void CVXModPwdViewController::p_clearData() {
    for (const auto* field :
         {&oldPasswordTextField, &modifyPasswordTextField, &remodifyPasswordTextField}) {
        if (auto f = field->lock()) {
            f->setText("");
        }
    }
}

// Nothing records which field has the keyboard, so all three are asked to give it up.
void CVXModPwdViewController::p_resignFirstResponder() {
    for (const auto* field :
         {&oldPasswordTextField, &modifyPasswordTextField, &remodifyPasswordTextField}) {
        if (auto f = field->lock()) {
            f->resignFirstResponder();
        }
    }
}

void CVXFillInfoViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    navigationItem().setHidesBackButton(true);
    for (const auto* panel : {&viewphoneOnPhoneInfo, &viewName, &viewRoom, &viewPhoneOnAllInfo}) {
        if (auto p = panel->lock()) {
            c_setCornerRadius(*p, 10);
        }
    }
    // The two panels get opposite values, so one form shows at a time: code 1 shows viewAllInfo
    // and hides viewPhoneInfo, code 2 does the reverse.
    const bool full = statusCode == 1;
    if (auto all = viewAllInfo.lock()) {
        all->setHidden(!full);
    }
    if (auto phone = viewPhoneInfo.lock()) {
        phone->setHidden(full);
    }
    // Loaded once and kept hidden until clickShowIntroduction reveals it. When loading gives null,
    // that action does nothing.
    loginInfoView_ = CVXLoginInfoView::loadHidden();
    if (loginInfoView_) {
        view()->addSubview(loginInfoView_);
    }
    c_enableTapHideKeyboard(*view());
}

// Limits go by tag: 4 for the room, 20 for the telephone field of either form. A field with
// another tag takes any change, so its content is checked, if at all, only on sending.
bool CVXFillInfoViewController::textFieldShouldChangeCharactersInRange(
    UITextField& field, NSRange range, const std::string& replacement) {
    if (field.tag() == kRoomTag) {
        return cvxaccount::acceptsChange(field.text(), range, replacement, 4);
    }
    if (field.tag() == kPhoneTag || field.tag() == kPhoneOnlyTag) {
        return cvxaccount::acceptsChange(field.text(), range, replacement, 20);
    }
    return true;
}

void CVXFillInfoViewController::clickShowIntroduction(UIResponder*) {
    if (loginInfoView_) {
        loginInfoView_->setHidden(false);
        view()->bringSubviewToFront(loginInfoView_.get());
        loginInfoView_->isShowCabinCardView(true);
    }
}

// The telephone-only form writes the phone property alone and asks for no profile refresh. The
// whole text has to match the pattern, so a valid number with extra characters around it is
// refused.
void CVXFillInfoViewController::clickFillPhone(UIResponder*) {
    const std::string phone = textOf(txtPhoneOnPhoneInfo);
    if (!platform::foundation::wholeMatch(cvxaccount::kPhonePattern, phone)) {
        c_showAlertWithMessage(*this, kPhoneMessage);
        return;
    }
    p_sendProfile(
        [phone](const std::shared_ptr<CVXUserInfo>& info) { info->setProperty("phone", phone); },
        false);
}

// Checks name, room and telephone in this order and returns at the first failure, so one alert
// shows at a time and nothing is sent until all three pass.
void CVXFillInfoViewController::clickRegister(UIResponder*) {
    const std::string name = textOf(txtName);
    const std::string room = textOf(txtRoom);
    const std::string phone = textOf(txtPhoneOnAllInfo);
    if (cvxaccount::isBlank(name)) {
        c_showAlertWithMessage(*this, localizedString("请输入真实姓名"));
        return;
    }
    if (!platform::foundation::wholeMatch(cvxaccount::kRoomPattern, room)) {
        c_showAlertWithMessage(*this, localizedString("请输入4位房间号"));
        return;
    }
    if (!platform::foundation::wholeMatch(cvxaccount::kPhonePattern, phone)) {
        c_showAlertWithMessage(*this, kPhoneMessage);
        return;
    }
    p_sendProfile(
        [name, room, phone](const std::shared_ptr<CVXUserInfo>& info) {
            info->setProperty("realname", name);
            info->setProperty("roomTelephone", room);
            info->setProperty("phone", phone);
        },
        true);
}

void CVXFillInfoViewController::p_sendProfile(
    const std::function<void(const std::shared_ptr<CVXUserInfo>&)>& fill, bool refresh) {
    auto accounts = CorvexManager::sharedInstance()->accountManager();
    if (!accounts) {
        c_showAlertWithMessage(*this, localizedString("ERROR_REQUEST_ERROR"));
        return;
    }
    std::weak_ptr<CVXFillInfoViewController> weak =
        std::static_pointer_cast<CVXFillInfoViewController>(shared_from_this());
    // The manager is captured strongly because the refresh below still calls it after this method
    // has returned; the screen is captured weakly because the request should not prolong its life.
    accounts->updateInfoUsingBlock(fill, [accounts, weak, refresh](const CVXStatusInfo& status) {
        cvxaccount::onMain([accounts, weak, refresh, status] {
            // An error can only be shown on this screen and is dropped once the screen is gone.
            // Success goes through the shared shell, so it opens the main tabs even then.
            if (status.isError()) {
                if (auto self = weak.lock()) {
                    c_showAlertWithMessage(*self, status.errorInfo());
                }
                return;
            }
            if (refresh) {
                // The refreshed profile is not awaited: the main tabs show at once.
                platform::dispatch::globalQueue()->async(
                    [accounts] { accounts->synchronizeAccountInfo(); });
            }
            CVXAccountShell::shared().setRootViewController("MAIN");
        });
    });
}
