/*
 * Checks an account and a telephone number, asks the account manager to reset the password, and
 * lets p_resetFinished switch between the request panel and the success panel once the answer is
 * back. A successful reset stores the account and the reset password; clickLogin then signs in
 * with the reset password and makes MAIN the root. The request holds the screen weakly, so an
 * answer that arrives after the screen is gone is dropped. The welcome guide at the end is
 * independent of this: it places its pages and hands over to LOGIN.
 */
#include "ui/account/CVXForgetPwdViewController.h"

#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "ui/account/CVXAccountShell.h"
#include "ui/account/CVXLoginInfoView.h"
#include "ui/shell/CVXAccountForm.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::foundation::localizedString;

// These objects exist for their constructors, which tie each class name to its type during static
// initialization; no other code here refers to them.
const platform::uikit::ClassRegistrar<CVXForgetPwdViewController> forgetClass(
    "CVXForgetPwdViewController");
const platform::uikit::ClassRegistrar<CVXWelcomeViewController> welcomeClass(
    "CVXWelcomeViewController");

}  // namespace

void CVXForgetPwdViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    auto bind = viewBind.lock();
    auto success = viewBindSuccess.lock();
    auto failure = viewBindFailMessage.lock();
    auto input = viewBindInput.lock();
    if (bind) {
        bind->setHidden(false);
    }
    if (success) {
        success->setHidden(true);
    }
    // With no failure to show, the input block moves up into the place of the message, and
    // p_resetFinished later sets it 70 points below the message's top. For a message at y 120, the
    // input sits at 120 now and at 190 after a failure.
    if (failure) {
        failure->setHidden(true);
        if (input) {
            UIViewExtension::setY(*input, c_top(*failure));
        }
    }
    for (const auto* panel : {&viewAccount, &viewPhone, &viewDefaultPwd}) {
        if (auto p = panel->lock()) {
            c_setCornerRadius(*p, 10);
        }
    }
    loginInfoView_ = CVXLoginInfoView::loadHidden();
    if (loginInfoView_) {
        view()->addSubview(loginInfoView_);
    }
    c_enableTapHideKeyboard(*view());
}

// The return key walks through the form: from the account to the phone, and from the phone into
// the same checks and request as the button.
bool CVXForgetPwdViewController::textFieldShouldReturn(UITextField& field) {
    if (field.tag() == kAccountTag) {
        if (auto phone = txtPhone.lock()) {
            phone->becomeFirstResponder();
        }
    } else if (field.tag() == kPhoneTag) {
        clickOk(&field);
    }
    return true;
}

bool CVXForgetPwdViewController::textFieldShouldChangeCharactersInRange(
    UITextField& field, NSRange range, const std::string& replacement) {
    // The 8 here matches the exact length clickOk demands of the account, so the two must change
    // together. Fields with other tags are not restricted.
    if (field.tag() == kAccountTag) {
        return cvxaccount::acceptsChange(field.text(), range, replacement, 8);
    }
    if (field.tag() == kPhoneTag) {
        return cvxaccount::acceptsChange(field.text(), range, replacement, 20);
    }
    return true;
}

void CVXForgetPwdViewController::clickShowIntroduction(UIResponder*) {
    if (loginInfoView_) {
        loginInfoView_->setHidden(false);
        view()->bringSubviewToFront(loginInfoView_.get());
        loginInfoView_->isShowShipCardView(true);
    }
}

void CVXForgetPwdViewController::clickOk(UIResponder*) {
    auto accountField = txtAccount.lock();
    auto phoneField = txtPhone.lock();
    const std::string account = accountField ? accountField->text() : std::string();
    const std::string phone = phoneField ? phoneField->text() : std::string();
    if (cvxaccount::textLength(account) != 8) {
        c_showAlertWithMessage(*this, localizedString("请输入8位账号"));
        return;
    }
    if (!platform::foundation::wholeMatch(cvxaccount::kPhonePattern, phone)) {
        c_showAlertWithMessage(*this, "请输入正确的手机号码！");
        return;
    }
    // A missing account manager takes the same path as a refused reset, so the passenger sees the
    // failure message and can try again.
    auto accounts = CorvexManager::sharedInstance()->accountManager();
    if (!accounts) {
        p_resetFinished(false, account);
        return;
    }
    // The account is captured as it was when sent, so the name remembered after the reset is the
    // one the request was made for, even if the field has been edited meanwhile.
    std::weak_ptr<CVXForgetPwdViewController> weak =
        std::static_pointer_cast<CVXForgetPwdViewController>(shared_from_this());
    accounts->findPasswordWithUserName(account, phone, [weak, account](const CVXStatusInfo& s) {
        cvxaccount::onMain([weak, account, s] {
            if (auto self = weak.lock()) {
                self->p_resetFinished(!s.isError(), account);
            }
        });
    });
}

void CVXForgetPwdViewController::p_resetFinished(bool succeeded, const std::string& account) {
    auto bind = viewBind.lock();
    auto success = viewBindSuccess.lock();
    auto failure = viewBindFailMessage.lock();
    if (!succeeded) {
        if (bind) {
            bind->setHidden(false);
        }
        if (success) {
            success->setHidden(true);
        }
        if (failure) {
            failure->setHidden(false);
            if (auto input = viewBindInput.lock()) {
                UIViewExtension::setY(*input, c_top(*failure) + 70);
            }
        }
        return;
    }
    if (bind) {
        bind->setHidden(true);
    }
    if (success) {
        success->setHidden(false);
    }
    // The account's password is now the reset one: remembered like any
    // password that is known to work, in the keychain.
    cvxaccount::rememberLoginname(account);
    cvxaccount::rememberPassword(kResetPassword);
}

void CVXForgetPwdViewController::clickLogin(UIResponder*) {
    auto authorization = CorvexManager::sharedInstance()->authorizationManager();
    if (!authorization) {
        return;
    }
    auto accountField = txtAccount.lock();
    const std::string account = accountField ? accountField->text() : std::string();
    // The password comes from the constant, not from a field. The completion uses no member of the
    // screen and so needs no pointer to it; on an error the root stays as it is.
    authorization->authorizeUsingBlock(
        [account](const std::shared_ptr<CVXLoginInfo>& info) {
            info->setProperty("username", account);
            info->setProperty("password", std::string(kResetPassword));
        },
        [](const CVXStatusInfo& status, const std::shared_ptr<CVXAuthorizationIdentifier>&) {
            cvxaccount::onMain([status] {
                if (!status.isError()) {
                    CVXAccountShell::shared().setRootViewController("MAIN");
                }
            });
        });
}

void CVXForgetPwdViewController::clickBack(UIResponder*) {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXWelcomeViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    double w = c_screenWidth();
    double h = c_screenHeight();
    if (!scrollView) {
        return;
    }
    scrollView->setContentSize({4 * w, h});
    double x = 0;
    // The offset grows even when a page is missing, so the later pages keep their own slots. With
    // a screen 375 wide the pages start at 0, 375, 750 and 1125, inside a content width of 1500.
    for (const auto* page : {&view1, &view2, &view3, &view4}) {
        if (auto p = page->lock()) {
            CGRect frame = p->frame();
            frame.origin.x = x;
            p->setFrame(frame);
            scrollView->addSubview(p);
        }
        x += w;
    }
}

void CVXWelcomeViewController::clickLogin(UIResponder*) {
    CVXAccountShell::shared().setRootViewController("LOGIN");
}
