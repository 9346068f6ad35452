/*
 * Builds the registration form in code, checks its input and registers the account through the
 * user manager. The scene registered under "Register" creates the fields and buttons, stores them
 * in the controller's weak outlets and ties their events to its methods; viewDidLoad then styles
 * them and fetches the manager. registerButtonAction reads the outlets, shows a waiting overlay
 * and sends the record, and the reply is handled on the main queue, where it raises an alert or
 * closes the form. The activation and set-password screens share little more than a back button
 * that pops them.
 */
#include "ui/account/CVXRegisterTableViewController.h"

#include "core/CorvexManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "ui/shell/CVXAccountForm.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXSceneParts.h"

namespace {

using cvxscene::screenWidth;

using platform::foundation::localizedString;
using platform::uikit::StaticTableSection;

// Fields get consecutive tags from here, and textfieldDidEndOnExit relies on that with its own
// literal 203. A change to this base or to the number of fields has to be carried over there.
constexpr int64_t kFirstFieldTag = 200;

std::shared_ptr<UITableViewCell> fieldCell(const std::shared_ptr<UITextField>& field) {
    auto cell = std::make_shared<UITableViewCell>();
    cell->setFrame({0, 0, screenWidth(), 50});
    cell->setBackgroundColor(UIColor::clearColor());
    cell->contentView().addSubview(field);
    return cell;
}

// The form's scene: five fields tagged 200 to 204 in order, then the button.
const platform::uikit::SceneRegistrar registerSceneOfCVXRegisterTableViewController(
    "Register", "CVXRegisterTableViewController", [] {
        platform::uikit::Scene scene = platform::uikit::Scene::of<CVXRegisterTableViewController>(
            [](CVXRegisterTableViewController& c) {
                // The controller owns the cells, the cells own the controls and the controls own
                // their handlers. A strong pointer in a handler would close that circle and keep
                // the controller from being freed.
                std::weak_ptr<CVXRegisterTableViewController> weak =
                    std::static_pointer_cast<CVXRegisterTableViewController>(c.shared_from_this());
                const char* placeholders[] = {"登录名", "昵称", "手机号", "密码", "确认密码"};
                // Runs parallel to the placeholders: index i picks the hint, the tag and the
                // outlet of the same field, so both arrays must keep the same order.
                std::weak_ptr<UITextField>* outlets[] = {&c.userNameTextField, &c.nickNameTextField,
                                                         &c.phoneTextField, &c.passwordTextField,
                                                         &c.repasswordTextField};
                StaticTableSection section;
                for (int i = 0; i < 5; ++i) {
                    // A top margin of 7 and a height of 36 leave 7 below in the 50-high cell, and
                    // the width leaves 20 on each side.
                    auto field = UITextField::create({20, 7, screenWidth() - 40, 36});
                    field->setTag(kFirstFieldTag + i);
                    field->setPlaceholder(placeholders[i]);
                    // Indexes 3 and 4 are the password and its repetition, so inserting a field
                    // before them means shifting this bound.
                    field->setSecureTextEntry(i >= 3);
                    field->setTextColor(UIColor::whiteColor());
                    field->setReturnKeyType(i < 4 ? platform::uikit::ReturnKeyType::Next
                                                  : platform::uikit::ReturnKeyType::Done);
                    field->addHandler(
                        [weak](UIControl& sender, uint32_t) {
                            if (auto self = weak.lock()) {
                                // The downcast holds because this handler is attached to text
                                // fields only.
                                self->textfieldDidEndOnExit(static_cast<UITextField&>(sender));
                            }
                        },
                        platform::uikit::ControlEventEditingDidEndOnExit);
                    *outlets[i] = field;
                    // The cell takes over ownership here. The outlet is weak, so without this the
                    // field would vanish at the end of the loop pass.
                    section.cells.push_back(fieldCell(field));
                }
                auto button = UIButton::buttonWithType(UIButtonType::Custom);
                button->setFrame({20, 10, screenWidth() - 40, 44});
                button->setTitle(std::string("注册"), platform::uikit::ControlStateNormal);
                button->addHandler(
                    [weak](UIControl& sender, uint32_t) {
                        if (auto self = weak.lock()) {
                            self->registerButtonAction(&sender);
                        }
                    },
                    platform::uikit::ControlEventTouchUpInside);
                c.registerButton = button;
                auto buttonCell = std::make_shared<UITableViewCell>();
                // The button's cell is 64 high: 10 above, 44 for the button and 10 below.
                buttonCell->setFrame({0, 0, screenWidth(), 64});
                buttonCell->setBackgroundColor(UIColor::clearColor());
                buttonCell->contentView().addSubview(button);
                section.cells.push_back(buttonCell);
                c.addStaticSection(std::move(section));
                // The rows start below the navigation bar.
                c.tableView().setTableHeaderView(UIView::create({0, 0, screenWidth(), 64}));
                c.setTitle("注册");
                auto back = UIBarButtonItem::withTitle(
                    "返回", platform::uikit::BarButtonItemStyle::Plain, {}, "");
                back->setHandler([weak](UIBarButtonItem&) {
                    if (auto self = weak.lock()) {
                        self->backButtonAction(nullptr);
                    }
                });
                c.navigationItem().setLeftBarButtonItem(back);
            });
        scene.initial = true;
        return scene;
    }());

const platform::uikit::ClassRegistrar<CVXRegisterTableViewController>
    registerClassOfCVXRegisterTableViewController("CVXRegisterTableViewController");
const platform::uikit::ClassRegistrar<CVXActivateViewController> activateClass(
    "CVXActivateViewController");
const platform::uikit::ClassRegistrar<CVXSetPasswordViewController> setPasswordClass(
    "CVXSetPasswordViewController");

// A missing field reads as empty text, which keeps the button action free of null checks.
std::string fieldText(const std::weak_ptr<UITextField>& field) {
    auto f = field.lock();
    return f ? f->text() : std::string();
}

}  // namespace

CVXRegisterTableViewController::CVXRegisterTableViewController()
    : TableViewController(platform::uikit::TableViewStyle::Plain) {}

void CVXRegisterTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto background = UIImageView::create(tableView().bounds());
    background->setImage(UIImage::named("background"));
    // Dividing by 255.0 matters: with integers, 20 / 255 would be 0 and the colour would turn
    // black.
    background->setBackgroundColor(UIColor::rgba(20 / 255.0, 52 / 255.0, 88 / 255.0));
    tableView().setBackgroundView(background);
    p_initView();
    // Fetched after the form is set up and kept for later taps. It may be null, which
    // registerButtonAction checks before sending.
    userManager_ = CorvexManager::sharedInstance()->userManager();
}

void CVXRegisterTableViewController::p_initView() {
    // White hints on the dark background.
    for (const auto* outlet : {&userNameTextField, &nickNameTextField, &phoneTextField,
                               &passwordTextField, &repasswordTextField}) {
        if (auto field = outlet->lock()) {
            field->setPlaceholderColor(UIColor::whiteColor());
        }
    }
    if (auto button = registerButton.lock()) {
        // Half the height gives fully rounded ends: the scene's 44-high button gets a radius of
        // 22. Clipping is needed as well, so that the background image is cut to that outline.
        button->layer().setCornerRadius(button->frame().size.height / 2);
        button->setClipsToBounds(true);
        // The caps of 22 keep the image's ends unstretched while its middle fills the width.
        // Without the image a plain colour stands in.
        if (auto image = UIImage::named("frienddetail_button1")) {
            button->setBackgroundImage(image->stretchableWithLeftCapWidth(22, 22),
                                       platform::uikit::ControlStateNormal);
        } else {
            button->setBackgroundColor(UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0));
        }
    }
}

// Works by tag alone: return in field 202 moves to 203, and return in 203 moves to 204, which
// exceeds 203 and so drops the keyboard. When no view has the next tag, the focus is left alone.
void CVXRegisterTableViewController::textfieldDidEndOnExit(UITextField& field) {
    if (field.tag() > 203) {
        field.resignFirstResponder();
        return;
    }
    UIView* next = view()->viewWithTag(field.tag() + 1);
    if (next) {
        next->becomeFirstResponder();
    }
}

void CVXRegisterTableViewController::registerButtonAction(UIResponder*) {
    const std::string loginname = fieldText(userNameTextField);
    const std::string nickname = fieldText(nickNameTextField);
    const std::string phone = fieldText(phoneTextField);
    const std::string password = fieldText(passwordTextField);
    const std::string repassword = fieldText(repasswordTextField);
    // Order matters, as only the first failed entry is reported: an empty form complains about the
    // login name alone. The passwords are compared last, once the first of them is known not to be
    // blank.
    const std::pair<bool, const char*> checks[] = {
        {cvxaccount::isBlank(loginname), "ERROR_LOGINNAME_REQUIRED"},
        {cvxaccount::isBlank(nickname), "昵称不可为空"},
        {cvxaccount::isBlank(phone), "手机号不可为空"},
        {cvxaccount::isBlank(password), "ERROR_PASSWORD_REQUIRED"},
        {password != repassword, "两次输入密码不一致"},
    };
    for (const auto& [failed, key] : checks) {
        if (failed) {
            c_showAlertWithMessage(*this, localizedString(key));
            return;
        }
    }
    auto overlay = platform::uikit::ProgressOverlay::showHUDAddedTo(*view(), true);
    overlay->setLabelText(localizedString("STR_OPERATE_WAITING"));
    if (!userManager_) {
        // No request will start, so no reply would ever remove the overlay; it has to go here,
        // before the alert.
        overlay->hide(false);
        c_showAlertWithMessage(*this, localizedString("ERROR_REQUEST_ERROR"));
        return;
    }
    std::weak_ptr<CVXRegisterTableViewController> weak =
        std::static_pointer_cast<CVXRegisterTableViewController>(shared_from_this());
    // The view holds the overlay while it is shown, so the reply needs only a weak pointer and
    // copes with an overlay that is already gone.
    std::weak_ptr<platform::uikit::ProgressOverlay> weakOverlay = overlay;
    // The first block fills the new record from copies of the texts, so it does not depend on the
    // fields still existing. The repeated password is only compared above and never sent.
    userManager_->registerUsingBlock(
        [=](const std::shared_ptr<CVXExpandoObject>& record) {
            record->setProperty("loginname", loginname);
            record->setProperty("nickname", nickname);
            record->setProperty("phone", phone);
            record->setProperty("password", password);
        },
        [weak, weakOverlay](const CVXStatusInfo& status) {
            // The reply may arrive on another thread, while overlay, alert and dismissal belong on
            // the main one. The status is copied into the block because the reference may not
            // outlive the callback.
            platform::dispatch::mainQueue()->async([weak, weakOverlay, status] {
                // Comes before the check of the controller, so the overlay is removed whatever the
                // outcome and does not cover the alert.
                cvxaccount::removeOverlay(weakOverlay);
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                // On an error the form stays open with its text, so the user can correct it and
                // try again.
                if (status.isError()) {
                    c_showAlertWithMessage(*self, status.errorInfo());
                } else if (auto* nav = self->navigationController()) {
                    nav->dismissViewControllerAnimated(true);
                } else {
                    self->dismissViewControllerAnimated(true);
                }
            });
        });
}

// Closes the form the same way a successful registration does: through the navigation controller
// when there is one, otherwise directly.
void CVXRegisterTableViewController::backButtonAction(UIResponder*) {
    if (auto* nav = navigationController()) {
        nav->dismissViewControllerAnimated(true);
    } else {
        dismissViewControllerAnimated(true);
    }
}

// Pops one screen instead of dismissing the whole stack as the registration form does; outside a
// navigation controller it does nothing.
void CVXActivateViewController::backButtonAction(UIResponder*) {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXSetPasswordViewController::backButtonAction(UIResponder*) {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXSetPasswordViewController::confirmButtonAction(UIResponder* sender) {
    // Without such a segue in its scene the button does nothing.
    performSegueWithIdentifier("", sender);
}
