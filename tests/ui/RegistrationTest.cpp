// The registration form against the local ship: its checks in order with
// nothing sent, the server's refusal shown with the form still filled, and
// the form closing once the ship took the new account.
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/host/HeadlessHost.h"
#include "tests/ui/ShipScreenTest.h"
#include "ui/account/CVXRegisterTableViewController.h"

namespace {

using platform::foundation::localizedString;
using screentests::LocalShip;

// Fills in the registration form, presented over a bare host controller, presses its button, and
// reads the outcome from the alert, the top controller and the requests the REST peer recorded.
// The base set-up runs first, because the form needs the window and the ship's modules. Failures
// of the form's own checks show at once, while answers from the ship arrive only as the main queue
// is pumped.
class Registration : public screentests::ShipScreenTest {
protected:
    void SetUp() override {
        ShipScreenTest::SetUp();
        host = std::make_shared<UIViewController>();
        window->setRootViewController(host);
        form = std::dynamic_pointer_cast<CVXRegisterTableViewController>(
            platform::uikit::Storyboard::storyboardWithName("Register")
                ->instantiateInitialViewController());
        ASSERT_TRUE(form);
        host->presentViewController(UINavigationController::withRoot(form), false);
        // Completes the presentation, so that the form is on top before a test taps its fields.
        UIViewController::finishTransitions();
    }
    // Texts go by position: login name, nickname, phone, password, repeated password. A missing or
    // empty entry leaves its field blank, so an empty list clears all five.
    void fill(const std::vector<std::string>& texts) {
        const std::weak_ptr<UITextField>* fields[] = {
            &form->userNameTextField, &form->nickNameTextField, &form->phoneTextField,
            &form->passwordTextField, &form->repasswordTextField};
        for (size_t i = 0; i < 5; ++i) {
            auto field = fields[i]->lock();
            // Typing adds to what a field holds, so text from an earlier call has to go first.
            field->setText("");
            if (i < texts.size() && !texts[i].empty()) {
                typeInto(*field, texts[i]);
            }
        }
        // The last field typed into is still active; giving it up ends editing before the button
        // is pressed.
        if (auto* first = UIResponder::firstResponder()) {
            first->resignFirstResponder();
        }
    }
    void pressRegister() { harness.tap(*form->registerButton.lock()); }

    std::shared_ptr<UIViewController> host;
    std::shared_ptr<CVXRegisterTableViewController> form;
};

TEST_F(Registration, ChecksRunInOrderAndStopTheRequest) {
    struct Case {
        std::vector<std::string> texts;
        std::string message;
    };
    // Each row passes the checks before the one it names. The third leaves phone and passwords
    // empty too, yet expects the nickname's message, which fixes the order; the second shows that
    // spaces alone do not count as a login name.
    const Case cases[] = {
        {{}, localizedString("ERROR_LOGINNAME_REQUIRED")},
        {{"   ", "Ada", "123", "abc", "abc"}, localizedString("ERROR_LOGINNAME_REQUIRED")},
        {{"newbie01", " ", "", "", ""}, "昵称不可为空"},
        {{"newbie01", "Ada", "", "abc", "abc"}, "手机号不可为空"},
        {{"newbie01", "Ada", "123", "", "abc"}, localizedString("ERROR_PASSWORD_REQUIRED")},
        {{"newbie01", "Ada", "123", "abc", "abd"}, "两次输入密码不一致"},
    };
    for (const auto& c : cases) {
        fill(c.texts);
        pressRegister();
        EXPECT_EQ(alertMessage(), c.message) << c.texts.size();
        EXPECT_EQ(harness.shownAlert()->alertTitle(), "提示信息");
        // Closes the alert, so that the next pass reads its own message and not this one.
        EXPECT_TRUE(harness.pressAlertButton("确定"));
    }
    platform::host::HeadlessHost::snapshot(*window, "registration");
    // Asked once after the loop, this covers every case: a request sent in any pass would be found
    // here.
    EXPECT_FALSE(ship->rest.lastRequestTo("user/register"));
}

TEST_F(Registration, ReturnMovesToTheNextFieldAndTheLastHidesTheKeyboard) {
    auto name = form->userNameTextField.lock();
    harness.tap(*name);
    ASSERT_TRUE(name->isFirstResponder());
    // The login name is already active, so the list holds the four fields that follow, in the
    // order Return should visit them. The fifth Return, after the loop, leaves no first responder.
    for (auto* next : {&form->nickNameTextField, &form->phoneTextField, &form->passwordTextField,
                       &form->repasswordTextField}) {
        harness.pressReturn();
        EXPECT_TRUE(next->lock()->isFirstResponder());
    }
    harness.pressReturn();
    EXPECT_EQ(UIResponder::firstResponder(), nullptr);
}

TEST_F(Registration, TheShipsRefusalShowsAndASuccessClosesTheForm) {
    // All fields are filled and the passwords match, so the form's own checks pass and the request
    // goes out. The login name is the ship's existing passenger, which is why the server refuses
    // it.
    fill({LocalShip::kPassenger, "Ada", "13800000000", "secret", "secret"});
    pressRegister();
    ASSERT_TRUE(harness.pumpUntil([&] { return harness.shownAlert() != nullptr; }, 10));
    EXPECT_EQ(alertMessage(), "the login name is taken");
    EXPECT_TRUE(harness.pressAlertButton("确定"));
    EXPECT_EQ(form->userNameTextField.lock()->text(), LocalShip::kPassenger) << "stays filled";
    EXPECT_EQ(harness.topViewController(), form.get());

    fill({"newbie01", "Ada", "13800000000", "secret", "secret"});
    pressRegister();
    // Success shows no alert; the sign of it is the host being on top again once the form is
    // dismissed. The wait gives up after 10 seconds.
    ASSERT_TRUE(harness.pumpUntil([&] { return harness.topViewController() == host.get(); }, 10));
    EXPECT_EQ(harness.shownAlert(), nullptr);
    // Two requests went out in this test. Finding the new name in the last one shows that it is
    // the second, not the refused first.
    auto sent = ship->rest.lastRequestTo("user/register");
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->body.find("newbie01"), std::string::npos);
}

}  // namespace
