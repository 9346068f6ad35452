// The running application on the local ship as a passenger sees it after his
// login, for the Messages tab's ship tests: the application delegate with
// its window, the main tabs and the conversation list; and another passenger
// who calls, with a calls module of his own on an event bus of his own (A's
// screens hear only A's modules).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "messaging/calls/CVXCallManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/NavigationController.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/support/EventLog.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "ui/chat/CVXConversationListViewController.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"

namespace messagestab {

// The calls module of a container listens on the phone its login registers
// (the container takes the process's phone unless told before set-up).
inline std::shared_ptr<CVXCallManager> callsOn(CorvexManager& container,
                                               std::shared_ptr<SIPPhone> phone) {
    auto calls = container.callManager();
    calls->teardownWithContainer(container);
    calls->setPhone(std::move(phone));
    calls->setupWithContainer(container);
    return calls;
}

// The application of passenger A on the ship's Wi-Fi; open() logs him in
// and shows the main tabs. The process-wide application, banner and network
// name are put back when this goes.
class MessagesTabOnShip {
public:
    MessagesTabOnShip(const testsupport::LocalShip& localShip, const std::string& phoneName)
        : phone(phoneName), localShip_(localShip) {
        platform::uikit::Application::sharedApplication().reset();
        CVXCheckNetwork::resetSharedNoWifiView();
        platform::net::NetworkInfo::setCurrent(
            std::make_shared<platform::net::FixedNetworkInfo>("CorvexShip", true));
        ship = std::make_unique<testsupport::ShipContainer>(localShip, phone.phone, true);
    }
    ~MessagesTabOnShip() {
        if (launched_) {
            platform::uikit::Application::sharedApplication().terminate();
        }
        list = nullptr;
        tabs = nullptr;
        harness.reset();
        delegate = nullptr;
        calls = nullptr;
        container = nullptr;
        ship.reset();
        platform::uikit::Application::sharedApplication().reset();
        CVXCheckNetwork::resetSharedNoWifiView();
        platform::net::NetworkInfo::setCurrent(nullptr);
    }

    // Adds a failure and answers false when a step does not come.
    bool open() {
        if (!ship->ok()) {
            ADD_FAILURE() << "no container on the ship";
            return false;
        }
        container = ship->container;
        calls = callsOn(*container, phone.phone);
        delegate = std::make_shared<CVXAppDelegate>(container);
        platform::uikit::Application::sharedApplication().setDelegate(delegate);
        launched_ = platform::uikit::Application::sharedApplication().launch();
        if (!launched_) {
            ADD_FAILURE() << "the application did not launch";
            return false;
        }
        harness = std::make_unique<platform::uikit::Harness>(delegate->window());
        testsupport::EventLog initialized({CVXEvent::InitializeEnd});
        std::atomic<int> loggedIn{0};
        container->authorizationManager()->authorizeWithLoginname(
            testsupport::LocalShip::kPassenger,
            localShip_.password(testsupport::LocalShip::kPassenger),
            [&](const CVXStatusInfo& status, const auto&) { loggedIn = status.isError() ? 2 : 1; });
        if (!harness->pumpUntil([&] { return loggedIn != 0; }, 20) || loggedIn != 1 ||
            !harness->pumpUntil([&] { return !initialized.of(CVXEvent::InitializeEnd).empty(); },
                                20) ||
            !delegate->setRootViewController("MAIN")) {
            ADD_FAILURE() << "the passenger did not reach the main tabs";
            return false;
        }
        harness->advance(1);
        tabs = delegate->tabController();
        auto* nav = tabs ? dynamic_cast<platform::uikit::NavigationController*>(
                               tabs->viewControllers().front().get())
                         : nullptr;
        list = nav ? std::dynamic_pointer_cast<CVXConversationListViewController>(
                         nav->viewControllers().front())
                   : nullptr;
        if (!list) {
            ADD_FAILURE() << "the Messages tab opens on the conversation list";
            return false;
        }
        return true;
    }
    std::string address() const {
        return std::string(testsupport::LocalShip::kPassenger) + "@ship.local";
    }

    sippeers::TestPhone phone;
    std::unique_ptr<testsupport::ShipContainer> ship;
    std::shared_ptr<CorvexManager> container;
    std::shared_ptr<CVXCallManager> calls;
    std::shared_ptr<CVXAppDelegate> delegate;
    std::unique_ptr<platform::uikit::Harness> harness;
    std::shared_ptr<CVXMainTabBarController> tabs;
    std::shared_ptr<CVXConversationListViewController> list;

private:
    const testsupport::LocalShip& localShip_;
    bool launched_ = false;
};

// Passenger B, logged in beside A, with a calls module of his own.
struct CallingPassenger {
    explicit CallingPassenger(testsupport::LocalShip& localShip)
        : passenger(localShip, testsupport::LocalShip::kOtherPassenger) {
        if (!passenger.loggedIn) {
            return;
        }
        passenger.archiver->setEventBus(bus);
        passenger.provider->add<CVXUserManager>("CVXUserManager", passenger.infrastructure);
        calls = passenger.provider->add<CVXCallManager>("CVXCallManager", passenger.infrastructure);
        calls->setPhone(passenger.phone.phone);
        calls->setEventBus(bus);
        calls->setupWithContainer(life);
        life.run(true, passenger.address);
    }
    ~CallingPassenger() {
        if (calls) {
            calls->teardownWithContainer(life);
        }
    }

    messagingtest::Passenger passenger;
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    messagingtest::LifecycleContainer life{bus};
    std::shared_ptr<CVXCallManager> calls;
};

}  // namespace messagestab
