// The second passenger of a screens test on the local ship: his own container
// and phone, the same ship and the same REST peer as the screens' passenger,
// so that what one sets the other reads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/groups/CVXGroupManager.h"
#include "modules/publics/CVXPublicManager.h"
#include "modules/users/CVXUserManager.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/LocalShip.h"
#include "tests/support/TestSupport.h"

namespace screentests {

struct SecondPassenger {
    sippeers::TestPhone phone;
    std::shared_ptr<CorvexInfrastructure> infrastructure;
    std::shared_ptr<CorvexManager> container;
    std::string address;
    bool loggedIn = false;

    SecondPassenger(const testsupport::LocalShip& ship, const std::string& restURL,
                    const std::string& login, const std::string& phoneName = "contactsb")
        : phone(phoneName), address(login + "@ship.local") {
        CVXValue variables = ship.variables();
        for (const char* key : {"URL_REST_USER", "URL_REST_ORDER", "URL_H5_APP", "URL_REST_PUBLIC",
                                "URL_REST_SCHEDULE"}) {
            variables.set(key, restURL);
        }
        auto sip = phone.phone;
        container = CorvexManager::create([this, variables, sip] {
            CorvexInfrastructureOptions options;
            options.variables = variables;
            options.phone = sip;
            infrastructure = CorvexInfrastructure::create(options);
            return infrastructure;
        });
        if (!container->setUp()) {
            return;
        }
        // One process, two containers: the names the screens show are the
        // screens' passenger's, as in his own application.
        auto screens = CorvexManager::sharedInstance();
        auto facade = CVXDescriptorFacade::facade();
        (void)facade->registerProvider(screens->userManager(), kCVXTargetTypeUser);
        (void)facade->registerProvider(screens->groupManager(), kCVXTargetTypeGroup);
        (void)facade->registerProvider(screens->publicManager(), kCVXTargetTypePublic);
        std::atomic<int> done{0};
        container->authorizationManager()->authorizeWithLoginname(
            login, ship.password(login),
            [&](const CVXStatusInfo& status, const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                done = status.isError() ? 2 : 1;
            });
        loggedIn = testsupport::waitUntil([&] { return done != 0; }) && done == 1;
        if (loggedIn) {
            container->friendManager()->synchronizeFriends();
            // The profile to change arrives with the account's set-up.
            auto accounts = container->accountManager();
            loggedIn = testsupport::waitUntil([&] {
                auto info = accounts->accountInfo();
                return info && !info->property("identifier").isNull();
            });
        }
        // The process-wide cache would hand A the profile objects of B's
        // container (kept in B's store): A makes his own.
        CVXCache::defaultCache().removeAllObjects();
    }
    ~SecondPassenger() { container->tearDown(); }
    bool updateProfile(const std::function<void(CVXUserInfo&)>& edit) {
        std::atomic<int> done{0};
        container->accountManager()->updateInfoUsingBlock(
            [edit](const std::shared_ptr<CVXUserInfo>& info) { edit(*info); },
            [&](const CVXStatusInfo& status) { done = status.isError() ? 2 : 1; });
        bool ok = testsupport::waitUntil([&] { return done != 0; }) && done == 1;
        CVXCache::defaultCache().removeAllObjects();
        return ok;
    }
};

}  // namespace screentests
