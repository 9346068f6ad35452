/*
 * Carries the passenger from the pre-login page through the login form to the main screen. A login
 * passes the network check, the field checks and the authorization manager in that order; the
 * loading view covers the form until p_loginFinished runs on the main queue. The first success
 * recorded in the user defaults leads to the password-change screen, later ones go straight to
 * p_onAuthorizeSucceed, which picks the main screen or the profile form by status code. The
 * remembered account and password are shared with the forgotten-password screen through
 * cvxaccount.
 */
#include "ui/account/CVXLoginViewController.h"

#include "core/CorvexManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "ui/account/CVXAccountShell.h"
#include "ui/account/CVXLoginInfoView.h"
#include "ui/account/CVXModPwdViewController.h"
#include "ui/shell/CVXAccountForm.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::foundation::localizedString;
using platform::foundation::UserDefaults;

constexpr int kProbeMode = 2;
constexpr const char* kNoShipWifi =
    "请先连接船上免费wifi：Corvex_wifi后再登录，如还有疑问请咨询5楼客服中心的工作人员。";

const platform::uikit::ClassRegistrar<CVXPreLoginViewController> preLoginClass(
    "CVXPreLoginViewController");
const platform::uikit::ClassRegistrar<CVXLoginViewController> loginClass("CVXLoginViewController");

}  // namespace

void CVXPreLoginViewController::clickLogin(UIResponder*) {
    auto& shell = CVXAccountShell::shared();
    // The banner appears only when the probe fails and no checker is running. While the checker is
    // at work the passenger is let through to the login, even though the probe has failed.
    if (!shell.checkNetShow(kProbeMode) && !shell.isDetecting()) {
        shell.showNoWifiView();
        return;
    }
    shell.setRootViewController("LOGIN");
}

void CVXLoginViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    cvxaccount::observeLogout();
    auto views = platform::uikit::Nib::loadNibNamed("LoginLoading", this);
    // The plain view stands in when the nib gives nothing, because the login code uses
    // loginLoadView_ without a null check. loginInfoView_ has no such substitute and is tested at
    // each use.
    loginLoadView_ = views.empty() ? UIView::create() : views[0];
    loginLoadView_->setFrame(UIScreen::mainScreen().bounds());
    loginLoadView_->setHidden(true);
    view()->addSubview(loginLoadView_);
    loginInfoView_ = CVXLoginInfoView::loadHidden();
    if (loginInfoView_) {
        view()->addSubview(loginInfoView_);
    }
    if (auto panel = inputView.lock()) {
        c_setCornerRadius(*panel, 10);
    }
    c_enableTapHideKeyboard(*view());
}

void CVXLoginViewController::viewWillAppear(bool animated) {
    CVXViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true, animated);
    }
    // Both fields are refilled on every appearance, not just on loading, so an account and
    // password stored by the forgotten-password screen show up on return. Text typed but not
    // remembered is replaced.
    if (auto field = cardNumberTextField.lock()) {
        field->setText(cvxaccount::rememberedLoginname());
    }
    if (auto field = passwordTextField.lock()) {
        field->setText(cvxaccount::rememberedPassword());
    }
}

void CVXLoginViewController::viewWillDisappear(bool animated) {
    CVXViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
    }
}

bool CVXLoginViewController::textFieldShouldReturn(UITextField& field) {
    if (field.tag() == kAccountTag) {
        if (auto password = passwordTextField.lock()) {
            password->becomeFirstResponder();
        }
    } else if (field.tag() == kPasswordTag) {
        loginButtonTouchUpInside(&field);
    }
    return true;
}

bool CVXLoginViewController::textFieldShouldChangeCharactersInRange(
    UITextField& field, NSRange range, const std::string& replacement) {
    if (field.tag() == kAccountTag) {
        return cvxaccount::acceptsChange(field.text(), range, replacement, kAccountLength);
    }
    if (field.tag() == kPasswordTag) {
        return cvxaccount::acceptsChange(field.text(), range, replacement, kPasswordLimit);
    }
    return true;
}

void CVXLoginViewController::textfieldEditBegin(UITextField& field) {
    // A field and its hint are linked only by their tags, which must stay 100 apart: a field
    // tagged 5 would hide the view tagged 105. A missing hint is ignored.
    if (UIView* hint = view()->viewWithTag(field.tag() + 100)) {
        hint->setHidden(true);
    }
}

void CVXLoginViewController::infoButtonAction(UIButton& sender) {
    if (!loginInfoView_) {
        return;
    }
    loginInfoView_->setHidden(false);
    // The loading view is also brought to the front at each login, so the overlay has to be raised
    // again to lie above it.
    view()->bringSubviewToFront(loginInfoView_.get());
    if (sender.tag() == 30) {
        loginInfoView_->isShowShipCardView(true);
    } else if (sender.tag() == 31) {
        loginInfoView_->isShowCabinCardView(true);
    }
}

void CVXLoginViewController::globeSettingButtonAction(UIButton& sender) {
    sender.setSelected(!sender.isSelected());
}

void CVXLoginViewController::loginButtonTouchUpInside(UIResponder*) {
    auto& shell = CVXAccountShell::shared();
    // A failed probe stops the login only when a ship Wi-Fi name is known; with an empty name the
    // request goes ahead regardless.
    if (!shell.checkNetShow(kProbeMode) && !shell.preferredSSID().empty()) {
        // The value under "errCode" is the message text itself, not a number, and the
        // notification's object is this controller.
        platform::foundation::NotificationCenter::defaultCenter().post(
            "CVXAppErrorInfo",
            CVXValue(std::static_pointer_cast<CVXLoginViewController>(shared_from_this())),
            CVXValue::map({{"errCode", kNoShipWifi}}));
        return;
    }
    auto accountField = cardNumberTextField.lock();
    auto passwordField = passwordTextField.lock();
    const std::string account = accountField ? accountField->text() : std::string();
    const std::string password = passwordField ? passwordField->text() : std::string();
    auto search = isSearchButton.lock();
    auto look = isLookButton.lock();
    // A missing button counts as not selected, which gives canSearch 0 and hideRoom 1.
    const bool canSearch = search && search->isSelected();
    const bool showRoom = look && look->isSelected();

    if (cvxaccount::textLength(account) != kAccountLength) {
        c_showAlertWithMessage(*this, localizedString("请输入8位账号"));
        return;
    }
    if (cvxaccount::textLength(password) < 3) {
        c_showAlertWithMessage(*this, localizedString("密码不可少于3位"));
        return;
    }
    auto authorization = CorvexManager::sharedInstance()->authorizationManager();
    if (!authorization) {
        c_showAlertWithMessage(*this, localizedString("ERROR_REQUEST_ERROR"));
        return;
    }
    // Shown only after the last early return, since p_loginFinished is what hides it again; a
    // return placed below this point would leave the form covered.
    loginLoadView_->setHidden(false);
    view()->bringSubviewToFront(loginLoadView_.get());
    // If the screen is gone when the answer arrives, p_loginFinished does not run, so the password
    // is not remembered and no screen is switched.
    std::weak_ptr<CVXLoginViewController> weak =
        std::static_pointer_cast<CVXLoginViewController>(shared_from_this());
    authorization->authorizeUsingBlock(
        [=](const std::shared_ptr<CVXLoginInfo>& info) {
            info->setProperty("username", account);
            info->setProperty("password", password);
            info->setProperty("canSearch", int64_t{canSearch ? 1 : 0});
            // The button says show while the property says hide, so the value is inverted:
            // selected sends 0, not selected sends 1.
            info->setProperty("hideRoom", int64_t{showRoom ? 0 : 1});
        },
        [weak, password](const CVXStatusInfo& status,
                         const std::shared_ptr<CVXAuthorizationIdentifier>&) {
            cvxaccount::onMain([weak, password, status] {
                if (auto self = weak.lock()) {
                    self->p_loginFinished(!status.isError(), status.errorCode(), password);
                }
            });
        });
    // The account is remembered at once; its password only once it worked.
    cvxaccount::rememberLoginname(account);
}

void CVXLoginViewController::p_loginFinished(bool succeeded, int64_t code,
                                             const std::string& password) {
    if (succeeded) {
        cvxaccount::rememberPassword(password);
        auto& defaults = UserDefaults::standard();
        // An unset flag marks the first success: the password-change screen is pushed with the
        // status code handed on, and the flag is set so that the next login skips it. A failed
        // login touches neither the flag nor the stored password, and just uncovers the form.
        if (defaults.boolForKey(cvxaccount::kShowModifyPasswordKey)) {
            p_onAuthorizeSucceed(code);
        } else {
            auto change = std::make_shared<CVXModPwdViewController>();
            change->statusCode = code;
            if (auto* nav = navigationController()) {
                nav->pushViewController(change, true);
            }
            defaults.setObject(cvxaccount::kShowModifyPasswordKey, true);
        }
    }
    loginLoadView_->setHidden(true);
}

void CVXLoginViewController::p_onAuthorizeSucceed(int64_t code) {
    // A successful status can still carry a nonzero code. Code 0 replaces the root with MAIN,
    // while 1 and 2 push the profile form, which receives the code before it is shown; other codes
    // leave the login screen in place.
    if (code == 0) {
        CVXAccountShell::shared().setRootViewController("MAIN");
    } else if (code == 1 || code == 2) {
        auto board = platform::uikit::Storyboard::storyboardWithName("Login");
        // The cast yields null if the storyboard builds a different type, and then nothing is
        // pushed.
        auto fill =
            board ? std::dynamic_pointer_cast<CVXFillInfoViewController>(
                        board->instantiateViewControllerWithIdentifier("CVXFillInfoViewController"))
                  : nullptr;
        if (fill) {
            fill->statusCode = code;
            if (auto* nav = navigationController()) {
                nav->pushViewController(fill, true);
            }
        }
    }
}
