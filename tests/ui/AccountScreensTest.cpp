// The account screens on the local ship, typed into as a person would: the
// login form's checks, limits and routing by outcome, the password change
// offered once per device, the profile completion, the forgotten-password
// states, the pre-login probe and the welcome guide. No password is ever in
// the user-defaults file; the remembered one lives in the keychain stand-in
// from a login that worked until the logout.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "tests/ui/ShipScreenTest.h"
#include "ui/account/CVXAccountShell.h"
#include "ui/account/CVXForgetPwdViewController.h"
#include "ui/account/CVXLoginInfoView.h"
#include "ui/account/CVXLoginViewController.h"
#include "ui/account/CVXModPwdViewController.h"
#include "ui/shell/CVXAccountForm.h"

namespace {

using nlohmann::json;
using platform::foundation::localizedString;
using screentests::LocalShip;

// Every hook of the shared account shell that SetUp replaces reads or writes a field below: root
// switches land in roots, notices count in banners, and the network answers come from
// shipReachable, ssid and detecting. A test sets those fields, drives a screen through harness,
// then looks at what was recorded, at ship->rest for the requests sent, and at the keychain and
// the defaults file for what was kept.
class AccountScreens : public screentests::ShipScreenTest {
protected:
    // The base set-up runs first, and the shell is copied before any hook is replaced. TearDown
    // puts that copy back, and a test can take a single hook out of it, as the real-probe test
    // does with checkNetShow.
    void SetUp() override {
        ShipScreenTest::SetUp();
        saved = CVXAccountShell::shared();
        auto& shell = CVXAccountShell::shared();
        // Every name is recorded, but only LOGIN gets its storyboard. Any other name gets an empty
        // controller titled with it, so a test can reach MAIN without building the real tabs.
        shell.setRootViewController = [this](const std::string& name) {
            roots.push_back(name);
            if (name == "LOGIN") {
                auto nav = platform::uikit::Storyboard::storyboardWithName("Login")
                               ->instantiateInitialViewController();
                window->setRootViewController(nav);
            } else {
                auto placeholder = std::make_shared<UIViewController>();
                placeholder->setTitle(name);
                window->setRootViewController(placeholder);
            }
            return true;
        };
        // The hooks read the fields when they are called, not when they are set, so a test may
        // change shipReachable, ssid or detecting between two presses. The int argument has no
        // effect here.
        shell.checkNetShow = [this](int) { return shipReachable; };
        shell.preferredSSID = [this] { return ssid; };
        shell.isDetecting = [this] { return detecting; };
        shell.showNoWifiView = [this] { ++banners; };
        // The form is built on the first request and the same object is handed out afterwards,
        // which lets a test compare by pointer that the screen shown is the kept one.
        shell.fillInfoController = [this] {
            if (!keptFillInfo) {
                keptFillInfo =
                    platform::uikit::Storyboard::storyboardWithName("Login")
                        ->instantiateViewControllerWithIdentifier("CVXFillInfoViewController");
            }
            return keptFillInfo;
        };
    }
    // The hooks capture this fixture, so the copy goes back while the fixture still lives. Left in
    // place they would point at a destroyed object when the next test used the shell.
    void TearDown() override {
        CVXAccountShell::shared() = saved;
        ShipScreenTest::TearDown();
    }

    // The login flow as the pre-login screen's button opens it.
    CVXLoginViewController& openLogin() {
        roots.clear();
        CVXAccountShell::shared().setRootViewController("LOGIN");
        // The switch to LOGIN was made by the helper, so its entry is dropped. After this, roots
        // holds only what the login itself causes, and an empty list means that no screen was
        // switched.
        roots.clear();
        UIViewController::finishTransitions();
        auto* login = dynamic_cast<CVXLoginViewController*>(harness.topViewController());
        EXPECT_TRUE(login);
        // A login that succeeds replaces the root: the test keeps the screen.
        keptLogin = login->shared_from_this();
        // keptLogin is overwritten by the next call, so the reference is good only until openLogin
        // runs again. A test that opens a second login must not touch the first one afterwards.
        return *login;
    }
    // The password is typed, or pasted as a whole.
    void typeAccountAndPassword(CVXLoginViewController& login, const std::string& account,
                                const std::string& password, bool paste = false) {
        // A login screen can come up with a remembered account or password in it, and typing adds
        // to what is there, so both fields are emptied first.
        for (auto* outlet : {&login.cardNumberTextField, &login.passwordTextField}) {
            outlet->lock()->setText("");
        }
        typeInto(*login.cardNumberTextField.lock(), account);
        if (paste) {
            // The whole text arrives as one insertion. The fields judge an insertion as a unit, so
            // a paste can end up past a limit that would cut the same text typed key by key.
            harness.tap(*login.passwordTextField.lock());
            harness.insertText(password);
        } else {
            typeInto(*login.passwordTextField.lock(), password);
        }
    }
    void pressLogin(CVXLoginViewController& login) { harness.tap(*login.loginButton.lock()); }
    // A hidden waiting view counts as the end, and it is also hidden before a login starts. The
    // call therefore makes sense only after a press that got past the form's checks.
    bool waitForLoginEnd(CVXLoginViewController& login) {
        return harness.pumpUntil([&] { return login.loginLoadView()->isHidden(); }, 20);
    }
    void logout() {
        // The flag is atomic so that the callback may set it from another thread while this one
        // keeps pumping.
        std::atomic<bool> done{false};
        CorvexManager::sharedInstance()->authorizationManager()->unauthorizeWithCallback(
            [&](const CVXStatusInfo&) { done = true; });
        ASSERT_TRUE(harness.pumpUntil([&] { return done.load(); }, 10));
        // The screens' logout listener runs on the bus's queue.
        harness.pumpUntil([this] { return !keychainPassword(); }, 2);
    }
    // Looks the password up under one account name and gives nullopt when there is no entry, so
    // the result serves both as a presence check and as a value to compare.
    std::optional<std::string> keychainPassword(const std::string& name = LocalShip::kPassenger) {
        return platform::foundation::Keychain::standard().item(cvxaccount::kPasswordKey, name);
    }
    // No password of the test's in the defaults file, at any point it is read.
    void expectNoPasswordInDefaults(const std::vector<std::string>& passwords) {
        // The defaults are searched as one raw text, so a password filed under any key, or inside
        // a longer value, is found.
        std::string text = defaultsText();
        for (const auto& p : passwords) {
            EXPECT_EQ(text.find(p), std::string::npos) << p << " in " << text;
        }
        // The key's name must be missing too, which would also catch a password stored in a
        // changed form that the search above can't see.
        EXPECT_EQ(text.find(cvxaccount::kPasswordKey), std::string::npos) << text;
    }
    // The user object decides the outcome of the login. In the first-login test a user without a
    // phone ends in code 2, and the same user with a phone in code 0.
    void cannedLogin(json user, int64_t code = 0) {
        ship->rest.setReply(
            "POST", "/user/service/rest/sso/login",
            {200, json({{"Result", {{"errorCode", code}, {"token", "t-canned"}, {"user", user}}}})
                      .dump()});
    }

    // The shell as it was before the hooks; TearDown writes it back whole.
    CVXAccountShell saved;
    // Names given to setRootViewController, oldest first.
    std::vector<std::string> roots;
    bool shipReachable = true;
    // Read by the login when the ship can't be reached: with a name here the error notice is
    // posted and the login stops, with none it goes ahead.
    std::string ssid;
    // When true, the pre-login button goes on to the login even though shipReachable is false.
    bool detecting = false;
    int banners = 0;
    // Stays null until a screen asks for the form through the shell.
    std::shared_ptr<UIViewController> keptFillInfo;
    std::shared_ptr<UIResponder> keptLogin;
};

// The refused cases come first because the checks after them, that no request was sent and no
// account remembered, speak for all of them together. The network cases follow and end with the
// one login that is really sent.
TEST_F(AccountScreens, LoginFormChecksInOrderWithinItsLimits) {
    auto& login = openLogin();
    platform::host::HeadlessHost::snapshot(*window, "login");
    auto account = login.cardNumberTextField.lock();
    auto password = login.passwordTextField.lock();

    // Typing stops at the limits; deleting and replacing in place still work.
    typeAccountAndPassword(login, "123456789", "abcdefgh");
    // Nine digits were typed and the ninth was refused; of the eight letters only seven went in.
    EXPECT_EQ(account->text(), "12345678");
    EXPECT_EQ(password->text(), "abcdefg");
    harness.tap(*account);
    // The field is full at eight here. The limit may refuse only growth, so the deletion has to
    // take it to seven.
    harness.deleteBackward();
    EXPECT_EQ(account->text(), "1234567");

    struct Case {
        std::string account, password, message;
    };
    // The second row is wrong in both fields but expects the account's message, which fixes the
    // order: the account is checked before the password. The third row has a full account, so its
    // two-character password is what gets refused.
    const Case cases[] = {
        {"1234567", "abc", localizedString("请输入8位账号")},
        {"", "", localizedString("请输入8位账号")},
        {"12345678", "ab", localizedString("密码不可少于3位")},
    };
    for (const auto& c : cases) {
        typeAccountAndPassword(login, c.account, c.password);
        pressLogin(login);
        EXPECT_EQ(alertMessage(), c.message) << c.account << "/" << c.password;
        EXPECT_EQ(harness.shownAlert()->alertTitle(), "提示信息");
        EXPECT_TRUE(harness.pressAlertButton("确定"));
    }
    // Pasting past the limit is possible; the check then refuses the account.
    typeAccountAndPassword(login, "1234567", "abc");
    harness.tap(*account);
    // Seven digits and a two-character insertion make nine, one more than typing allows, so the
    // check on the press is what has to catch it.
    harness.insertText("90");
    EXPECT_EQ(account->text(), "123456790");
    pressLogin(login);
    EXPECT_EQ(alertMessage(), localizedString("请输入8位账号"));
    EXPECT_TRUE(harness.pressAlertButton("确定"));

    EXPECT_FALSE(ship->rest.lastRequestTo("sso/login")) << "no check that failed sent anything";
    EXPECT_EQ(cvxaccount::rememberedLoginname(), "") << "nothing remembered";

    // Without the ship's network: the error notice when its name is known...
    shipReachable = false;
    ssid = "Corvex_wifi";
    std::string posted;
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserver(
        "CVXAppErrorInfo", [&](const auto& note) { posted = note.userInfo["errCode"].toString(); });
    // This password has seven characters, the most the field takes, so the form's own checks pass
    // and only the network decides.
    typeAccountAndPassword(login, LocalShip::kPassenger, "wrong-1");
    pressLogin(login);
    // The observer goes right after the press, with no pumping between, so the notice has to be
    // posted within the tap itself.
    center.removeObserver(token);
    EXPECT_NE(posted.find("Corvex_wifi"), std::string::npos);
    EXPECT_FALSE(ship->rest.lastRequestTo("sso/login"));
    // A login stopped by the network check must not leave the waiting view over the form.
    EXPECT_TRUE(login.loginLoadView()->isHidden());

    // ...and the login goes ahead when it is not.
    ssid.clear();
    // The fields still hold the texts of the press before, so only the network name has changed
    // between the two.
    pressLogin(login);
    ASSERT_TRUE(waitForLoginEnd(login));
    EXPECT_TRUE(ship->rest.lastRequestTo("sso/login"));
}

TEST_F(AccountScreens, TheRealProbeLetsTheLoginGoOnlyWhileTheShipAnswers) {
    // The probe asks the ship's own help page: the login goes ahead, with
    // the password typed as a ship card gives it.
    auto& shell = CVXAccountShell::shared();
    // Only the probe is the real one again; the other hooks stay the fixture's, so root switches
    // are still recorded.
    shell.checkNetShow = saved.checkNetShow;
    // With a name set, a failed probe stops the login. Without one the login would go ahead either
    // way, and the test could not tell the outcomes apart.
    ssid = "Corvex_wifi";
    auto& login = openLogin();
    // The password is typed key by key below, so a longer one would be cut at the limit and the
    // login would fail for a reason this test is not about.
    ASSERT_LE(password().size(), CVXLoginViewController::kPasswordLimit);
    typeAccountAndPassword(login, LocalShip::kPassenger, password());
    EXPECT_EQ(login.passwordTextField.lock()->text(), password());
    pressLogin(login);
    ASSERT_TRUE(waitForLoginEnd(login));
    // The request for the help page shows that the ship was really asked, and that the login did
    // not go ahead on some other ground.
    EXPECT_TRUE(ship->rest.lastRequestTo("/h5/"));
    EXPECT_TRUE(ship->rest.lastRequestTo("sso/login"));
    EXPECT_TRUE(dynamic_cast<CVXModPwdViewController*>(harness.topViewController()))
        << "logged in: the password change follows";
    logout();

    // The ship stops answering: the error notice, and no login is tried.
    ship->rest.stop();
    // The requests of the first half include a login, so they have to go before the check below
    // can mean that none was tried.
    ship->rest.clearRequests();
    auto& again = openLogin();
    typeAccountAndPassword(again, LocalShip::kPassenger, password());
    std::string posted;
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserver(
        "CVXAppErrorInfo", [&](const auto& note) { posted = note.userInfo["errCode"].toString(); });
    // As nothing pumps between this press and the removal of the observer, the probe has to finish
    // and post its notice inside the press.
    pressLogin(again);
    center.removeObserver(token);
    EXPECT_NE(posted.find("Corvex_wifi"), std::string::npos);
    EXPECT_FALSE(ship->rest.lastRequestTo("sso/login"));
    EXPECT_TRUE(again.loginLoadView()->isHidden());
}

TEST_F(AccountScreens, AFailedLoginRemembersTheAccountButNotThePassword) {
    // A password an older version left in the clear goes when the login shows.
    platform::foundation::UserDefaults::standard().setObject("cvx.password", "left-in-clear");
    auto& login = openLogin();
    EXPECT_EQ(defaultsText().find("left-in-clear"), std::string::npos);
    typeAccountAndPassword(login, LocalShip::kPassenger, "wrong");
    pressLogin(login);
    // Looked at while the login is still under way and again after it ended, so a password written
    // early and removed on failure would be noticed as well.
    expectNoPasswordInDefaults({"wrong"});
    ASSERT_TRUE(waitForLoginEnd(login));
    EXPECT_EQ(login.cardNumberTextField.lock()->text(), LocalShip::kPassenger) << "fields kept";
    EXPECT_EQ(login.passwordTextField.lock()->text(), "wrong");
    // openLogin emptied the list, so any entry would be a switch made by the failed login.
    EXPECT_TRUE(roots.empty());
    EXPECT_EQ(harness.topViewController(), &login);
    expectNoPasswordInDefaults({"wrong"});
    EXPECT_FALSE(keychainPassword());

    // A new screen shows what was kept: the account comes back from the failed attempt, while the
    // password field is empty because the keychain has no entry.
    auto& again = openLogin();
    EXPECT_EQ(again.cardNumberTextField.lock()->text(), LocalShip::kPassenger);
    EXPECT_EQ(again.passwordTextField.lock()->text(), "");
}

TEST_F(AccountScreens, FirstLoginOffersThePasswordChangeOnceThenRoutesByOutcome) {
    // The first successful login on the device: the password change, with
    // the outcome code carried on (2: the profile lacks the telephone).
    cannedLogin({{"id", 3000}, {"loginname", LocalShip::kPassenger}, {"realname", "Ada"}});
    auto& login = openLogin();
    harness.tap(*login.isSearchButton.lock());
    EXPECT_TRUE(login.isSearchButton.lock()->isSelected());
    typeAccountAndPassword(login, LocalShip::kPassenger, password(), true);
    pressLogin(login);
    ASSERT_TRUE(waitForLoginEnd(login));
    auto* change = dynamic_cast<CVXModPwdViewController*>(harness.topViewController());
    ASSERT_TRUE(change) << "the password change follows the first login";
    EXPECT_EQ(change->statusCode, 2);
    UIViewController::finishTransitions();
    platform::host::HeadlessHost::snapshot(*window, "change-password");
    // The mark that the offer was made. It survives the logout below, which is why the second
    // login in this test goes straight on.
    EXPECT_TRUE(platform::foundation::UserDefaults::standard().boolForKey("SHOW_MODIFY_PWD"));
    EXPECT_EQ(keychainPassword(), password()) << "remembered once it worked";
    expectNoPasswordInDefaults({password()});
    auto sent = ship->rest.lastRequestTo("sso/login");
    ASSERT_TRUE(sent);

    // Skipping with code 2 leads to the telephone-only form.
    change->oldPasswordTextField.lock()->setText("abc");
    change->passButtonModifyAction(nullptr);
    UIViewController::finishTransitions();
    auto* fill = dynamic_cast<CVXFillInfoViewController*>(harness.topViewController());
    ASSERT_TRUE(fill);
    // Pointer equality shows that the screen went through the shell's fillInfoController hook and
    // did not build a form of its own.
    EXPECT_EQ(fill, keptFillInfo.get()) << "the application's kept form";
    EXPECT_EQ(change->oldPasswordTextField.lock()->text(), "") << "skip empties the fields";
    // Code 2 shows the telephone panel alone; the profile test below gives code 1 and gets the
    // full form.
    EXPECT_FALSE(fill->viewPhoneInfo.lock()->isHidden());
    EXPECT_TRUE(fill->viewAllInfo.lock()->isHidden());
    platform::host::HeadlessHost::snapshot(*window, "fill-info-phone");

    // The logout forgets the remembered password, not the account.
    logout();
    EXPECT_FALSE(keychainPassword());
    EXPECT_EQ(cvxaccount::rememberedLoginname(), LocalShip::kPassenger);

    // The next login goes straight to where its outcome leads (0: complete).
    cannedLogin({{"id", 3000},
                 {"loginname", LocalShip::kPassenger},
                 {"realname", "Ada"},
                 {"phone", "0812345"}});
    auto& second = openLogin();
    EXPECT_EQ(second.passwordTextField.lock()->text(), "");
    typeAccountAndPassword(second, LocalShip::kPassenger, password(), true);
    pressLogin(second);
    ASSERT_TRUE(waitForLoginEnd(second));
    // The waiting view can be hidden before the root is switched, so the switch gets a wait of its
    // own.
    ASSERT_TRUE(harness.pumpUntil([&] { return !roots.empty(); }, 2));
    // Exactly one entry: the main tabs, with neither the password change nor the profile form
    // before them.
    EXPECT_EQ(roots, std::vector<std::string>{"MAIN"});
    expectNoPasswordInDefaults({password()});
}

TEST_F(AccountScreens, PasswordChangeChecksThenChangesOnTheShip) {
    logInWithProfile();
    auto change = std::make_shared<CVXModPwdViewController>();
    // Where the screen leads after a successful change depends on this code; 0 means the main
    // tabs, as the end of the test expects.
    change->statusCode = 0;
    window->setRootViewController(UINavigationController::withRoot(change));
    UIViewController::finishTransitions();
    struct Case {
        std::string oldPassword, newPassword, again, message;
    };
    // Each row breaks one rule. Three blanks count as an empty old password. The empty new
    // password in the second row is also shorter than three characters, so the emptiness check has
    // to come before the length check. The old password with eleven characters is over the limit
    // of seven.
    const Case cases[] = {
        {"   ", "abc", "abc", "原始密码不能为空"},        {"old", "", "", "新密码不能为空"},
        {"old", "abc", "abd", "两次输入密码不一致"},      {"old", "ab", "ab", "密码不可少于3位"},
        {"oldpassword", "abc", "abc", "密码不可大于7位"}, {"abc", "abc", "abc", "新旧密码不能相同"},
    };
    for (const auto& c : cases) {
        // Setting the text directly goes round the typing limit, which is how the eleven-character
        // password gets as far as the check.
        change->oldPasswordTextField.lock()->setText(c.oldPassword);
        change->modifyPasswordTextField.lock()->setText(c.newPassword);
        change->remodifyPasswordTextField.lock()->setText(c.again);
        change->confirmButtonModifyAction(nullptr);
        EXPECT_EQ(alertMessage(), localizedString(c.message)) << c.oldPassword;
        // The alert is closed before the next row, so that row can't pass on the message of this
        // one.
        EXPECT_TRUE(closeAlert());
    }
    EXPECT_FALSE(ship->rest.lastRequestTo("updatePass"));

    // A password field takes its seventh character but not an eighth.
    change->modifyPasswordTextField.lock()->setText("");
    typeInto(*change->modifyPasswordTextField.lock(), "12345678");
    EXPECT_EQ(change->modifyPasswordTextField.lock()->text(), "1234567");

    // The server's one known refusal has its own text; any other the general one.
    for (auto [reply, message] :
         {std::pair<std::string, std::string>{"Incorrect original password", "原始密码错误"},
          {"busy", "修改失败，请稍后再试"}}) {
        ship->rest.setReply(
            "POST", "/user/service/rest/userpassword/updatePass",
            {200, json({{"Result", {{"errorCode", 2}, {"errorMessage", reply}}}}).dump()});
        change->oldPasswordTextField.lock()->setText("old");
        change->modifyPasswordTextField.lock()->setText("new1");
        change->remodifyPasswordTextField.lock()->setText("new1");
        change->confirmButtonModifyAction(nullptr);
        ASSERT_TRUE(harness.pumpUntil([&] { return harness.shownAlert() != nullptr; }, 10));
        EXPECT_EQ(alertMessage(), localizedString(message)) << reply;
        EXPECT_TRUE(closeAlert());
        // A refused change keeps what was entered, so the user can correct one field and try
        // again.
        EXPECT_EQ(change->oldPasswordTextField.lock()->text(), "old") << "texts stay";
    }
    ship->rest.clearReplies();

    // The ship takes the change (its own passwords are longer than the
    // screen allows); the new password is remembered in the keychain, and
    // code 0 leads to the main tabs.
    ship->rest.setReply("POST", "/user/service/rest/userpassword/updatePass",
                        {200, json({{"Result", {{"errorCode", 0}}}}).dump()});
    // keychainPassword looks under the passenger's name, so the remembered account is set to the
    // same name before the change.
    cvxaccount::rememberLoginname(LocalShip::kPassenger);
    change->oldPasswordTextField.lock()->setText("old");
    change->modifyPasswordTextField.lock()->setText("new1");
    change->remodifyPasswordTextField.lock()->setText("new1");
    change->confirmButtonModifyAction(nullptr);
    // If the switch doesn't come, the text of the alert on the screen tells why the change was
    // refused.
    ASSERT_TRUE(harness.pumpUntil([&] { return !roots.empty(); }, 10)) << alertMessage();
    EXPECT_EQ(roots, std::vector<std::string>{"MAIN"});
    EXPECT_EQ(keychainPassword(), "new1");
    expectNoPasswordInDefaults({"new1"});
    auto sent = ship->rest.lastRequestTo("updatePass");
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->body.find("new1"), std::string::npos);
}

TEST_F(AccountScreens, ProfileCompletionChecksAndSendsTheFullForm) {
    // The form is built here and not through the shell's hook, so keptFillInfo plays no part in
    // this test.
    auto fill = std::dynamic_pointer_cast<CVXFillInfoViewController>(
        platform::uikit::Storyboard::storyboardWithName("Login")
            ->instantiateViewControllerWithIdentifier("CVXFillInfoViewController"));
    ASSERT_TRUE(fill);
    // The code has to be set before the form becomes the root, because the panel is chosen once,
    // when the view loads.
    fill->statusCode = 1;
    window->setRootViewController(UINavigationController::withRoot(fill));
    UIViewController::finishTransitions();
    EXPECT_FALSE(fill->viewAllInfo.lock()->isHidden());
    EXPECT_TRUE(fill->viewPhoneInfo.lock()->isHidden());
    fill->statusCode = 2;
    EXPECT_FALSE(fill->viewAllInfo.lock()->isHidden()) << "chosen once, when the view loaded";
    platform::host::HeadlessHost::snapshot(*window, "fill-info-full");

    auto phone = fill->txtPhoneOnAllInfo.lock();
    typeInto(*phone, "123456789012345678901");
    EXPECT_EQ(phone->text(), "12345678901234567890") << "the 20th goes in, the 21st does not";
    // Five digits are typed and the fifth is refused.
    typeInto(*fill->txtRoom.lock(), "12345");
    EXPECT_EQ(fill->txtRoom.lock()->text(), "1234");

    struct Case {
        std::string name, room, phone, message;
    };
    // The name of blanks and a line break counts as missing. A room needs four characters and all
    // of them digits, so both 123 and 12a4 fail. A space inside the phone number is refused just
    // like an empty one.
    const Case cases[] = {
        {" \n", "1234", "138", localizedString("请输入真实姓名")},
        {"Ada", "123", "138", localizedString("请输入4位房间号")},
        {"Ada", "12a4", "138", localizedString("请输入4位房间号")},
        {"Ada", "1234", "138 0000", "请输入正确的手机号码！"},
        {"Ada", "1234", "", "请输入正确的手机号码！"},
    };
    for (const auto& c : cases) {
        fill->txtName.lock()->setText(c.name);
        fill->txtRoom.lock()->setText(c.room);
        phone->setText(c.phone);
        fill->clickRegister(nullptr);
        EXPECT_EQ(alertMessage(), c.message) << c.room << "/" << c.phone;
        EXPECT_TRUE(closeAlert());
    }
    EXPECT_FALSE(ship->rest.lastRequestTo("updateuser"));

    // Not logged in: the server's error text shows as it comes.
    fill->txtName.lock()->setText("Ada Lovelace");
    fill->txtRoom.lock()->setText("8021");
    // Seventeen characters, within the limit of twenty. Plus sign, brackets and hyphen are
    // accepted, unlike the space in the refused row above.
    phone->setText("+86(138)0000-0000");
    ship->rest.setReply(
        "POST", "/user/service/rest/user/updateuser",
        {200, json({{"Result", {{"errorCode", 2}, {"errorMessage", "ship says no"}}}}).dump()});
    logInWithProfile();
    fill->clickRegister(nullptr);
    ASSERT_TRUE(harness.pumpUntil([&] { return harness.shownAlert() != nullptr; }, 10));
    EXPECT_EQ(alertMessage(), "ship says no");
    EXPECT_TRUE(closeAlert());
    ship->rest.clearReplies();

    // The form kept its texts after the refusal, so the same press sends them again, this time
    // without the canned reply in the way.
    fill->clickRegister(nullptr);
    ASSERT_TRUE(harness.pumpUntil([&] { return !roots.empty(); }, 10)) << alertMessage();
    EXPECT_EQ(roots, std::vector<std::string>{"MAIN"});
    auto sent = ship->rest.lastRequestTo("updateuser");
    ASSERT_TRUE(sent);
    for (const char* part : {"Ada Lovelace", "8021", "+86(138)0000-0000"}) {
        EXPECT_NE(sent->body.find(part), std::string::npos) << part;
    }
}

TEST_F(AccountScreens, ForgottenPasswordFailsInPlaceThenResetsAndFillsTheLogin) {
    auto& login = openLogin();
    ASSERT_TRUE(login.performSegueWithIdentifier("forgetPassword", nullptr));
    UIViewController::finishTransitions();
    auto* forget = dynamic_cast<CVXForgetPwdViewController*>(harness.topViewController());
    ASSERT_TRUE(forget);
    auto message = forget->viewBindFailMessage.lock();
    auto input = forget->viewBindInput.lock();
    EXPECT_TRUE(message->isHidden());
    EXPECT_TRUE(forget->viewBindSuccess.lock()->isHidden());
    // While the failure message is hidden the input panel takes its place, so both start at the
    // same height.
    EXPECT_EQ(input->frame().origin.y, message->frame().origin.y);
    platform::host::HeadlessHost::snapshot(*window, "forgot-password");

    typeInto(*forget->txtAccount.lock(), "1234567");
    harness.pressReturn();
    EXPECT_TRUE(forget->txtPhone.lock()->isFirstResponder()) << "Return moves to the phone";
    harness.type("138");
    // Return in the phone field submits the form. The account is one digit short, so the alert is
    // about the account.
    harness.pressReturn();
    EXPECT_EQ(alertMessage(), localizedString("请输入8位账号"));
    EXPECT_TRUE(closeAlert());
    forget->txtAccount.lock()->setText(LocalShip::kPassenger);
    forget->txtPhone.lock()->setText("138 000");
    forget->clickOk(nullptr);
    EXPECT_EQ(alertMessage(), "请输入正确的手机号码！");
    EXPECT_TRUE(closeAlert());

    // Two failures: the message shows and the panel sits 70 points below it.
    for (int i = 0; i < 2; ++i) {
        forget->txtPhone.lock()->setText("13900000000");
        forget->clickOk(nullptr);
        ASSERT_TRUE(harness.pumpUntil([&] { return !message->isHidden(); }, 10));
        // The distance is taken from the message and not from the panel's last place: after the
        // second failure it must still be 70, not 140.
        EXPECT_EQ(input->frame().origin.y, message->frame().origin.y + 70);
        EXPECT_EQ(forget->txtPhone.lock()->text(), "13900000000") << "kept for another try";
        // Hidden by hand so that the next round waits for a new failure instead of finding the old
        // message still up.
        message->setHidden(true);
    }
    message->setHidden(false);
    platform::host::HeadlessHost::snapshot(*window, "forgot-password-failed");

    // The ship's record carries the number: the reset succeeds.
    ship->rest.setReply("POST", "/user/service/rest/sso/findpwd",
                        {200, json({{"Result", {{"errorCode", 0}}}}).dump()});
    // The account and the phone are still those of the failed tries; only the ship's reply is
    // different.
    forget->clickOk(nullptr);
    ASSERT_TRUE(harness.pumpUntil([&] { return !forget->viewBindSuccess.lock()->isHidden(); }, 10));
    // The input panel gives way to the success panel instead of staying beside it.
    EXPECT_TRUE(forget->viewBind.lock()->isHidden());
    platform::host::HeadlessHost::snapshot(*window, "forgot-password-reset");
    EXPECT_EQ(cvxaccount::rememberedLoginname(), LocalShip::kPassenger);
    EXPECT_EQ(keychainPassword(), "739408");
    expectNoPasswordInDefaults({"739408"});

    // The login with the reset password goes to the server as it is; the
    // ship's password was not really reset, so nothing switches.
    forget->clickLogin(nullptr);
    ASSERT_TRUE(
        harness.pumpUntil([&] { return ship->rest.lastRequestTo("sso/login").has_value(); }, 10));
    // No login was sent earlier in this test, so the request found here is the one made by
    // clickLogin.
    EXPECT_NE(ship->rest.lastRequestTo("sso/login")->body.find("739408"), std::string::npos);
    // The condition is never true, so this pumps for the full time and gives an unwanted root
    // switch the chance to happen before the list is checked.
    harness.pumpUntil([] { return false; }, 1);
    EXPECT_TRUE(roots.empty());

    // The reset left both the account and the password behind, so a new login screen comes up with
    // both fields filled.
    auto& again = openLogin();
    EXPECT_EQ(again.cardNumberTextField.lock()->text(), LocalShip::kPassenger);
    EXPECT_EQ(again.passwordTextField.lock()->text(), "739408");
}

TEST_F(AccountScreens, PreLoginChecksTheShipNetworkFirst) {
    auto pre = std::make_shared<CVXPreLoginViewController>();
    window->setRootViewController(pre);
    platform::host::HeadlessHost::snapshot(*window, "pre-login");
    shipReachable = false;
    pre->clickLogin(nullptr);
    // Out of reach and with no checker running, the press brings the notice and does not switch
    // the root.
    EXPECT_EQ(banners, 1);
    EXPECT_TRUE(roots.empty());
    detecting = true;
    pre->clickLogin(nullptr);
    EXPECT_EQ(roots, std::vector<std::string>{"LOGIN"}) << "the checker runs: go on anyway";

    // The card overlay of the login screen opens and closes by tags.
    UIViewController::finishTransitions();
    // The hook has installed the real login storyboard for LOGIN, so the login screen can be
    // driven from here on.
    auto* login = dynamic_cast<CVXLoginViewController*>(harness.topViewController());
    ASSERT_TRUE(login);
    auto info = login->loginInfoView();
    EXPECT_TRUE(info->isHidden());
    harness.tap(*login->view()->viewWithTag(31));
    EXPECT_FALSE(info->isHidden());
    EXPECT_FALSE(info->cabinCardView.lock()->isHidden());
    EXPECT_TRUE(info->shipCardView.lock()->isHidden());
    platform::host::HeadlessHost::snapshot(*window, "login-card");
    // Closing has to hide the card as well as the overlay. Both are checked, since a card left
    // visible would come up with the next opening.
    harness.tap(*info->viewWithTag(CVXLoginInfoView::kCloseCabinCardTag));
    EXPECT_TRUE(info->isHidden());
    EXPECT_TRUE(info->cabinCardView.lock()->isHidden());
}

TEST_F(AccountScreens, WelcomeGuideLaysFourPagesSideBySide) {
    auto welcome = std::make_shared<CVXWelcomeViewController>();
    window->setRootViewController(welcome);
    // Four pages of 320 make 1280, and the fourth page starts at 3 times 320, which is 960.
    EXPECT_EQ(welcome->scrollView->contentSize(), CGSize(1280, 568));
    EXPECT_EQ(welcome->view4.lock()->frame().origin.x, 960);
    EXPECT_EQ(welcome->view2.lock()->superview(), welcome->scrollView.get());
    platform::host::HeadlessHost::snapshot(*window, "welcome");
    // An offset of 640 is two page widths, so the third page fills the window.
    harness.scrollTo(*welcome->scrollView, {640, 0});
    platform::host::HeadlessHost::snapshot(*window, "welcome-page3");
    welcome->clickLogin(nullptr);
    EXPECT_EQ(roots, std::vector<std::string>{"LOGIN"});
}

}  // namespace
