// The background keep-alive on the local ship: a passenger with a friend,
// and the handler, run in the background, fetches that friend's profile from
// the ship before it returns.
#include <gtest/gtest.h>

#include <thread>

#include "modules/account/CVXAuthorizationManager.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/users/CVXUser.h"
#include "platform/uikit/Application.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/ShipPassenger.h"
#include "tests/support/TempHome.h"
#include "ui/shell/CVXAppDelegate.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LocalShip;

using Passenger = testsupport::ShipPassenger;

// The fetches of a profile through one passenger's own REST peer. Both
// passengers live in this process; each asks through his own container,
// never through one that made a profile object before him.
size_t profileFetches(const Passenger& through, const std::string& login) {
    size_t n = 0;
    for (const auto& r : through.container.rest.requests()) {
        n += r.path.find("getUserByName/" + login) != std::string::npos;
    }
    return n;
}

TEST(KeepAliveShip, InTheBackgroundEachFriendsProfileIsFetchedBeforeTheHandlerReturns) {
    testsupport::ScopedTempHome home;
    LocalShip ship;
    ASSERT_TRUE(ship.ok()) << "local ship in " << ship.dir();
    Passenger a(ship, LocalShip::kPassenger, "keepalive");
    Passenger b(ship, LocalShip::kOtherPassenger, "keepalive");
    ASSERT_TRUE(a.loggedIn && b.loggedIn);
    ASSERT_TRUE(testsupport::befriend(a, b));

    // A fetch younger than this is answered from the last one.
    std::this_thread::sleep_for(std::chrono::duration<double>(CVXUser::kInfoFetchExpiry + 0.5));
    auto delegate = std::make_shared<CVXAppDelegate>(a.container.container);
    size_t before = profileFetches(a, LocalShip::kOtherPassenger);
    delegate->p_keepAlive(platform::uikit::ApplicationState::Background);
    EXPECT_EQ(profileFetches(a, LocalShip::kOtherPassenger), before + 1);
    delegate->p_keepAlive(platform::uikit::ApplicationState::Inactive);
    EXPECT_EQ(profileFetches(a, LocalShip::kOtherPassenger), before + 1) << "inactive: nothing";
}

}  // namespace
