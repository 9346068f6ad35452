#pragma once

// One passenger logged in on the local ship, with the messaging pieces the
// application runs for an account, for the ship tests and benchmarks; and
// the fixture of the messaging tests on the ship.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "channels/request/CVXRequest.h"
#include "channels/request/CVXRequestChannel.h"
#include "channels/request/CVXRequestTypeCode.h"
#include "channels/xmpp/XMPPElement.h"
#include "channels/xmpp/XMPPStream.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "messaging/CVXMessager.h"
#include "modules/CVXFileManager.h"
#include "platform/net/NetworkInfo.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipLogin.h"
#include "tests/support/TempHome.h"

namespace messagingtest {

namespace fs = std::filesystem;
using testsupport::LocalShip;
using testsupport::waitUntil;

// One logged-in passenger: the real infrastructure, the archiver as a module
// beside stand-ins for the modules it asks, and the file manager. As in the
// application, the archiver listens before the login: what the server kept
// for the passenger comes with his first presence.
struct Passenger {
    Passenger(LocalShip& ship, const std::string& login)
        : login(login), address(login + "@ship.local"), phone("p" + login) {
        infrastructure = testsupport::setUpForShip(ship, phone.phone);
        auto authorization =
            provider->add<FakeAuthorization>("CVXAuthorizationManager", infrastructure);
        authorization->setPeer(address);
        provider->add<FakeConversations>("CVXConversationManager", infrastructure);
        calls = provider->add<FakeCalls>("CVXCallManager", infrastructure);
        provider->add<CVXConfigurationManager>("CVXConfigurationManager", infrastructure);
        files = provider->add<CVXFileManager>("CVXFileManager", infrastructure);
        archiver = provider->add<CVXMessageArchiver>("CVXMessageArchiver", infrastructure);
        archiver->setupWithContainer(*Account::container());
        loggedIn = testsupport::logInOnShip(ship, *infrastructure, login);
    }
    ~Passenger() {
        for (auto& m : messagers) {
            m->deactivate();
        }
        archiver->teardownWithContainer(*Account::container());
        infrastructure->tearDown();
    }
    std::shared_ptr<CVXMessager> messagerTo(const Passenger& other) {
        auto m = CVXMessager::create(infrastructure,
                                     CVXInteractionTarget(kCVXTargetTypeUser, other.address), files,
                                     archiver);
        m->activate();
        messagers.push_back(m);
        return m;
    }
    std::vector<std::shared_ptr<CVXChatMessage>> storedFrom(const std::string& peer) {
        CVXStatusInfo error;
        std::vector<std::shared_ptr<CVXChatMessage>> out;
        for (const auto& v : infrastructure->dataStorager()->objectsForType(
                 kCVXRecordTypeMessage, "peer", peer, "timestamp", true, 0, 0, error)) {
            if (auto m = v.object<CVXChatMessage>()) {
                out.push_back(m);
            }
        }
        return out;
    }
    std::shared_ptr<CVXChatMessage> stored(const std::string& identifier) {
        CVXStatusInfo error;
        return infrastructure->dataStorager()
            ->objectForKey(identifier, kCVXRecordTypeMessage, error)
            .object<CVXChatMessage>();
    }
    std::string writeFile(const std::string& name, bool audio, const std::string& bytes) {
        auto path =
            audio ? files->audioPathForIdentifier(name) : files->imagePathForIdentifier(name);
        fs::create_directories(path->parent_path());
        std::ofstream(*path, std::ios::binary) << bytes;
        return path->string();
    }

    std::string login;
    std::string address;
    sippeers::TestPhone phone;
    std::shared_ptr<CorvexInfrastructure> infrastructure;
    bool loggedIn = false;
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    std::shared_ptr<FakeCalls> calls;
    std::shared_ptr<CVXFileManager> files;
    std::shared_ptr<CVXMessageArchiver> archiver;
    std::vector<std::shared_ptr<CVXMessager>> messagers;
};

// The local ship, started once for a suite; for each test a fresh
// application home and the ship's Wi-Fi, which text messages need to go out.
class ShipMessagingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ship_ = new LocalShip(); }
    static void TearDownTestSuite() {
        delete ship_;
        ship_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(ship_->ok()) << "local ship in " << ship_->dir();
        platform::net::NetworkInfo::setCurrent(wifi);
    }
    void TearDown() override { platform::net::NetworkInfo::setCurrent(nullptr); }

    static inline LocalShip* ship_ = nullptr;
    testsupport::ScopedTempHome home;
    std::shared_ptr<platform::net::FixedNetworkInfo> wifi =
        std::make_shared<platform::net::FixedNetworkInfo>("ShipNet", true);
};

}  // namespace messagingtest
