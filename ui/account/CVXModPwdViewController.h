// The first-login screens: the password change offered once per device
// (which may be skipped), and the profile completion asked for when the
// account lacks its real name (the full form) or its telephone number.
// Both carry the login's outcome code on to the next screen.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXViewController.h"

class CVXAccountManager;
class CVXExpandoObject;
class CVXLoginInfoView;

class CVXModPwdViewController : public CVXViewController, public UITextFieldDelegate {
public:
    static constexpr size_t kPasswordLimit = 7;

    CVXModPwdViewController() : CVXViewController("CVXModPwdViewController") {}

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool textFieldShouldChangeCharactersInRange(UITextField& field, NSRange range,
                                                const std::string& replacement) override;
    void touchesBegan(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;
    void passButtonModifyAction(UIResponder* sender);
    void confirmButtonModifyAction(UIResponder* sender);

    int64_t statusCode = 0;
    std::weak_ptr<UIView> viewOldPwd, viewModifyPwd, viewRemodiyPwd;
    std::weak_ptr<UITextField> oldPasswordTextField, modifyPasswordTextField,
        remodifyPasswordTextField;

private:
    void p_onAuthorizeSucceed();
    void p_clearData();
    void p_resignFirstResponder();
    void p_changed(const std::string& newPassword);
};

class CVXFillInfoViewController : public CVXViewController, public UITextFieldDelegate {
public:
    static constexpr int64_t kRoomTag = 101;
    static constexpr int64_t kPhoneTag = 100;
    static constexpr int64_t kPhoneOnlyTag = 200;

    void viewDidLoad() override;
    bool textFieldShouldChangeCharactersInRange(UITextField& field, NSRange range,
                                                const std::string& replacement) override;
    void clickShowIntroduction(UIResponder* sender);
    void clickFillPhone(UIResponder* sender);
    void clickRegister(UIResponder* sender);

    // 1 selects the full form when the view loads; any other value the
    // telephone-only form.
    int64_t statusCode = 0;
    std::weak_ptr<UIView> viewPhoneInfo, viewphoneOnPhoneInfo, viewAllInfo, viewName, viewRoom,
        viewPhoneOnAllInfo;
    std::weak_ptr<UITextField> txtPhoneOnPhoneInfo, txtName, txtRoom, txtPhoneOnAllInfo;
    const std::shared_ptr<CVXLoginInfoView>& loginInfoView() const { return loginInfoView_; }

private:
    // Sends the profile as `fill` changes it; on success the main tabs, after
    // starting a refresh of the own profile when `refresh` is set.
    void p_sendProfile(const std::function<void(const std::shared_ptr<CVXExpandoObject>&)>& fill,
                       bool refresh);
    std::shared_ptr<CVXLoginInfoView> loginInfoView_;
};
