// The scenes and nibs of the account screens: their views, tags, outlets and
// actions. Layout and texts are this file's; the screens rely only on the
// outlets, tags and actions.
#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "ui/account/CVXForgetPwdViewController.h"
#include "ui/account/CVXLoginViewController.h"
#include "ui/account/CVXModPwdViewController.h"
#include "ui/account/CVXRegisterTableViewController.h"
#include "ui/widgets/CVXSceneParts.h"

namespace {

using cvxscene::screenWidth;

using platform::uikit::ControlEventEditingDidBegin;
using platform::uikit::ControlEventEditingDidEnd;
using platform::uikit::ControlEventTouchUpInside;
using platform::uikit::ControlStateNormal;
using platform::uikit::ControlStateSelected;
using platform::uikit::Scene;
using platform::uikit::SceneRegistrar;
using platform::uikit::SegueKind;

// Colour parts run from 0 to 1. The .0 keeps the division in floating point; 20 / 255 in integers
// would be 0.
const UIColor kBackground = UIColor::rgba(20 / 255.0, 52 / 255.0, 88 / 255.0);
const UIColor kAccent = UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0);

// Every screen is laid out for the screen it opens on: a column 20 points
// in from each side, and on screens shorter or taller than 568 points the
// blocks move by half the difference so that they stay in the middle.
double screenHeight() {
    return UIScreen::mainScreen().bounds().size.height;
}
// The 40 is both margins together: a screen 320 points wide gives a column of 280.
double columnWidth() {
    return screenWidth() - 40;
}
// Positive on taller screens, negative on shorter ones: 667 points give 49.5, 480 give -44.
// Callers add it to y themselves; column() and centred() don't.
double verticalShift() {
    return (screenHeight() - 568) / 2;
}
// A frame of the given height across the column.
CGRect column(double y, double height) {
    return {20, y, columnWidth(), height};
}
// A frame of the given size centred across the screen.
CGRect centred(double y, double width, double height) {
    return {(screenWidth() - width) / 2, y, width, height};
}

// A null owner or one of another type gives an empty pointer, so the handlers that lock it simply
// do nothing. Handlers hold their screen weakly because the screen's view holds them; a strong
// pointer would close a cycle and keep both alive.
template <class T>
std::weak_ptr<T> weakOf(UIResponder* owner) {
    return owner ? std::dynamic_pointer_cast<T>(owner->shared_from_this()) : nullptr;
}

std::shared_ptr<UILabel> label(const CGRect& frame, const std::string& text, double size,
                               UIColor color = UIColor::whiteColor()) {
    auto l = UILabel::create(frame);
    l->setText(text);
    l->setFont(UIFont::systemFontOfSize(size));
    l->setTextColor(color);
    l->setTextAlignment(NSTextAlignment::Center);
    // As in UIKit, 0 lifts the line limit, so long texts wrap within the frame instead of being
    // cut to one line.
    l->setNumberOfLines(0);
    return l;
}

// Builds a button with white text that hands its taps to action. With filled false it has no
// background of its own and reads as a link on the dark screen. The caller still has to add it to
// a view.
std::shared_ptr<UIButton> button(const CGRect& frame, const std::string& title,
                                 std::function<void(UIButton&)> action, bool filled = true) {
    auto b = UIButton::buttonWithType(UIButtonType::Custom);
    b->setFrame(frame);
    b->setTitle(title, ControlStateNormal);
    b->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
    if (filled) {
        b->setBackgroundColor(kAccent);
        // Half the height rounds the ends fully: 44 points high gives a radius of 22.
        b->layer().setCornerRadius(frame.size.height / 2);
    }
    // The cast holds because the handler is attached to this button alone, so the sender is a
    // UIButton.
    b->addHandler([action](UIControl& sender, uint32_t) { action(static_cast<UIButton&>(sender)); },
                  ControlEventTouchUpInside);
    return b;
}

// A rounded white panel holding one field.
std::shared_ptr<UIView> fieldPanel(const CGRect& frame, const std::shared_ptr<UITextField>& f) {
    auto panel = UIView::create(frame);
    panel->setBackgroundColor(UIColor::whiteColor());
    // The text keeps 12 points clear on both sides, so a panel 280 wide holds a field of 256. Any
    // frame the field had before is replaced.
    f->setFrame({12, 0, frame.size.width - 24, frame.size.height});
    f->setAutoresizingMask(platform::uikit::FlexibleWidth);
    panel->addSubview(f);
    return panel;
}

// The field comes without a frame: fieldPanel() or the caller gives it one. The delegate is passed
// weakly, so a field doesn't keep its screen alive, and {} leaves it with none. The tag lets a
// delegate shared by several fields tell them apart.
std::shared_ptr<UITextField> field(int64_t tag, const std::string& placeholder, bool secure,
                                   std::weak_ptr<UITextFieldDelegate> delegate) {
    auto f = UITextField::create();
    f->setTag(tag);
    f->setPlaceholder(placeholder);
    f->setSecureTextEntry(secure);
    f->setDelegate(std::move(delegate));
    return f;
}

UIView::Ptr screenView() {
    auto root = UIView::create(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(kBackground);
    return root;
}

// The "返回" item on the left of the navigation bar.
std::shared_ptr<UIBarButtonItem> backItem(std::function<void()> action) {
    auto item =
        UIBarButtonItem::withTitle("返回", platform::uikit::BarButtonItemStyle::Plain, {}, "");
    // The handler alone carries the tap, as the item is made with no target. Callers pass an
    // action that holds its screen weakly, for the reason given at weakOf().
    item->setHandler([action = std::move(action)](UIBarButtonItem&) { action(); });
    return item;
}

// The pre-login screen: the ship's name and the way to the login.
const platform::uikit::NibRegistrar preLoginNib("CVXPreLoginViewController", [](UIResponder* o) {
    auto owner = weakOf<CVXPreLoginViewController>(o);
    auto root = screenView();
    double dy = verticalShift();
    root->addSubview(label(column(160 + dy, 40), "Corvex", 32));
    root->addSubview(label(column(210 + dy, 50), "欢迎登船。请连接船上的免费 Wi-Fi 后登录。", 15));
    // Measured from the lower edge, so it doesn't use the shift: on 568 points it starts at 420
    // and leaves 104 free below.
    root->addSubview(button(centred(screenHeight() - 148, 240, 44), "登录", [owner](UIButton& b) {
        if (auto self = owner.lock()) {
            self->clickLogin(&b);
        }
    }));
    return std::vector<UIView::Ptr>{root};
});

// The cover shown while a login runs.
const platform::uikit::NibRegistrar loadingNib("LoginLoading", [](UIResponder*) {
    // Half-transparent black, so the screen below stays visible but dimmed. Nothing here calls
    // back, so the owner isn't needed.
    auto cover = UIView::create(UIScreen::mainScreen().bounds());
    cover->setBackgroundColor(UIColor::rgba(0, 0, 0, 0.5));
    auto spinner = platform::uikit::ActivityIndicatorView::withStyle(
        platform::uikit::ActivityIndicatorViewStyle::WhiteLarge);
    // Spinner and text are set around the middle: on 568 points the spinner's centre is at 264 and
    // the text starts at 290.
    spinner->setCenter({screenWidth() / 2, screenHeight() / 2 - 20});
    spinner->startAnimating();
    cover->addSubview(spinner);
    cover->addSubview(label(column(screenHeight() / 2 + 6, 30), "正在登录...", 15));
    return std::vector<UIView::Ptr>{cover};
});

// Fills the login screen's view and sets its outlets. The controller must already be owned by a
// shared_ptr, or shared_from_this throws. The strong owner lives only for this call; the delegates
// and handlers get weak pointers.
void buildLogin(CVXLoginViewController& c) {
    auto owner = std::static_pointer_cast<CVXLoginViewController>(c.shared_from_this());
    std::weak_ptr<CVXLoginViewController> weak = owner;
    auto root = c.view();
    root->setBackgroundColor(kBackground);
    const double dy = verticalShift();
    const double cw = columnWidth();
    root->addSubview(label(column(70 + dy, 40), "Corvex", 32));

    // The height is two fields of 50 and the dividing line of 1 between them, which is why the
    // second field starts at 51.
    auto panel = UIView::create(column(150 + dy, 101));
    panel->setBackgroundColor(UIColor::whiteColor());
    auto account = field(CVXLoginViewController::kAccountTag, "船卡号", false, owner);
    auto password = field(CVXLoginViewController::kPasswordTag, "密码", true, owner);
    account->setFrame({12, 0, cw - 24, 50});
    password->setFrame({12, 51, cw - 24, 50});
    account->setReturnKeyType(platform::uikit::ReturnKeyType::Next);
    password->setReturnKeyType(platform::uikit::ReturnKeyType::Go);
    for (const auto& f : {account, password}) {
        // Both fields report to the same two methods, so the screen has to tell them apart by the
        // sender. The casts hold because only text fields get these handlers.
        f->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = weak.lock()) {
                    self->textfieldEditBegin(static_cast<UITextField&>(sender));
                }
            },
            ControlEventEditingDidBegin);
        f->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = weak.lock()) {
                    self->textfieldEidtEnd(static_cast<UITextField&>(sender));
                }
            },
            ControlEventEditingDidEnd);
        panel->addSubview(f);
    }
    auto line = UIView::create({0, 50, cw, 1});
    line->setBackgroundColor(UIColor::white(0.85));
    panel->addSubview(line);
    root->addSubview(panel);
    c.inputView = panel;
    c.cardNumberTextField = account;
    c.passwordTextField = password;

    // The hints get no outlet; the tags 200 and 201 are the only handles set on them, so keep them
    // in step with the screen's code. The panel ends at 251, and the two lines follow from 254
    // without a gap.
    auto accountHint = label(column(254 + dy, 18), "账号为船卡上的8位号码", 12);
    accountHint->setTag(200);
    auto passwordHint = label(column(272 + dy, 18), "初始密码见房卡", 12);
    passwordHint->setTag(201);
    root->addSubview(accountHint);
    root->addSubview(passwordHint);

    // Makes one check-box button. The reference capture is fine since option is used only inside
    // this function; the tap handler outlives it and so copies weak.
    auto option = [&](const CGRect& frame, const std::string& title) {
        auto b = button(
            frame, title,
            [weak](UIButton& sender) {
                if (auto self = weak.lock()) {
                    self->globeSettingButtonAction(sender);
                }
            },
            false);
        // Replaces the plain title set by button(). The box is part of the text of each state, so
        // changing the button's selected state is enough to tick or untick it.
        b->setTitle("☐ " + title, ControlStateNormal);
        b->setTitle("☑ " + title, ControlStateSelected);
        b->titleLabel().setFont(UIFont::systemFontOfSize(13));
        root->addSubview(b);
        return b;
    };
    // Each option takes half the column: on a screen 320 wide they span 20 to 160 and 160 to 300.
    c.isSearchButton = option({20, 300 + dy, cw / 2, 30}, "允许被搜索");
    c.isLookButton = option({20 + cw / 2, 300 + dy, cw / 2, 30}, "公开房间号");

    auto login = button(column(345 + dy, 44), "登录", [weak](UIButton& b) {
        if (auto self = weak.lock()) {
            self->loginButtonTouchUpInside(&b);
        }
    });
    root->addSubview(login);
    c.loginButton = login;

    // One row of 280 points in the middle: the forgotten password, then the
    // two card pictures.
    const double row = (screenWidth() - 280) / 2;
    // Within the row, this button covers 0 to 120 and the two below cover 130 to 200 and 210 to
    // 280, with gaps of 10. On a screen 320 wide the row starts at 20.
    auto forget = button(
        {row, 400 + dy, 120, 30}, "忘记密码？",
        [weak](UIButton& b) {
            if (auto self = weak.lock()) {
                // The identifier must match the segue listed with loginScene below, which names
                // the screen to push.
                self->performSegueWithIdentifier("forgetPassword", &b);
            }
        },
        false);
    forget->titleLabel().setFont(UIFont::systemFontOfSize(14));
    root->addSubview(forget);
    // The first button gets tag 30 and the second 31. The tag also picks the button's place in the
    // row, so it may only be raised once the frame has been worked out.
    int64_t tag = 30;
    for (const char* title : {"船卡说明", "房卡说明"}) {
        auto info = button(
            {row + (tag == 30 ? 130.0 : 210.0), 400 + dy, 70, 30}, title,
            [weak](UIButton& b) {
                if (auto self = weak.lock()) {
                    self->infoButtonAction(b);
                }
            },
            false);
        info->setTag(tag++);
        info->titleLabel().setFont(UIFont::systemFontOfSize(14));
        root->addSubview(info);
    }
}

// Builds two alternative forms in the same place: one asks for the phone number only, the other
// for name, room and phone. Both are added and neither is hidden here, so it is up to the screen
// to show the right one through viewPhoneInfo and viewAllInfo.
void buildFillInfo(CVXFillInfoViewController& c) {
    auto owner = std::static_pointer_cast<CVXFillInfoViewController>(c.shared_from_this());
    std::weak_ptr<CVXFillInfoViewController> weak = owner;
    auto root = c.view();
    root->setBackgroundColor(kBackground);
    const double w = screenWidth();
    // Only half the shift is used, and never upwards: 667 points give 154.75, while 568 and
    // anything shorter give 130. The hint above therefore never starts higher than 70.
    const double top = 130 + std::max(0.0, verticalShift() / 2);
    root->addSubview(label(column(top - 60, 50), "请完善您的资料，便于船上服务联系您", 15));

    // The container spans the whole screen width, so column() gives its children the same 20-point
    // margins as elsewhere; their y counts from the container's top. Its height must reach the end
    // of the last child, here 70 + 44.
    auto phoneOnly = UIView::create({0, top, w, 114});
    auto phone = field(CVXFillInfoViewController::kPhoneOnlyTag, "手机号码", false, owner);
    // This picks the keys on offer, not what the field accepts: pasted text can still hold other
    // characters.
    phone->setKeyboardType(platform::uikit::KeyboardType::PhonePad);
    auto phonePanel = fieldPanel(column(0, 44), phone);
    phoneOnly->addSubview(phonePanel);
    phoneOnly->addSubview(button(column(70, 44), "完成", [weak](UIButton& b) {
        if (auto self = weak.lock()) {
            self->clickFillPhone(&b);
        }
    }));
    root->addSubview(phoneOnly);
    c.viewPhoneInfo = phoneOnly;
    c.viewphoneOnPhoneInfo = phonePanel;
    c.txtPhoneOnPhoneInfo = phone;

    // Three panels of 44 with gaps of 10 start at 0, 54 and 108; the last button ends at 230 + 30,
    // the container's height.
    auto all = UIView::create({0, top, w, 260});
    // The name gets the plain tag 0, while room and phone carry the screen's own constants.
    auto name = field(0, "真实姓名", false, owner);
    auto room = field(CVXFillInfoViewController::kRoomTag, "4位房间号", false, owner);
    auto phone2 = field(CVXFillInfoViewController::kPhoneTag, "手机号码", false, owner);
    room->setKeyboardType(platform::uikit::KeyboardType::NumberPad);
    phone2->setKeyboardType(platform::uikit::KeyboardType::PhonePad);
    auto namePanel = fieldPanel(column(0, 44), name);
    auto roomPanel = fieldPanel(column(54, 44), room);
    auto phonePanel2 = fieldPanel(column(108, 44), phone2);
    for (const auto& p : {namePanel, roomPanel, phonePanel2}) {
        all->addSubview(p);
    }
    all->addSubview(button(column(175, 44), "完成", [weak](UIButton& b) {
        if (auto self = weak.lock()) {
            self->clickRegister(&b);
        }
    }));
    all->addSubview(button(
        column(230, 30), "房间号在哪里？",
        [weak](UIButton& b) {
            if (auto self = weak.lock()) {
                self->clickShowIntroduction(&b);
            }
        },
        false));
    root->addSubview(all);
    c.viewAllInfo = all;
    c.viewName = namePanel;
    c.viewRoom = roomPanel;
    c.viewPhoneOnAllInfo = phonePanel2;
    c.txtName = name;
    c.txtRoom = room;
    c.txtPhoneOnAllInfo = phone2;
}

// Builds the form and the result of a password reset as two blocks at the same top. Both are added
// visible; viewBind and viewBindSuccess are the screen's means of switching between them.
void buildForget(CVXForgetPwdViewController& c) {
    auto owner = std::static_pointer_cast<CVXForgetPwdViewController>(c.shared_from_this());
    std::weak_ptr<CVXForgetPwdViewController> weak = owner;
    // Turns a screen method into a button action, so that the weak check is written once. The
    // inner function copies weak and the method pointer, as it outlives act. The tapped button is
    // passed on as the method's UIResponder.
    auto act = [weak](void (CVXForgetPwdViewController::*m)(UIResponder*)) {
        return [weak, m](UIButton& b) {
            if (auto self = weak.lock()) {
                ((*self).*m)(&b);
            }
        };
    };
    auto root = c.view();
    root->setBackgroundColor(kBackground);
    // The login flow shows the navigation bar here: the title and the way
    // back are the bar's, the screen starts below it.
    c.setTitle("找回密码");
    // The bar item isn't a UIResponder handed on here, so clickBack gets a null sender and must
    // accept it.
    c.navigationItem().setLeftBarButtonItem(backItem([weak] {
        if (auto self = weak.lock()) {
            self->clickBack(nullptr);
        }
    }));
    const double w = screenWidth();
    // As on the fill-in screen, taller screens move the blocks down by half the shift and shorter
    // ones don't move them up: 667 points give 104.75, 480 give 80.
    const double top = 80 + std::max(0.0, verticalShift() / 2);

    // Room for the failure message and, 70 points below its top, the input panel.
    auto bind = UIView::create({0, top, w, 270});
    auto failure = label(column(0, 60), "账号与手机号不匹配，请核对后重试，或咨询5楼客服中心。", 14,
                         UIColor::rgba(1, 0.6, 0.6));
    bind->addSubview(failure);
    // The input starts at 0, in the same place as the failure message. Moved down by 70 to uncover
    // it, its 200 points end at 270, exactly the height of bind; a taller input needs a taller
    // bind too.
    auto input = UIView::create({0, 0, w, 200});
    auto account = field(CVXForgetPwdViewController::kAccountTag, "8位船卡号", false, owner);
    auto phone = field(CVXForgetPwdViewController::kPhoneTag, "账号登记的手机号码", false, owner);
    auto accountPanel = fieldPanel(column(0, 44), account);
    auto phonePanel = fieldPanel(column(54, 44), phone);
    input->addSubview(accountPanel);
    input->addSubview(phonePanel);
    input->addSubview(
        button(column(120, 44), "重置密码", act(&CVXForgetPwdViewController::clickOk)));
    input->addSubview(button(column(170, 30), "船卡号在哪里？",
                             act(&CVXForgetPwdViewController::clickShowIntroduction), false));
    bind->addSubview(input);
    root->addSubview(bind);
    c.viewBind = bind;
    c.viewBindFailMessage = failure;
    c.viewBindInput = input;
    c.viewAccount = accountPanel;
    c.viewPhone = phonePanel;
    c.txtAccount = account;
    c.txtPhone = phone;

    auto success = UIView::create({0, top, w, 184});
    success->addSubview(label(column(0, 50), "密码已重置为：", 16));
    auto shown = UIView::create(centred(60, 200, 50));
    shown->setBackgroundColor(UIColor::whiteColor());
    // The text comes from the screen's constant when the view is built, so another reset password
    // has to be changed there. The frame counts from the white box, hence 0, 0, and the black
    // colour replaces the default white, which wouldn't show.
    shown->addSubview(label({0, 0, 200, 50}, CVXForgetPwdViewController::kResetPassword, 24,
                            UIColor::blackColor()));
    success->addSubview(shown);
    success->addSubview(
        button(column(140, 44), "立即登录", act(&CVXForgetPwdViewController::clickLogin)));
    root->addSubview(success);
    c.viewBindSuccess = success;
    c.viewDefaultPwd = shown;
}

// Wraps the login screen in a navigation controller, which its push segue needs. The login scene
// is looked up only when make runs, so it doesn't matter that it is registered further down. If
// the lookup gives nothing, neither does this scene.
const SceneRegistrar loginNavigationScene("Login", "loginNavigationController", [] {
    Scene scene;
    scene.make = [](platform::uikit::Storyboard& board) -> UIViewController::Ptr {
        auto root = board.instantiateViewControllerWithIdentifier("CVXLoginViewController");
        return root ? UINavigationController::withRoot(root) : nullptr;
    };
    // Marks this as the storyboard's opening scene; the other Login scenes here leave the mark
    // unset.
    scene.initial = true;
    return scene;
}());

// The segue's identifier is the string the forgotten-password button passes, and its target must
// be the name forgetScene is registered under.
const SceneRegistrar loginScene(
    "Login", "CVXLoginViewController",
    Scene::of<CVXLoginViewController>(buildLogin, {{"forgetPassword", "CVXForgetPwdViewController",
                                                    SegueKind::Push}}));
const SceneRegistrar fillInfoScene("Login", "CVXFillInfoViewController",
                                   Scene::of<CVXFillInfoViewController>(buildFillInfo));
const SceneRegistrar forgetScene("Login", "CVXForgetPwdViewController",
                                 Scene::of<CVXForgetPwdViewController>(buildForget));

// Needs a CVXModPwdViewController as owner: the outlets are written through the pointer without a
// check, unlike in the pre-login nib, which also works without an owner.
const platform::uikit::NibRegistrar modPwdNib("CVXModPwdViewController", [](UIResponder* o) {
    auto owner = std::dynamic_pointer_cast<CVXModPwdViewController>(o->shared_from_this());
    std::weak_ptr<CVXModPwdViewController> weak = owner;
    auto root = screenView();
    // The shift is held between -30 and 40, so the title starts no higher than 30 and no lower
    // than 100. A screen of 480 points gives -30 instead of -44, one of 736 gives 40 instead of
    // 84.
    const double dy = std::clamp(verticalShift(), -30.0, 40.0);
    root->addSubview(label(column(60 + dy, 30), "修改初始密码", 20));
    root->addSubview(label(column(95 + dy, 40), "为了您的账号安全，建议修改初始密码", 14));
    // This list and the two below belong together by index: old password, new password, new
    // password again. Change all three and the loop's count together.
    const char* placeholders[] = {"原始密码", "新密码（3至7位）", "再次输入新密码"};
    std::weak_ptr<UIView>* panels[] = {&owner->viewOldPwd, &owner->viewModifyPwd,
                                       &owner->viewRemodiyPwd};
    std::weak_ptr<UITextField>* fields[] = {&owner->oldPasswordTextField,
                                            &owner->modifyPasswordTextField,
                                            &owner->remodifyPasswordTextField};
    for (int i = 0; i < 3; ++i) {
        // The tags run from 300 to 302 in the order of the lists. The panels start at 150, 204 and
        // 258 before the shift, 44 high with gaps of 10.
        auto f = field(300 + i, placeholders[i], true, owner);
        auto panel = fieldPanel(column(150 + dy + i * 54, 44), f);
        // The outlets are weak pointers, so the panel lives on after this function only because
        // root holds it, and the field because the panel does.
        root->addSubview(panel);
        *panels[i] = panel;
        *fields[i] = f;
    }
    root->addSubview(button(column(330 + dy, 44), "确认修改", [weak](UIButton& b) {
        if (auto self = weak.lock()) {
            self->confirmButtonModifyAction(&b);
        }
    }));
    root->addSubview(button(
        column(385 + dy, 30), "跳过",
        [weak](UIButton& b) {
            if (auto self = weak.lock()) {
                self->passButtonModifyAction(&b);
            }
        },
        false));
    return std::vector<UIView::Ptr>{root};
});

// Builds four full-screen pages in a scroll view. The owner must be a CVXWelcomeViewController, as
// its outlets are written without a check.
const platform::uikit::NibRegistrar welcomeNib("CVXWelcomeViewController", [](UIResponder* o) {
    auto owner = std::dynamic_pointer_cast<CVXWelcomeViewController>(o->shared_from_this());
    std::weak_ptr<CVXWelcomeViewController> weak = owner;
    auto root = screenView();
    CGRect screen = UIScreen::mainScreen().bounds();
    auto scroll = std::make_shared<UIScrollView>(screen);
    // Scrolling comes to rest on whole multiples of the scroll view's width, so one page fills the
    // screen at a time.
    scroll->setPagingEnabled(true);
    owner->scrollView = scroll;
    root->addSubview(scroll);
    const char* texts[] = {"船上聊天，免费畅聊", "一键呼叫同船好友", "今日活动一览无余",
                           "设施与服务随手可查"};
    const UIColor colours[] = {UIColor::rgba(0.08, 0.2, 0.35), UIColor::rgba(0.05, 0.3, 0.45),
                               UIColor::rgba(0.1, 0.35, 0.3), UIColor::rgba(0.25, 0.2, 0.4)};
    // Texts, colours and outlets go together by index. A further page needs an entry in each list,
    // a new loop count and a new total in the "1 / 4" label.
    std::weak_ptr<UIView>* pages[] = {&owner->view1, &owner->view2, &owner->view3, &owner->view4};
    for (int i = 0; i < 4; ++i) {
        // All pages get the same frame and the scroll view gets no content size here. Spreading
        // them out is a matter for the screen, which reaches them through view1 to view4.
        auto page = UIView::create(screen);
        page->setBackgroundColor(colours[i]);
        page->addSubview(label(column(200 + verticalShift(), 60), texts[i], 22));
        page->addSubview(
            label(column(270 + verticalShift(), 30), std::to_string(i + 1) + " / 4", 14));
        scroll->addSubview(page);
        *pages[i] = page;
    }
    // Added to root after the scroll view, so it lies above the pages and stays put while they
    // move.
    root->addSubview(button(centred(screenHeight() - 98, 200, 44), "立即登录", [weak](UIButton& b) {
        if (auto self = weak.lock()) {
            self->clickLogin(&b);
        }
    }));
    return std::vector<UIView::Ptr>{root};
});

// A screen under the navigation bar: its title, the bar's way back (the
// screen's backButtonAction), a hint and two fields in panels.
template <class Screen>
UIView::Ptr twoFieldScreen(Screen& owner, const std::string& title, const std::string& hint,
                           const std::shared_ptr<UITextField>& first,
                           const std::shared_ptr<UITextField>& second) {
    // A template because it calls backButtonAction on screens of different types. The fields are
    // made by the caller, who also sets the outlets, and the returned root can take further views.
    std::weak_ptr<Screen> weak = std::static_pointer_cast<Screen>(owner.shared_from_this());
    auto root = screenView();
    owner.setTitle(title);
    owner.navigationItem().setLeftBarButtonItem(backItem([weak] {
        if (auto self = weak.lock()) {
            self->backButtonAction(nullptr);
        }
    }));
    // These places are fixed from the top, without the vertical shift: the hint ends at 124 and
    // the panels cover 134 to 178 and 188 to 232.
    root->addSubview(label(column(84, 40), hint, 14));
    root->addSubview(fieldPanel(column(134, 44), first));
    root->addSubview(fieldPanel(column(188, 44), second));
    return root;
}

// The activation screen: the ship card's number and the cabin number.
const platform::uikit::NibRegistrar activateNib("CVXActivateViewController", [](UIResponder* o) {
    // A cast to a reference throws std::bad_cast for an owner of another type, so a wrong pairing
    // of nib and screen shows at once. The owner must not be null.
    auto& owner = dynamic_cast<CVXActivateViewController&>(*o);
    // Neither field has a delegate, so the digit counts in the placeholders are only hints while
    // the user types.
    auto card = field(0, "8位船卡号", false, {});
    auto cabin = field(0, "4位房间号", false, {});
    card->setKeyboardType(platform::uikit::KeyboardType::NumberPad);
    cabin->setKeyboardType(platform::uikit::KeyboardType::NumberPad);
    auto root = twoFieldScreen(owner, "激活船卡", "请输入船卡上的8位号码和您的房间号", card, cabin);
    owner.cardNumberTextField = card;
    owner.cabinNumberTextField = cabin;
    return std::vector<UIView::Ptr>{root};
});

// The set-password screen: the password twice and the confirm button.
const platform::uikit::NibRegistrar setPasswordNib(
    "CVXSetPasswordViewController", [](UIResponder* o) {
        auto& owner = dynamic_cast<CVXSetPasswordViewController&>(*o);
        auto password = field(0, "密码", true, {});
        auto again = field(0, "再次输入密码", true, {});
        auto root = twoFieldScreen(owner, "设置密码", "请设置3至7位的登录密码", password, again);
        // The weak pointer inside twoFieldScreen serves only the way back; the confirm button
        // needs one of its own.
        std::weak_ptr<CVXSetPasswordViewController> weak =
            std::static_pointer_cast<CVXSetPasswordViewController>(owner.shared_from_this());
        // Starts 30 points below the second panel, which ends at 232, so it has to move if
        // twoFieldScreen's layout changes.
        root->addSubview(button(column(262, 44), "确定", [weak](UIButton& b) {
            if (auto self = weak.lock()) {
                self->confirmButtonAction(&b);
            }
        }));
        owner.passwordTextField = password;
        owner.passwordAgainTextField = again;
        return std::vector<UIView::Ptr>{root};
    });

}  // namespace
