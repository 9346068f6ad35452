// The account screens on each phone size the application runs on: every
// visible view lies on the screen and the main controls sit in the middle.
// Each screen is written to a PNG (CORVEX_SNAPSHOT_DIR) to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/graphics/Bitmap.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/support/TempHome.h"
#include "ui/account/CVXAccountShell.h"
#include "ui/account/CVXForgetPwdViewController.h"
#include "ui/account/CVXLoginInfoView.h"
#include "ui/account/CVXLoginViewController.h"
#include "ui/account/CVXModPwdViewController.h"
#include "ui/account/CVXRegisterTableViewController.h"

namespace {

using platform::uikit::Storyboard;

// The size in points; the pixels are twice that, as SetUp sets a scale of 2.
struct PhoneSize {
    double width, height;
};

// Gives "320x480", used both in the picture's file name and in the test's name.
std::string sizeName(const PhoneSize& s) {
    std::ostringstream out;
    out << s.width << "x" << s.height;
    return out.str();
}

// The first button with this title under the view.
UIButton* buttonTitled(UIView& view, const std::string& title) {
    // Looks at the view itself first, then depth first through its subviews in order. Hidden
    // buttons are found as well, and null means that no button has the title.
    if (auto* b = dynamic_cast<UIButton*>(&view);
        b && b->titleForState(platform::uikit::ControlStateNormal) == title) {
        return b;
    }
    for (const auto& sub : view.subviews()) {
        if (auto* found = buttonTitled(*sub, title)) {
            return found;
        }
    }
    return nullptr;
}

// Runs each test once for every phone size. A test brings a screen up with show(), or pushes one
// on the navigation controller and finishes the transition; only then do expectOnScreen() and the
// centring checks measure it, all in window coordinates.
class AccountLayout : public ::testing::TestWithParam<PhoneSize> {
protected:
    void SetUp() override {
        const auto size = GetParam();
        // The size comes first, since the window takes its bounds from the screen.
        UIScreen::mainScreen().setSize({size.width, size.height}, 2);
        window = UIWindow::create(UIScreen::mainScreen().bounds());
        window->makeKeyAndVisible();
        harness = std::make_unique<platform::uikit::Harness>(window);
        // The shell is shared by the whole program, so its state is copied here and put back in
        // TearDown.
        saved = CVXAccountShell::shared();
        // Says yes without switching anything, so a screen that asks for another root leaves the
        // one under test in the window.
        CVXAccountShell::shared().setRootViewController = [](const std::string&) { return true; };
    }
    void TearDown() override {
        CVXAccountShell::shared() = saved;
        window->setRootViewController(nullptr);
        // The screen outlives the test too: whatever size ran, the next test finds 320x568.
        UIScreen::mainScreen().setSize({320, 568}, 2);
    }

    void show(const std::shared_ptr<UIViewController>& root) {
        window->setRootViewController(root);
        // Running transitions are ended before the layout, so that frames are measured where the
        // views come to rest.
        UIViewController::finishTransitions();
        window->layoutIfNeeded();
    }
    // Every visible view inside the screen; inside a scroll view only what
    // shows through it (the content beside it scrolls in later).
    void expectOnScreen(const std::string& screen) {
        walk(*window, screen);
        // Gives names such as "layout-320x480-login"; use a different screen name for each call in
        // this suite to keep the pictures apart.
        platform::host::HeadlessHost::snapshot(*window,
                                               "layout-" + sizeName(GetParam()) + "-" + screen);
    }
    void walk(UIView& view, const std::string& screen) {
        // What lies under a hidden or fully transparent view does not show either, so the whole
        // branch is left out.
        if (view.isHidden() || view.alpha() <= 0) {
            return;
        }
        CGRect r = view.convertRectToView(view.bounds(), window.get());
        // The negative inset widens the window by half a point on each side, which forgives
        // rounding: on a 320 point screen a view may reach from -0.5 to 320.5.
        EXPECT_TRUE(window->bounds().insetBy(-0.5, -0.5).contains(r))
            << screen << ": " << typeid(view).name() << " at " << r.origin.x << "," << r.origin.y
            << " " << r.size.width << "x" << r.size.height;
        auto* scroll = dynamic_cast<UIScrollView*>(&view);
        for (const auto& sub : view.subviews()) {
            // Both rectangles are in the scroll view's own coordinates. A subview that shows only
            // in part is still walked, and must then fit on the screen as a whole.
            if (scroll && !view.bounds().intersects(sub->frame())) {
                continue;
            }
            walk(*sub, screen);
        }
    }
    void expectCentred(UIView* view, const std::string& what) {
        // A failed ASSERT leaves only this helper; the test goes on with its next check.
        ASSERT_NE(view, nullptr) << what;
        // A frame is relative to the superview, so the bounds are converted to the window before
        // the middles are compared.
        CGRect r = view->convertRectToView(view->bounds(), window.get());
        EXPECT_NEAR(r.midX(), window->bounds().midX(), 0.5) << what;
    }
    // Two views side by side, centred as a pair.
    void expectCentredPair(UIView* left, UIView* right, const std::string& what) {
        ASSERT_TRUE(left && right) << what;
        double l = left->convertRectToView(left->bounds(), window.get()).minX();
        double r = right->convertRectToView(right->bounds(), window.get()).maxX();
        // Only the outer edges count, so the two may differ in width: from 40 to 280 the middle is
        // 160, right for a 320 point screen.
        EXPECT_NEAR((l + r) / 2, window->bounds().midX(), 0.5) << what;
    }
    // An outlet that is gone gives null, which the centring checks report. The pointer does not
    // keep the view alive; its screen has to.
    template <class T>
    static UIView* viewOf(const std::weak_ptr<T>& outlet) {
        auto view = outlet.lock();
        return view.get();
    }
    std::shared_ptr<UINavigationController> loginFlow() {
        auto nav = std::dynamic_pointer_cast<UINavigationController>(
            Storyboard::storyboardWithName("Login")->instantiateInitialViewController());
        // An ASSERT cannot be used in a function that returns a value, so a failure is noted here
        // and null is returned.
        EXPECT_TRUE(nav);
        return nav;
    }

    // Members are destroyed in reverse order: the harness goes before the window it works on, and
    // the home folder last.
    testsupport::ScopedTempHome home;
    std::shared_ptr<UIWindow> window;
    std::unique_ptr<platform::uikit::Harness> harness;
    CVXAccountShell saved;
};

TEST_P(AccountLayout, WelcomeAndPreLogin) {
    auto welcome = std::make_shared<CVXWelcomeViewController>();
    show(welcome);
    // Four pages side by side, each as wide as the screen: 1280 points on a 320 point phone. The
    // walk below checks only the page that shows.
    EXPECT_EQ(welcome->scrollView->contentSize().width, 4 * GetParam().width);
    expectOnScreen("welcome");
    expectCentred(buttonTitled(*welcome->view(), "立即登录"), "welcome: login");
    expectCentred(welcome->view1.lock()->subviews().front().get(), "welcome: page text");

    auto pre = std::make_shared<CVXPreLoginViewController>();
    show(pre);
    expectOnScreen("pre-login");
    expectCentred(buttonTitled(*pre->view(), "登录"), "pre-login: login");
}

TEST_P(AccountLayout, LoginWithItsCardsAndTheFirstLoginScreens) {
    auto nav = loginFlow();
    show(nav);
    auto* login = dynamic_cast<CVXLoginViewController*>(nav->topViewController());
    ASSERT_TRUE(login);
    expectOnScreen("login");
    expectCentred(viewOf(login->inputView), "login: fields");
    expectCentred(viewOf(login->loginButton), "login: button");
    expectCentredPair(viewOf(login->isSearchButton), viewOf(login->isLookButton), "login: options");
    // Tag 31 is the cabin card's button, pressed in the loop below; here it is the right half of
    // the help row.
    expectCentredPair(buttonTitled(*login->view(), "忘记密码？"), login->view()->viewWithTag(31),
                      "login: help row");

    // Tag 30 opens the ship card and 31 the cabin card. Each is closed at the end of its round, so
    // that the next is measured alone.
    for (int64_t tag : {30, 31}) {
        auto* info = dynamic_cast<UIButton*>(login->view()->viewWithTag(tag));
        ASSERT_TRUE(info);
        login->infoButtonAction(*info);
        auto overlay = login->loginInfoView();
        bool ship = tag == 30;
        expectOnScreen(ship ? "login-ship-card" : "login-cabin-card");
        expectCentred(viewOf(ship ? overlay->shipCardView : overlay->cabinCardView), "login: card");
        overlay->closeButtonAcrtion(*dynamic_cast<UIButton*>(overlay->viewWithTag(
            ship ? CVXLoginInfoView::kCloseShipCardTag : CVXLoginInfoView::kCloseCabinCardTag)));
    }

    auto change = std::make_shared<CVXModPwdViewController>();
    nav->pushViewController(change, false);
    UIViewController::finishTransitions();
    expectOnScreen("change-password");
    for (auto* panel : {&change->viewOldPwd, &change->viewModifyPwd, &change->viewRemodiyPwd}) {
        expectCentred(viewOf(*panel), "change-password: field");
    }
    expectCentred(buttonTitled(*change->view(), "确认修改"), "change-password: confirm");

    // Code 1 asks for name, room and phone, code 2 for the phone alone. Each round makes a new
    // controller and sets the code before the push, which brings its view up.
    for (int64_t code : {1, 2}) {
        auto fill = std::dynamic_pointer_cast<CVXFillInfoViewController>(
            Storyboard::storyboardWithName("Login")->instantiateViewControllerWithIdentifier(
                "CVXFillInfoViewController"));
        ASSERT_TRUE(fill);
        fill->statusCode = code;
        nav->pushViewController(fill, false);
        UIViewController::finishTransitions();
        expectOnScreen(code == 1 ? "fill-info-full" : "fill-info-phone");
        if (code == 1) {
            for (auto* panel : {&fill->viewName, &fill->viewRoom, &fill->viewPhoneOnAllInfo}) {
                expectCentred(viewOf(*panel), "fill-info: field");
            }
        } else {
            expectCentred(viewOf(fill->viewphoneOnPhoneInfo), "fill-info: phone");
        }
    }
}

TEST_P(AccountLayout, ForgottenPasswordInEachState) {
    auto nav = loginFlow();
    show(nav);
    ASSERT_TRUE(nav->topViewController()->performSegueWithIdentifier("forgetPassword", nullptr));
    UIViewController::finishTransitions();
    // A borrowed pointer: the navigation controller's stack keeps the screen alive.
    auto* forget = dynamic_cast<CVXForgetPwdViewController*>(nav->topViewController());
    ASSERT_TRUE(forget);
    expectOnScreen("forgot-password");
    expectCentred(viewOf(forget->viewAccount), "forgot: account");
    expectCentred(viewOf(forget->viewPhone), "forgot: phone");
    expectCentred(buttonTitled(*forget->view(), "重置密码"), "forgot: reset");

    // Without an account module the request fails at once: the failure state.
    forget->txtAccount.lock()->setText("12345678");
    forget->txtPhone.lock()->setText("13800000000");
    forget->clickOk(nullptr);
    // Checked without any wait, so clickOk must have shown the failure before it returned.
    ASSERT_FALSE(forget->viewBindFailMessage.lock()->isHidden());
    expectOnScreen("forgot-password-failed");

    // The reset state, as a success leaves it.
    forget->viewBind.lock()->setHidden(true);
    // The panels are switched by hand, so this covers the layout of the reset state and not the
    // way into it.
    forget->viewBindSuccess.lock()->setHidden(false);
    expectOnScreen("forgot-password-reset");
    expectCentred(viewOf(forget->viewDefaultPwd), "forgot: reset password");
    expectCentred(buttonTitled(*forget->view(), "立即登录"), "forgot: login");
}

TEST_P(AccountLayout, RegistrationActivationAndSetPassword) {
    auto form = std::dynamic_pointer_cast<CVXRegisterTableViewController>(
        Storyboard::storyboardWithName("Register")->instantiateInitialViewController());
    ASSERT_TRUE(form);
    // The Register storyboard starts with the form itself, while Login starts with a navigation
    // controller; the form needs one around it for the pushes below.
    auto nav = UINavigationController::withRoot(form);
    show(nav);
    expectOnScreen("registration");
    for (auto* field : {&form->userNameTextField, &form->nickNameTextField, &form->phoneTextField,
                        &form->passwordTextField, &form->repasswordTextField}) {
        expectCentred(viewOf(*field), "registration: field");
    }
    expectCentred(viewOf(form->registerButton), "registration: button");
    {
        // The fields' hints are drawn in white on the dark background.
        auto field = form->userNameTextField.lock();
        auto bitmap = platform::host::HeadlessHost::render(*window);
        ASSERT_TRUE(bitmap);
        CGRect r = field->convertRectToView(field->bounds(), window.get());
        uint32_t brightest = 0;
        // At scale 2 a step of half a point visits each pixel of the field.
        for (double y = r.minY(); y < r.maxY(); y += 0.5) {
            for (double x = r.minX(); x < r.maxX(); x += 0.5) {
                uint32_t p = bitmap->pixelAtPoint({x, y});
                // A pixel counts as its weakest colour channel, so only near-white scores high:
                // 0xF5F5F5FF gives 245, pure red 0xFF0000FF gives 0. The lowest byte is left out.
                brightest =
                    std::max(brightest, std::min({p >> 24, (p >> 16) & 0xff, (p >> 8) & 0xff}));
            }
        }
        EXPECT_GE(brightest, 240u) << "the placeholder is white";
    }

    auto activate = std::make_shared<CVXActivateViewController>();
    nav->pushViewController(activate, false);
    UIViewController::finishTransitions();
    expectOnScreen("activation");
    for (auto* field : {&activate->cardNumberTextField, &activate->cabinNumberTextField}) {
        ASSERT_TRUE(field->lock()) << "the screen has its fields";
        // What has to be centred is the panel around the field; the field itself need not be.
        expectCentred(field->lock()->superview(), "activation: field");
    }

    auto setPassword = std::make_shared<CVXSetPasswordViewController>();
    nav->pushViewController(setPassword, false);
    UIViewController::finishTransitions();
    expectOnScreen("set-password");
    for (auto* field : {&setPassword->passwordTextField, &setPassword->passwordAgainTextField}) {
        ASSERT_TRUE(field->lock()) << "the screen has its fields";
        expectCentred(field->lock()->superview(), "set-password: field");
    }
    expectCentred(buttonTitled(*setPassword->view(), "确定"), "set-password: confirm");
    // Its back item leads back to the activation screen.
    ASSERT_TRUE(setPassword->navigationItem().leftBarButtonItem());
    // The search starts at the navigation controller's view, because the bar with the back item
    // lies outside the pushed screen's own view.
    harness->tap(*buttonTitled(*nav->view(), "返回"));
    UIViewController::finishTransitions();
    // Compares the object, not just its type: the very screen pushed before has to be back on top.
    EXPECT_EQ(nav->topViewController(), activate.get());
}

// The last argument names each run, as in "w320x480". A test name allows only letters, digits and
// underscores, so keep the sizes whole: a decimal point would not be accepted.
INSTANTIATE_TEST_SUITE_P(Phones, AccountLayout,
                         ::testing::Values(PhoneSize{320, 480}, PhoneSize{320, 568},
                                           PhoneSize{375, 667}),
                         [](const auto& info) { return "w" + sizeName(info.param); });

}  // namespace
