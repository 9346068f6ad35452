#pragma once

// Screens on the local ship: its servers started once for a suite, the
// shared module container set up on them for each test (screens find their
// modules there), a fresh application home, and a window on real time, so
// that replies from the ship arrive while the main queue runs.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "modules/account/CVXAccountManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/foundation/FilePaths.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/TempHome.h"

namespace screentests {

using testsupport::LocalShip;

class ShipScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ship_ = new LocalShip();
        phone_ = new sippeers::TestPhone("screens");
    }
    static void TearDownTestSuite() {
        delete phone_;
        delete ship_;
        phone_ = nullptr;
        ship_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(ship_->ok()) << "local ship in " << ship_->dir();
        ship = std::make_unique<testsupport::ShipContainer>(*ship_, phone_->phone, true);
        ASSERT_TRUE(ship->ok());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (auto* first = UIResponder::firstResponder()) {
            first->resignFirstResponder();
        }
        while (closeAlert()) {
        }
        window->setRootViewController(nullptr);
        harness.pumpUntil([] { return false; }, 0.05);
        ship.reset();
    }

    std::string password(const std::string& name = LocalShip::kPassenger) const {
        return ship_->password(name);
    }
    // The user-defaults file as it is on disk.
    static std::string defaultsText() {
        std::ifstream in(platform::foundation::FilePaths::preferences() / "defaults.json");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Types into a field as a finger and keys would: a tap, then each key.
    void typeInto(UITextField& field, const std::string& text) {
        harness.tap(field);
        if (!field.isFirstResponder()) {
            field.becomeFirstResponder();
        }
        harness.type(text);
    }
    // Logged in through the module, as an earlier screen would have.
    void logInDirectly(const std::string& login = LocalShip::kPassenger) {
        std::atomic<bool> done{false};
        CorvexManager::sharedInstance()->authorizationManager()->authorizeWithLoginname(
            login, password(login),
            [&](const CVXStatusInfo& status, const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                EXPECT_FALSE(status.isError()) << status.errorInfo();
                done = true;
            });
        ASSERT_TRUE(harness.pumpUntil([&] { return done.load(); }, 20));
    }
    // Logged in directly, and the own profile, which the screens change,
    // arrived with the account's set-up.
    void logInWithProfile(const std::string& login = LocalShip::kPassenger) {
        logInDirectly(login);
        auto accounts = CorvexManager::sharedInstance()->accountManager();
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                auto info = accounts->accountInfo();
                return info && !info->property("identifier").isNull();
            },
            20));
    }
    // Runs the main queue, transitions finished, until `done` or `seconds`.
    bool settled(const std::function<bool()>& done, double seconds = 15) {
        return harness.pumpUntil(
            [&] {
                UIViewController::finishTransitions();
                return done();
            },
            seconds);
    }
    // The message of the alert on top, or "" when none shows.
    std::string alertMessage() const {
        auto* alert = harness.shownAlert();
        return alert ? alert->alertMessage() : std::string();
    }
    // Closes the alert on top with its first button; false when none shows.
    bool closeAlert() {
        auto* alert = harness.shownAlert();
        return alert && !alert->buttonTitles().empty() &&
               harness.pressAlertButton(alert->buttonTitles()[0]);
    }

    static inline LocalShip* ship_ = nullptr;
    static inline sippeers::TestPhone* phone_ = nullptr;
    testsupport::ScopedTempHome home;
    std::unique_ptr<testsupport::ShipContainer> ship;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    platform::uikit::Harness harness{window};
};

}  // namespace screentests
