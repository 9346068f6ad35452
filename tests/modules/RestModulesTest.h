#pragma once
// The own account's modules against the local ship's REST peer, in a
// container of their own: the file, user and account modules, a stand-in for
// the authorization module (who is logged in, the stored password), a real
// record store and the REST transport. The roster has no REST route: a small
// stand-in answers its two requests (list, remove) and records them.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "channels/http/CVXHTTPRequestChannel.h"
#include "channels/http/CVXHTTPRequestDoer.h"
#include "channels/request/CVXChannelContext.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXCache.h"
#include "core/CVXEventBus.h"
#include "core/CVXModule.h"
#include "modules/CVXFileManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/net/URLLoader.h"
#include "storage/CVXCoreDataStorager.h"
#include "storage/CVXIOSResourceStorager.h"
#include "tests/support/EventLog.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/FakeInfrastructure.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "tools/ship/RestPeer.h"

namespace restmodules {

using namespace std::chrono_literals;

class StandInAuthorization : public CVXModule, public CVXAuthorizationService {
public:
    using CVXModule::CVXModule;
    // The shared pointer is copied under the lock, so a caller's identity stays alive even when
    // logOut resets the member meanwhile.
    std::shared_ptr<CVXAuthorizationIdentifier> currentIdentifier() override {
        std::lock_guard lock(mutex);
        return identity;
    }
    // Appends instead of replacing, so a test can check how often a password was stored and in
    // which order.
    void updateStoredPassword(const std::string& password) override {
        std::lock_guard lock(mutex);
        storedPasswords.push_back(password);
    }
    std::mutex mutex;
    std::shared_ptr<CVXAuthorizationIdentifier> identity;
    std::vector<std::string> storedPasswords;
};

// The passenger's roster as the XMPP server would answer for it.
class RosterStandIn : public CVXRequestChannel {
public:
    explicit RosterStandIn(std::shared_ptr<CVXRequestChannel> rest) : rest_(std::move(rest)) {}
    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override {
        // A null answer means that this is no roster request, and only then does the REST channel
        // see it.
        if (auto answer = p_roster(request)) {
            return answer;
        }
        return rest_->sendRequest(request);
    }
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override {
        // For a roster request the result block runs on the caller's thread before postRequest
        // returns. The lock taken in p_roster is released by then, so the block may send another
        // roster request without a deadlock.
        if (auto answer = p_roster(request)) {
            return result(answer);
        }
        rest_->postRequest(request, std::move(result));
    }
    // Guards both the roster and the list of removals; a test should hold it when it touches them
    // while modules may be sending requests.
    std::mutex mutex;
    std::set<std::string> roster;
    std::vector<std::string> removed;

private:
    // Returns null for other type codes, which tells both send methods to pass the request on. An
    // empty roster still gets a response, with an empty list under "objects".
    CVXResponsePtr p_roster(const CVXRequestPtr& request) {
        std::lock_guard lock(mutex);
        if (request->typeCode() == CVXRequestTypeRosterQueryList) {
            auto response = CVXResponse::response();
            CVXValue::List items;
            for (const auto& peer : roster) {
                auto item = CVXExpandoObject::expando();
                item->setProperty("identifier", peer);
                items.push_back(CVXValue(item));
            }
            response->body()->setProperty("objects", CVXValue(std::move(items)));
            return response;
        }
        if (request->typeCode() == CVXRequestTypeRosterRemove) {
            std::string peer = request->property("peer").toString();
            // Recorded before the erase and whether or not the peer is on the roster, so repeated
            // or unknown removals show up here too and get the same response.
            removed.push_back(peer);
            roster.erase(peer);
            return CVXResponse::response();
        }
        return nullptr;
    }
    std::shared_ptr<CVXRequestChannel> rest_;
};

class ModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The peer has to run first, because its base URL goes into the infrastructure's
        // configuration below.
        ASSERT_TRUE(peer.start());
        // Info objects and pictures of earlier tests belong to other ships.
        CVXCache::defaultCache().removeAllObjects();
        platform::net::URLLoader::shared().removeAllCachedResponses();
        infrastructure = std::make_shared<testsupport::FakeInfrastructure>(
            CVXValue::map({{"URL_REST_USER", peer.baseURL()}, {"URL_XMPP_DOMAIN", "ship.local"}}));
        CVXChannelContext::current().setInfrastructure(infrastructure);
        roster = std::make_shared<RosterStandIn>(std::make_shared<CVXHTTPRequestChannel>(
            std::make_shared<CVXHTTPRequestDoer>(CVXRegisteredRequestDoers())));
        infrastructure->requests = roster;
        store = std::make_shared<CVXCoreDataStorager>();
        infrastructure->store = store;
        infrastructure->files = std::make_shared<CVXIOSResourceStorager>();
        container = std::make_shared<testsupport::FakeContainer>();
        // Uses the fixture's own bus, the one on which logOut publishes and listens.
        container->lifecycle = CVXAccountLifecycleManager::create(bus);
        container->lifecycle->startLifecycleManager();
        authorization = add<StandInAuthorization>("CVXAuthorizationManager");
        files = add<CVXFileManager>(CVXFileManager::kClassName);
        users = add<CVXUserManager>(CVXUserManager::kClassName);
        account = add<CVXAccountManager>(CVXAccountManager::kClassName);
        friends = add<CVXFriendManager>(CVXFriendManager::kClassName);
        // Setup is a second pass, so a module that looks for another one during setup finds it
        // whatever the order of adding.
        for (auto& module : container->modules()) {
            module->setupWithContainer(*container);
        }
        logIn("alice", "1001");
    }
    // Modules are torn down while the lifecycle manager and the peer still run; the peer stops
    // last, so late requests still have a server.
    void TearDown() override {
        for (auto& module : container->modules()) {
            module->teardownWithContainer(*container);
        }
        container->lifecycle->stopLifecycleManager();
        peer.stop();
    }

    template <class M>
    std::shared_ptr<M> add(const std::string& name) {
        return container->add<M>(name, infrastructure);
    }

    void logIn(const std::string& loginname, const std::string& identifier) {
        auto identity = std::make_shared<CVXAuthorizationIdentifier>();
        identity->peer = loginname + "@ship.local";
        identity->identifier = identifier;
        identity->loginname = loginname;
        ASSERT_FALSE(store->setStoragerIdentifier(loginname).isError());
        ASSERT_TRUE(infrastructure->files->setStoragerIdentifier(loginname));
        std::lock_guard lock(authorization->mutex);
        authorization->identity = identity;
    }

    // Runs the finalization handlers, as a logout does.
    void logOut() {
        std::atomic<bool> ended{false};
        CVXEventToken token = 0;
        // Subscribes before publishing, since the end event could otherwise pass unheard.
        if (auto setter =
                bus->subscribeEvent(CVXEvent::FinalizeEnd,
                                    [&](const std::string&, const CVXValue&) { ended = true; })) {
            setter->setToken()(&token);
        }
        {
            // The inner scope frees the mutex before the event goes out; a handler that asks for
            // the current identifier on this thread would otherwise deadlock.
            std::lock_guard lock(authorization->mutex);
            authorization->identity.reset();
        }
        bus->publishEvent(CVXEvent::UserUnauthorized);
        EXPECT_TRUE(testsupport::waitUntil([&] { return ended.load(); }, 5s));
        // The handler refers to the local flag, so it must be gone before this method returns,
        // even after a timeout.
        bus->unsubscribeForToken(token);
    }

    // How many requests reached a path of the peer (by prefix).
    size_t requestsTo(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& r : peer.requests()) {
            // Adds one for each match: "/user" counts "/user/a" and also "/users", but not the
            // shorter "/us". An empty prefix counts every request.
            n += r.path.compare(0, prefix.size(), prefix) == 0;
        }
        return n;
    }

    // Reads the record straight from the store, past the user module, so a test sees what was
    // really saved.
    std::shared_ptr<CVXUserInfo> stored(const std::string& loginname) {
        CVXStatusInfo error;
        return store->objectForKey(loginname, kCVXRecordTypeUser, error).object<CVXUserInfo>();
    }

    // Declared first, so it is destroyed last, after the members that may still use files in it.
    testsupport::ScopedTempHome home;
    ship::RestPeer peer;
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure;
    std::shared_ptr<RosterStandIn> roster;
    std::shared_ptr<CVXCoreDataStorager> store;
    std::shared_ptr<testsupport::FakeContainer> container;
    std::shared_ptr<StandInAuthorization> authorization;
    std::shared_ptr<CVXFileManager> files;
    std::shared_ptr<CVXUserManager> users;
    std::shared_ptr<CVXAccountManager> account;
    std::shared_ptr<CVXFriendManager> friends;
};

// One callback's status, counted.
struct StatusAnswer {
    std::mutex mutex;
    std::optional<CVXStatusInfo> status;
    std::atomic<int> calls{0};
    // When set, each answer also enters this log as "callback", so a test can check its place
    // among the events.
    testsupport::EventLog* log = nullptr;
    // The block keeps a pointer to this object, which must therefore outlive every call of it.
    std::function<void(const CVXStatusInfo&)> block() {
        return [this](const CVXStatusInfo& s) {
            if (log) {
                log->record("callback");
            }
            std::lock_guard lock(mutex);
            status = s;
            // Raised after the log entry and the status are written, so a waiter that sees the
            // count finds both in place.
            ++calls;
        };
    }
    CVXStatusInfo wait() {
        EXPECT_TRUE(testsupport::waitUntil([&] { return calls > 0; }, 10s));
        std::this_thread::sleep_for(30ms);  // a second answer, or the events, would be here now
        EXPECT_EQ(calls, 1);
        std::lock_guard lock(mutex);
        // The expectation above doesn't stop a timed-out wait, so an absent answer becomes a
        // failed status here.
        return status.value_or(CVXStatusInfo::failedWithInfo("no answer"));
    }
};

}  // namespace restmodules
