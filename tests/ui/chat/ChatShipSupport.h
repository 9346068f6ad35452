// The application of a chat test on the local ship, in this process: its
// calls module on the test's phone, launched, the passenger logged in
// through the account module and the main tabs shown.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "messaging/calls/CVXCallManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Harness.h"
#include "tests/support/EventLog.h"
#include "tests/support/LocalShip.h"
#include "ui/shell/CVXAppDelegate.h"

namespace chatship {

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

// The launched application with the passenger logged in and the main tabs
// shown; null (with the failure reported) when any step fails.
inline std::shared_ptr<CVXAppDelegate> launchLoggedIn(
    testsupport::LocalShip& ship, const std::shared_ptr<CorvexManager>& container,
    std::shared_ptr<SIPPhone> phone) {
    using testsupport::LocalShip;
    callsOn(*container, std::move(phone));
    auto delegate = std::make_shared<CVXAppDelegate>(container);
    auto& application = platform::uikit::Application::sharedApplication();
    application.setDelegate(delegate);
    if (!application.launch()) {
        ADD_FAILURE() << "the application did not launch";
        return nullptr;
    }
    platform::uikit::Harness harness(delegate->window());
    testsupport::EventLog initialized({CVXEvent::InitializeEnd});
    std::atomic<int> loggedIn{0};
    container->authorizationManager()->authorizeWithLoginname(
        LocalShip::kPassenger, ship.password(LocalShip::kPassenger),
        [&](const CVXStatusInfo& status, const auto&) { loggedIn = status.isError() ? 2 : 1; });
    if (!harness.pumpUntil([&] { return loggedIn != 0; }, 20) || loggedIn != 1 ||
        !harness.pumpUntil([&] { return !initialized.of(CVXEvent::InitializeEnd).empty(); }, 20) ||
        !delegate->setRootViewController("MAIN")) {
        ADD_FAILURE() << "the passenger was not logged in to the main tabs";
        return nullptr;
    }
    harness.advance(1);
    return delegate;
}

}  // namespace chatship
