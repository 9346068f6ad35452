#pragma once

// The module tests on the local ship: the application's module container on
// it, and what they listen with: the answers of finish blocks, the requests
// of one type code on the request channel.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>

#include "channels/request/CVXInterceptedMessageChannel.h"
#include "channels/request/CVXRequestInterceptor.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXEventBus.h"
#include "core/CVXMessage.h"
#include "core/CVXStatusInfo.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/Keychain.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace shipmodules {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::LocalShip;

// The answer of a finish block that must come exactly once.
template <class... Args>
class Once {
public:
    auto block() {
        return [this](const Args&... args) {
            std::lock_guard lock(mutex_);
            values_ = std::make_tuple(args...);
            ++calls_;
        };
    }
    // Waits for the answer, then a moment more for a second one that must
    // not come.
    std::tuple<Args...> wait(std::chrono::milliseconds limit = 10s) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return calls_ > 0; }, limit));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(calls_, 1);
        std::lock_guard lock(mutex_);
        return values_;
    }
    int calls() const { return calls_; }

private:
    std::mutex mutex_;
    std::tuple<Args...> values_;
    std::atomic<int> calls_{0};
};
using LoginAnswer = Once<CVXStatusInfo, std::shared_ptr<CVXAuthorizationIdentifier>>;
using LogoutAnswer = Once<CVXStatusInfo>;

// Counts the requests of one type code that enter the request channel.
class RequestCounter : public CVXRequestInterceptor {
public:
    explicit RequestCounter(int64_t typeCode) : typeCode_(typeCode) {}
    bool acceptRequest(const CVXRequestPtr& request) override {
        if (request->typeCode() == typeCode_) {
            ++count;
        }
        return false;
    }
    std::atomic<int> count{0};

private:
    int64_t typeCode_;
};

// A module container on the local ship (its servers started once for the
// suite), a fresh application home for each test, and the count of presence
// requests sent.
class ShipModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ship_ = new LocalShip();
        phone_ = new sippeers::TestPhone("modules");
    }
    static void TearDownTestSuite() {
        delete phone_;
        delete ship_;
    }

    void SetUp() override {
        ASSERT_TRUE(ship_->ok()) << "local ship in " << ship_->dir();
        startContainer();
    }
    void TearDown() override { ship.reset(); }

    void startContainer() {
        ship.reset();
        ship = std::make_unique<testsupport::ShipContainer>(*ship_, phone_->phone);
        ASSERT_TRUE(ship->ok());
        auth = ship->container->authorizationManager<CVXAuthorizationManager>();
        ASSERT_TRUE(auth);
        presences = std::make_shared<RequestCounter>(CVXRequestTypeAccountAvailable);
        ship->container->installRequestInterceptor(presences);
    }

    std::string password() const { return ship_->password(LocalShip::kPassenger); }

    // A logged-in passenger, and the finish block's answer.
    std::tuple<CVXStatusInfo, std::shared_ptr<CVXAuthorizationIdentifier>> login(
        const std::string& name = LocalShip::kPassenger) {
        LoginAnswer answer;
        auth->authorizeWithLoginname(name, ship_->password(name), answer.block());
        return answer.wait();
    }
    CVXStatusInfo logout() {
        LogoutAnswer answer;
        auth->unauthorizeWithCallback(answer.block());
        return std::get<0>(answer.wait());
    }

    // The login service answers with this user record (and code).
    void cannedLogin(json user, int64_t code = 0) {
        ship->rest.setReply(
            "POST", "/user/service/rest/sso/login",
            {200, json({{"Result", {{"errorCode", code}, {"token", "t-canned"}, {"user", user}}}})
                      .dump()});
    }

    std::string defaultsText() {
        std::ifstream in(platform::foundation::FilePaths::preferences() / "defaults.json");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::optional<std::string> keychainPassword(const std::string& name) {
        return platform::foundation::Keychain::standard().item(CVXAuthorizationManager::kStoreKey,
                                                               name);
    }

    // Hands the manager a notice from the server, as the message channel does.
    void deliverNotice(const char (&type)[5]) {
        auto channel = std::dynamic_pointer_cast<CVXInterceptedMessageChannel>(
            ship->infrastructure->messageChannel());
        ASSERT_TRUE(channel);
        auto notice = CVXNotificationMessage::notificationForType(CVXMakeFourCC(type));
        channel->channelQueue()->sync(
            [&] { channel->messageChannelDidRecevieMessage(channel, notice); });
    }

    static inline LocalShip* ship_ = nullptr;
    static inline sippeers::TestPhone* phone_ = nullptr;
    testsupport::ScopedTempHome home;
    std::unique_ptr<testsupport::ShipContainer> ship;
    std::shared_ptr<CVXAuthorizationManager> auth;
    std::shared_ptr<RequestCounter> presences;
};

}  // namespace shipmodules
