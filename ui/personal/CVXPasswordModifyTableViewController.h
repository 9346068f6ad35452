// The password change of a logged-in passenger: current password, new one
// and again, 3 to 7 characters each, checked before anything is sent. The
// new password is remembered in the keychain only. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXViewController.h"

class CVXAccountManager;

class CVXPasswordModifyTableViewController : public CVXTableViewController,
                                             public UITextFieldDelegate {
public:
    static constexpr const char* kScene = "PasswordModifyTableViewController";
    static constexpr size_t kPasswordLimit = 7;

    // The text of the first rule the three passwords break, "" when none.
    static std::string p_checkPasswords(const std::string& oldPassword,
                                        const std::string& newPassword, const std::string& again);

    CVXPasswordModifyTableViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;

    bool textFieldShouldChangeCharactersInRange(UITextField& field, NSRange range,
                                                const std::string& replacement) override;
    void confirmModifyPasswordAction();
    void backButtonAction();

    // The outlets, as the scene makes them.
    std::shared_ptr<UILabel> userNamelabel;
    std::shared_ptr<UITextField> oldPwdTextField, modifyPwdTextField, reModifyPwdTextField;

private:
    void p_initViewData();
    void p_resignFirstResponderForTextField();
    void p_changed(const std::string& newPassword);

    std::shared_ptr<CVXAccountManager> accountManager_;
};
