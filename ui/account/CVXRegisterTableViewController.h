// The registration form, a static table of five fields and a button: it
// checks the fields in a fixed order, registers the account through the user
// manager and closes on success (it does not log in). Also the two account
// screens without logic of their own: activation and set-password.
#pragma once

#include <memory>

#include "platform/uikit/UIKitNames.h"

class CVXUserManager;

class CVXRegisterTableViewController : public platform::uikit::TableViewController {
public:
    CVXRegisterTableViewController();

    void viewDidLoad() override;
    void registerButtonAction(UIResponder* sender);
    void backButtonAction(UIResponder* sender);
    // Return in a field: the next field (tag + 1), or the keyboard goes away
    // in the last one (tag above 203).
    void textfieldDidEndOnExit(UITextField& field);

    std::weak_ptr<UITextField> userNameTextField, nickNameTextField, phoneTextField,
        passwordTextField, repasswordTextField;
    std::weak_ptr<UIButton> registerButton;

private:
    void p_initView();
    std::shared_ptr<CVXUserManager> userManager_;
};

class CVXActivateViewController : public UIViewController {
public:
    CVXActivateViewController() : UIViewController("CVXActivateViewController") {}
    void backButtonAction(UIResponder* sender);
    std::weak_ptr<UITextField> cardNumberTextField, cabinNumberTextField;
};

class CVXSetPasswordViewController : public UIViewController {
public:
    CVXSetPasswordViewController() : UIViewController("CVXSetPasswordViewController") {}
    void backButtonAction(UIResponder* sender);
    // Follows the scene's segue named by the empty text, when there is one.
    void confirmButtonAction(UIResponder* sender);
    std::weak_ptr<UITextField> passwordTextField, passwordAgainTextField;
};
