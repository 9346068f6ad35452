// The forgotten-password screen: the account and its telephone number ask
// the ship to reset the password to the fixed reset password; after a reset
// the passenger may log in with it at once. Two states: requesting (with or
// without the failure message) and reset.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXViewController.h"

class CVXLoginInfoView;

class CVXForgetPwdViewController : public CVXViewController, public UITextFieldDelegate {
public:
    static constexpr int64_t kAccountTag = 100;
    static constexpr int64_t kPhoneTag = 101;
    // What the ship's password-reset service sets.
    static constexpr const char* kResetPassword = "739408";

    void viewDidLoad() override;
    bool textFieldShouldReturn(UITextField& field) override;
    bool textFieldShouldChangeCharactersInRange(UITextField& field, NSRange range,
                                                const std::string& replacement) override;
    void clickShowIntroduction(UIResponder* sender);
    void clickOk(UIResponder* sender);
    void clickLogin(UIResponder* sender);
    void clickBack(UIResponder* sender);

    std::weak_ptr<UIView> viewBind, viewBindFailMessage, viewBindInput, viewAccount, viewPhone,
        viewBindSuccess, viewDefaultPwd;
    std::weak_ptr<UITextField> txtAccount, txtPhone;
    const std::shared_ptr<CVXLoginInfoView>& loginInfoView() const { return loginInfoView_; }

private:
    void p_resetFinished(bool succeeded, const std::string& account);
    std::shared_ptr<CVXLoginInfoView> loginInfoView_;
};

// The welcome guide: four screen-wide pages side by side and a button that
// leads to the login.
class CVXWelcomeViewController : public CVXViewController {
public:
    CVXWelcomeViewController() : CVXViewController("CVXWelcomeViewController") {}
    void viewDidLoad() override;
    void clickLogin(UIResponder* sender);

    std::shared_ptr<UIScrollView> scrollView;
    std::weak_ptr<UIView> view1, view2, view3, view4;
};
