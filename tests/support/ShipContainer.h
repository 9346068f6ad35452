#pragma once

// The module container on the local ship, as the application builds it: the
// ship's XMPP server and SIP registrar, and our REST peer in the test's own
// process, so that a test can shape its replies and read its requests. The
// ship's passengers are on board of that peer with the same passwords, and
// the peer plays the ship's side with the ship's servers (presence, password
// changes), as the ship's own peer does.
// Screens find their modules through the shared container: `shared` sets
// that one up on the ship instead of a container of the test's own.

#include <memory>
#include <string>

#include "channels/sip/SIPPhone.h"
#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "tests/support/LocalShip.h"
#include "tools/ship/RestPeer.h"

namespace testsupport {

class ShipContainer {
public:
    ShipContainer(const LocalShip& ship, std::shared_ptr<SIPPhone> phone, bool shared = false)
        : shared_(shared) {
        ok_ = rest.start();
        rest.joinShip(ship.dir());
        for (const char* name : {LocalShip::kPassenger, LocalShip::kOtherPassenger}) {
            rest.addPassenger(name, ship.password(name), name);
        }
        CVXValue variables = ship.variables();
        for (const char* key : {"URL_REST_USER", "URL_REST_ORDER", "URL_H5_APP", "URL_REST_PUBLIC",
                                "URL_REST_SCHEDULE"}) {
            variables.set(key, rest.baseURL());
        }
        CorvexManager::InfrastructureFactory factory = [this, variables, phone] {
            CorvexInfrastructureOptions options;
            options.variables = variables;
            options.phone = phone;
            infrastructure = CorvexInfrastructure::create(options);
            return infrastructure;
        };
        if (shared_) {
            CorvexManager::setInfrastructureFactory(factory);
            container = CorvexManager::sharedInstance();
        } else {
            container = CorvexManager::create(factory);
        }
        ok_ = ok_ && container->setUp();
    }
    ~ShipContainer() {
        container->tearDown();
        if (shared_) {
            CorvexManager::setInfrastructureFactory(nullptr);
        }
        rest.stop();
    }
    ShipContainer(const ShipContainer&) = delete;
    ShipContainer& operator=(const ShipContainer&) = delete;

    bool ok() const { return ok_; }

    ship::RestPeer rest;
    std::shared_ptr<CorvexInfrastructure> infrastructure;
    std::shared_ptr<CorvexManager> container;

private:
    bool shared_ = false;
    bool ok_ = false;
};

}  // namespace testsupport
