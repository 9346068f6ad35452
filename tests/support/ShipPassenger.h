// A passenger of the local ship logged in through a container of his own,
// as the application does, and two of them made friends through the ship.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "modules/account/CVXAuthorizationManager.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"

namespace testsupport {

struct ShipPassenger {
    // `phoneName` keeps the SIP phones of side-by-side tests apart.
    ShipPassenger(LocalShip& ship, const std::string& login, const std::string& phoneName)
        : address(login + "@ship.local"), phone(phoneName + login), container(ship, phone.phone) {
        using namespace std::chrono_literals;
        auto auth = container.container->authorizationManager<CVXAuthorizationManager>();
        shipmodules::LoginAnswer answer;
        if (container.ok() && auth) {
            auth->authorizeWithLoginname(login, ship.password(login), answer.block());
            loggedIn = !std::get<0>(answer.wait(20s)).isError();
        }
        friends = container.container->friendManager();
        applys = container.container->friendApplyManager();
        // As the roster's step of the login does: the server sends roster
        // pushes only to a session that has read the roster.
        if (loggedIn && friends) {
            friends->synchronizeFriends();
        }
    }
    std::vector<std::string> friendAddresses() {
        std::vector<std::string> out;
        for (const auto& f : friends->friends()) {
            out.push_back(f->identifier());
        }
        return out;
    }
    bool hasFriend(const std::string& other) {
        auto list = friendAddresses();
        return std::find(list.begin(), list.end(), other) != list.end();
    }
    CVXDataStorager& store() { return *container.infrastructure->dataStorager(); }

    std::string address;
    sippeers::TestPhone phone;
    ShipContainer container;
    bool loggedIn = false;
    std::shared_ptr<CVXFriendManager> friends;
    std::shared_ptr<CVXFriendApplyManager> applys;
};

// A asks B, B agrees, and each side lists the other.
inline bool befriend(ShipPassenger& a, ShipPassenger& b) {
    using namespace std::chrono_literals;
    shipmodules::Once<CVXResponsePtr> asked;
    a.applys->applyAddUser(b.address, "hello", asked.block());
    (void)asked.wait();
    if (!waitUntil([&] { return b.applys->friendApplys().size() == 1; }, 10s)) {
        return false;
    }
    if (b.applys->agreeUserApply(a.address).isError()) {
        return false;
    }
    return waitUntil([&] { return a.hasFriend(b.address) && b.hasFriend(a.address); }, 10s);
}

}  // namespace testsupport
