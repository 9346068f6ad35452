// The running application on the local ship: what the ship's server
// announces reaches the passenger's screen.
#include <gtest/gtest.h>

#include <atomic>

#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Harness.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/EventLog.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/ShipOperator.h"
#include "tests/support/TempHome.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXCheckNetwork.h"

namespace {

using namespace platform::uikit;
using testsupport::LocalShip;
using testsupport::ShipOperator;

// A special event the ship's operator sends shows its title and its text in
// the alert.
TEST(AppDelegateShipTest, TheSpecialEventAlertShowsTheOperatorsTexts) {
    // Declared first and therefore destroyed last, after the phone and the container that use this
    // ship.
    LocalShip localShip;
    ASSERT_TRUE(localShip.ok()) << "local ship in " << localShip.dir();
    testsupport::ScopedTempHome home;
    sippeers::TestPhone phone("events");
    // The application and the banner view are shared by the whole process, so they are reset here
    // and again at the end, to keep one test's state out of the next.
    Application::sharedApplication().reset();
    CVXCheckNetwork::resetSharedNoWifiView();
    // Installed before the launch, so that the start-up reads this fixed network and not the
    // host's real one.
    platform::net::NetworkInfo::setCurrent(
        std::make_shared<platform::net::FixedNetworkInfo>("Corvex_wifi", true));
    {
        // The inner block ends the container, the delegate and the harness before the shared
        // application is reset and the fixed network is taken away.
        testsupport::ShipContainer ship(localShip, phone.phone);
        ASSERT_TRUE(ship.ok());
        auto delegate = std::make_shared<CVXAppDelegate>(ship.container);
        Application::sharedApplication().setDelegate(delegate);
        ASSERT_TRUE(Application::sharedApplication().launch());
        Harness harness(delegate->window());

        // The operator's event reaches a passenger who is on line: his
        // presence is announced at the end of the login's initialization.
        testsupport::EventLog initialized({CVXEvent::InitializeEnd});
        // 0 means no answer yet, 1 a login, 2 a failure. Waiting for anything but 0 lets a refused
        // login fail at once on the next check instead of using up the 20 seconds.
        std::atomic<int> loggedIn{0};
        // The event log already exists at this point, so the end of the initialization cannot pass
        // unrecorded.
        ship.container->authorizationManager()->authorizeWithLoginname(
            LocalShip::kPassenger, localShip.password(LocalShip::kPassenger),
            [&](const CVXStatusInfo& status, const auto&) { loggedIn = status.isError() ? 2 : 1; });
        ASSERT_TRUE(harness.pumpUntil([&] { return loggedIn != 0; }, 20));
        ASSERT_EQ(loggedIn, 1);
        ASSERT_TRUE(harness.pumpUntil(
            [&] { return !initialized.of(CVXEvent::InitializeEnd).empty(); }, 20));

        ShipOperator desk(localShip);
        ASSERT_TRUE(desk.ok());
        desk.sendEvent(LocalShip::kPassenger,
                       ShipOperator::field("EVENT_NAME", "specialEvent") +
                           ShipOperator::field("eventid", "e7") +
                           ShipOperator::field("title", "Gala dinner") +
                           ShipOperator::field("content", "Tonight at eight, deck 5"));
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                auto* alert = harness.shownAlert();
                // Tests for null first, since no alert may be up yet, and then for the title, so
                // that some other alert does not end the wait.
                return alert && alert->alertTitle() == "Gala dinner";
            },
            10));
        EXPECT_EQ(harness.shownAlert()->alertMessage(), "Tonight at eight, deck 5");
        EXPECT_TRUE(harness.pressAlertButton("好"));
        // Terminates while the delegate and the container are still alive.
        Application::sharedApplication().terminate();
    }
    Application::sharedApplication().reset();
    CVXCheckNetwork::resetSharedNoWifiView();
    platform::net::NetworkInfo::setCurrent(nullptr);
}

}  // namespace
