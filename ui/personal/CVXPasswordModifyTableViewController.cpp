/*
 * Changes the account's password from three typed fields. Confirming runs p_checkPasswords first,
 * and only a clean result goes on to sendPasswordChange; its completion leads to p_changed, which
 * stores the new credentials and leaves the screen. The typing filter and the final check share
 * kPasswordLimit, so the two have to stay in step. The scene's fields and label may be absent, and
 * are tested before use.
 */
#include "ui/personal/CVXPasswordModifyTableViewController.h"

#include <chrono>
#include <thread>

#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/foundation/Bundle.h"
#include "ui/shell/CVXAccountForm.h"
#include "ui/shell/CVXBarsTableLayout.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace {

using platform::foundation::localizedString;

// Constructed during static initialization, so the class is registered under this name before any
// scene can ask for it.
const platform::uikit::ClassRegistrar<CVXPasswordModifyTableViewController> passwordClass(
    "CVXPasswordModifyTableViewController");

// An absent field reads as empty text, which the length check then refuses.
std::string textOf(const std::shared_ptr<UITextField>& field) {
    return field ? field->text() : std::string();
}

}  // namespace

// Returns the message of the first broken rule, or an empty string when all hold. Lengths come
// before comparisons: old "1234", new "12" and again "13" reports the short password, not the
// mismatch. Old "1234", new "12345" and again "1234" reports the mismatch. The messages are
// untranslated keys, which the caller localizes.
std::string CVXPasswordModifyTableViewController::p_checkPasswords(const std::string& oldPassword,
                                                                   const std::string& newPassword,
                                                                   const std::string& again) {
    auto shorter = [](const std::string& s) { return cvxaccount::textLength(s) < 3; };
    auto longer = [](const std::string& s) { return cvxaccount::textLength(s) > kPasswordLimit; };
    if (shorter(oldPassword) || shorter(newPassword) || shorter(again)) {
        return "密码不可少于3位";
    }
    if (longer(oldPassword) || longer(newPassword) || longer(again)) {
        return "密码不可大于7位";
    }
    if (newPassword != again) {
        return "两次输入密码不一致";
    }
    if (newPassword == oldPassword) {
        return "新旧密码不能相同";
    }
    return "";
}

CVXPasswordModifyTableViewController::CVXPasswordModifyTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Plain) {}

void CVXPasswordModifyTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    setTitle("修改密码");
    // Must precede p_initViewData, which reads the account through this manager.
    accountManager_ = CorvexManager::sharedInstance()->accountManager();
    CVXSetUpBarsTable(tableView());
    p_initViewData();
}

void CVXPasswordModifyTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

int CVXPasswordModifyTableViewController::tableViewNumberOfRowsInSection(UITableView&,
                                                                         int section) {
    const auto& sections = staticSections();
    // The cast makes a negative section a very large index, so the one comparison rejects both
    // ends of the range.
    return size_t(section) < sections.size() ? int(sections[size_t(section)].cells.size()) : 0;
}

// Without a manager or account info the label is cleared, so no placeholder from the scene
// remains.
void CVXPasswordModifyTableViewController::p_initViewData() {
    auto info = accountManager_ ? accountManager_->accountInfo() : nullptr;
    if (userNamelabel) {
        userNamelabel->setText(info ? info->property("account").toString() : std::string());
    }
}

// Applies the length limit while typing, to whichever field is being edited. The minimum is left
// to the confirm step, as a password has to pass through shorter lengths while it is typed.
bool CVXPasswordModifyTableViewController::textFieldShouldChangeCharactersInRange(
    UITextField& field, NSRange range, const std::string& replacement) {
    return cvxaccount::acceptsChange(field.text(), range, replacement, kPasswordLimit);
}

void CVXPasswordModifyTableViewController::confirmModifyPasswordAction() {
    const std::string oldPassword = textOf(oldPwdTextField);
    const std::string newPassword = textOf(modifyPwdTextField);
    const std::string again = textOf(reModifyPwdTextField);
    if (auto broken = p_checkPasswords(oldPassword, newPassword, again); !broken.empty()) {
        c_showAlertWithMessage(*this, localizedString(broken));
        return;
    }
    std::weak_ptr<CVXPasswordModifyTableViewController> weak =
        std::static_pointer_cast<CVXPasswordModifyTableViewController>(shared_from_this());
    // The new password is captured by value, so what gets stored is the text that was sent, even
    // if the field is edited before the answer. The weak pointer lets the screen go in the
    // meantime.
    cvxaccount::sendPasswordChange(*this, oldPassword, newPassword, [weak, newPassword] {
        if (auto self = weak.lock()) {
            self->p_changed(newPassword);
        }
    });
}

// Runs after the change has succeeded. The keyboard is dismissed first, then the login name is
// read from the current identity before the toast starts, so the completion needs no manager.
void CVXPasswordModifyTableViewController::p_changed(const std::string& newPassword) {
    p_resignFirstResponderForTextField();
    // The login name that logs in is the identity's, not the ship card the
    // label shows.
    std::string loginname;
    if (auto auth = CorvexManager::sharedInstance()->authorizationManager()) {
        if (auto identity = auth->currentIdentifier()) {
            loginname = identity->loginname;
        }
    }
    std::weak_ptr<CVXPasswordModifyTableViewController> weak =
        std::static_pointer_cast<CVXPasswordModifyTableViewController>(shared_from_this());
    c_toastShowMessage(
        *this, localizedString("修改成功"),
        [] { std::this_thread::sleep_for(std::chrono::seconds(2)); },
        [weak, loginname, newPassword] {
            // With no identity the name is empty, and the login name remembered earlier is left as
            // it is.
            if (!loginname.empty()) {
                cvxaccount::rememberLoginname(loginname);
            }
            // The keychain only: never the user defaults in the clear.
            cvxaccount::rememberPassword(newPassword);
            // Only the pop depends on the screen still being alive; the credentials above are
            // stored either way.
            if (auto self = weak.lock()) {
                if (auto* nav = self->navigationController()) {
                    nav->popViewControllerAnimated(true);
                }
            }
        });
}

// Asks all three fields, since it does not track which one is being edited.
void CVXPasswordModifyTableViewController::p_resignFirstResponderForTextField() {
    for (const auto& field : {oldPwdTextField, modifyPwdTextField, reModifyPwdTextField}) {
        if (field) {
            field->resignFirstResponder();
        }
    }
}

void CVXPasswordModifyTableViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
