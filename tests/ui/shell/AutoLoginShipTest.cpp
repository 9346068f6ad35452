// The automatic login on the local ship, as a passenger meets it when the
// application starts again on the same device: the first login's password
// change reaches every server of the ship, so the next start logs in with the
// new password; a remembered password the ship refuses shows the
// wrong-password alert, which closes, over a login screen that works.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Harness.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/LocalShip.h"
#include "tests/support/TempHome.h"
#include "tests/ui/ViewLookup.h"
#include "ui/account/CVXLoginViewController.h"
#include "ui/account/CVXModPwdViewController.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"

namespace {

using namespace platform::uikit;
using testsupport::LocalShip;
using uitests::buttonTitled;

class AutoLoginShip : public ::testing::Test {
protected:
    // A ship of the suite's own: its passwords change.
    static void SetUpTestSuite() {
        ship_ = new LocalShip();
        phone_ = new sippeers::TestPhone("autologin");
    }
    static void TearDownTestSuite() {
        delete phone_;
        delete ship_;
        phone_ = nullptr;
        ship_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(ship_->ok()) << "local ship in " << ship_->dir();
        // On the ship's Wi-Fi, past the welcome guide.
        platform::net::NetworkInfo::setCurrent(
            std::make_shared<platform::net::FixedNetworkInfo>("CorvexShip", true));
        platform::foundation::UserDefaults::standard().setObject(kCVXKeyGuide, true);
    }
    void TearDown() override {
        quit();
        platform::net::NetworkInfo::setCurrent(nullptr);
    }

    // One start of the application on this home, on the ship's own servers
    // (its REST peer included).
    void launch() {
        Application::sharedApplication().reset();
        CVXCheckNetwork::resetSharedNoWifiView();
        CVXValue variables = ship_->variables();
        auto phone = phone_->phone;
        CorvexManager::setInfrastructureFactory([variables, phone] {
            CorvexInfrastructureOptions options;
            options.variables = variables;
            options.phone = phone;
            return CorvexInfrastructure::create(options);
        });
        delegate = std::make_shared<CVXAppDelegate>();
        Application::sharedApplication().setDelegate(delegate);
        ASSERT_TRUE(Application::sharedApplication().launch());
        harness = std::make_unique<Harness>(delegate->window());
    }
    // The application ends (its modules torn down); the home stays.
    void quit() {
        if (!delegate) {
            return;
        }
        ViewController::finishTransitions();
        Application::sharedApplication().terminate();
        Application::sharedApplication().reset();
        CVXCheckNetwork::resetSharedNoWifiView();
        CorvexManager::setInfrastructureFactory(nullptr);
        harness.reset();
        delegate.reset();
    }

    bool settled(const std::function<bool()>& done, double seconds = 30) {
        return harness->pumpUntil(
            [&] {
                ViewController::finishTransitions();
                return done();
            },
            seconds);
    }
    ViewController* root() const { return delegate->window()->rootViewController().get(); }
    template <class Screen>
    Screen* rootIs() const {
        return dynamic_cast<Screen*>(root());
    }
    // The screen on top of the root's navigation stack.
    template <class Screen>
    Screen* topIs() const {
        auto* nav = dynamic_cast<NavigationController*>(root());
        return nav ? dynamic_cast<Screen*>(nav->topViewController()) : nullptr;
    }
    std::string alertMessage() const {
        auto* alert = harness->shownAlert();
        return alert ? alert->alertMessage() : std::string();
    }
    void typeInto(UITextField& field, const std::string& text) {
        harness->tap(field);
        if (!field.isFirstResponder()) {
            field.becomeFirstResponder();
        }
        harness->type(text);
    }
    // From the pre-login screen through its button to the login screen, and
    // a login with what is typed.
    CVXLoginViewController* logInFromPreLogin(const std::string& login,
                                              const std::string& password) {
        auto* preLogin = rootIs<CVXPreLoginViewController>();
        EXPECT_TRUE(preLogin);
        auto* button = preLogin ? buttonTitled(*preLogin->view(), "登录") : nullptr;
        EXPECT_TRUE(button);
        if (!button) {
            return nullptr;
        }
        harness->tap(*button);
        EXPECT_TRUE(settled([&] { return topIs<CVXLoginViewController>() != nullptr; }, 5));
        auto* screen = topIs<CVXLoginViewController>();
        if (!screen) {
            return nullptr;
        }
        typeInto(*screen->cardNumberTextField.lock(), login);
        typeInto(*screen->passwordTextField.lock(), password);
        harness->tap(*screen->loginButton.lock());
        return screen;
    }

    static inline LocalShip* ship_ = nullptr;
    static inline sippeers::TestPhone* phone_ = nullptr;
    testsupport::ScopedTempHome home;
    std::shared_ptr<CVXAppDelegate> delegate;
    std::unique_ptr<Harness> harness;
};

TEST_F(AutoLoginShip, TheFirstLoginsNewPasswordLogsInAtTheNextStart) {
    const std::string newPassword = "n3wpass";
    ASSERT_NE(newPassword, ship_->password(LocalShip::kPassenger));
    launch();
    ASSERT_TRUE(settled([&] { return rootIs<CVXPreLoginViewController>() != nullptr; }, 5));

    // The first login: the password change, then the profile.
    ASSERT_TRUE(logInFromPreLogin(LocalShip::kPassenger, ship_->password(LocalShip::kPassenger)));
    ASSERT_TRUE(settled([&] { return topIs<CVXModPwdViewController>() != nullptr; }))
        << alertMessage();
    auto* change = topIs<CVXModPwdViewController>();
    typeInto(*change->oldPasswordTextField.lock(), ship_->password(LocalShip::kPassenger));
    typeInto(*change->modifyPasswordTextField.lock(), newPassword);
    typeInto(*change->remodifyPasswordTextField.lock(), newPassword);
    harness->tap(*buttonTitled(*change->view(), "确认修改"));
    ASSERT_TRUE(settled([&] { return topIs<CVXFillInfoViewController>() != nullptr; }))
        << alertMessage();
    auto* fill = topIs<CVXFillInfoViewController>();
    typeInto(*fill->txtName.lock(), "Ada Demo");
    typeInto(*fill->txtRoom.lock(), "8021");
    typeInto(*fill->txtPhoneOnAllInfo.lock(), "13800000000");
    harness->tap(*buttonTitled(*fill->viewAllInfo.lock(), "完成"));
    ASSERT_TRUE(settled([&] { return rootIs<CVXMainTabBarController>() != nullptr; }))
        << alertMessage();
    quit();

    // The next start logs in with the new password, on every server.
    launch();
    ASSERT_TRUE(settled([&] {
        return rootIs<CVXMainTabBarController>() != nullptr || harness->shownAlert() != nullptr;
    })) << "neither the tabs nor an alert";
    EXPECT_TRUE(rootIs<CVXMainTabBarController>()) << alertMessage();
    EXPECT_EQ(harness->shownAlert(), nullptr) << alertMessage();
}

TEST_F(AutoLoginShip, ARefusedPasswordShowsAnAlertThatClosesOverALoginThatWorks) {
    const std::string login = LocalShip::kOtherPassenger;
    launch();
    ASSERT_TRUE(settled([&] { return rootIs<CVXPreLoginViewController>() != nullptr; }, 5));
    // Logged in once on this device; since then the ship has another
    // password than the one remembered.
    std::atomic<int> loggedIn{0};
    auto authorization = CorvexManager::sharedInstance()->authorizationManager();
    authorization->authorizeWithLoginname(
        login, ship_->password(login),
        [&](const CVXStatusInfo& status, const auto&) { loggedIn = status.isError() ? 2 : 1; });
    ASSERT_TRUE(settled([&] { return loggedIn != 0; }));
    ASSERT_EQ(loggedIn, 1);
    ASSERT_TRUE(settled([&] { return authorization->wasAuthorized(); }));
    authorization->updateStoredPassword("n0tit");
    quit();

    launch();
    ASSERT_TRUE(settled([&] {
        return harness->shownAlert() != nullptr && rootIs<CVXPreLoginViewController>() != nullptr;
    })) << alertMessage();
    EXPECT_NE(alertMessage().find("账号与密码不匹配"), std::string::npos) << alertMessage();
    EXPECT_EQ(alertMessage().find("错误码"), std::string::npos) << "no network fault";
    // Closed as a finger does it: nothing of it is left on the window.
    auto* close = buttonTitled(*delegate->window(), "确定");
    ASSERT_TRUE(close);
    harness->tap(*close);
    EXPECT_TRUE(settled(
        [&] {
            return harness->shownAlert() == nullptr &&
                   buttonTitled(*delegate->window(), "确定") == nullptr;
        },
        2))
        << alertMessage();

    // The login screen behind it works: the password typed leads on.
    ASSERT_TRUE(logInFromPreLogin(login, ship_->password(login)));
    EXPECT_TRUE(settled([&] { return topIs<CVXModPwdViewController>() != nullptr; }))
        << alertMessage();
}

}  // namespace
