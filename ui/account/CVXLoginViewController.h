// The screens before login: the pre-login screen, which checks the ship's
// network and leads to the login flow, and the login screen, which checks
// the account and password, logs in and routes by the login's outcome (the
// password change once per device, the profile completion, the main tabs).
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXViewController.h"
#include "value/CVXValue.h"

class CVXLoginInfoView;

class CVXPreLoginViewController : public CVXViewController {
public:
    CVXPreLoginViewController() : CVXViewController("CVXPreLoginViewController") {}
    void clickLogin(UIResponder* sender);
};

// A value object too, so that its error notice can name it as the sender.
class CVXLoginViewController : public CVXViewController,
                               public UITextFieldDelegate,
                               public CVXObject {
public:
    static constexpr int64_t kAccountTag = 100;
    static constexpr int64_t kPasswordTag = 101;
    static constexpr size_t kAccountLength = 8;
    static constexpr size_t kPasswordLimit = 7;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool textFieldShouldReturn(UITextField& field) override;
    bool textFieldShouldChangeCharactersInRange(UITextField& field, NSRange range,
                                                const std::string& replacement) override;
    void textfieldEditBegin(UITextField& field);
    void textfieldEidtEnd(UITextField&) {}
    void infoButtonAction(UIButton& sender);
    void globeSettingButtonAction(UIButton& sender);
    void loginButtonTouchUpInside(UIResponder* sender);

    std::weak_ptr<UIView> inputView;
    std::weak_ptr<UITextField> cardNumberTextField, passwordTextField;
    std::weak_ptr<UIButton> loginButton, isSearchButton, isLookButton;

    const std::shared_ptr<UIView>& loginLoadView() const { return loginLoadView_; }
    const std::shared_ptr<CVXLoginInfoView>& loginInfoView() const { return loginInfoView_; }

private:
    void p_onAuthorizeSucceed(int64_t code);
    void p_loginFinished(bool succeeded, int64_t code, const std::string& password);

    std::shared_ptr<UIView> loginLoadView_;
    std::shared_ptr<CVXLoginInfoView> loginInfoView_;
};
