/*
 * Runs the groups module in two settings: inside a passenger logged in over a ship's channels, and
 * inside a fixture whose requests are answered by functions the test supplies. In the first,
 * operations finish on other threads, so the helpers poll with a time limit and turn callbacks
 * into return values. In the second, answers are scripted by type code and notices are handed
 * directly to the module. In both, the authorization identity must be in place before the groups
 * module is set up, and the published events can be counted from a log.
 */
#pragma once

// Passengers logged in on the local ship with the groups module as the
// application runs it (beside the file and users modules and a stand-in for
// the authorization module), and a record of the group notices each one
// receives.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channels/request/CVXChannelContext.h"
#include "channels/request/CVXRequest.h"
#include "channels/request/CVXRequestChannel.h"
#include "channels/xmpp/XMPPElement.h"
#include "channels/xmpp/XMPPStream.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXCache.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEventBus.h"
#include "core/CVXMessage.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "modules/CVXFileManager.h"
#include "modules/groups/CVXGroupManager.h"
#include "modules/users/CVXUserManager.h"
#include "storage/CVXCoreDataStorager.h"
#include "storage/CVXIOSResourceStorager.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/modules/RestModulesTest.h"
#include "tests/support/EventLog.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/FakeInfrastructure.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipLogin.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace grouptest {

using namespace std::chrono_literals;
using testsupport::LocalShip;
using testsupport::waitUntil;

using restmodules::StandInAuthorization;

// The notices that reached one passenger, in order.
class NoticeLog : public CVXMessageChannelDelegate {
public:
    // Messages of other kinds fail the cast and are dropped. Delivery happens on the queue given
    // to addDelegate, so the list is locked against the test's thread.
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                         const CVXSharedMessagePtr& message) override {
        if (auto notice = std::dynamic_pointer_cast<const CVXNotificationMessage>(message)) {
            std::lock_guard lock(mutex_);
            notices_.push_back(notice);
        }
    }
    // Scans the whole log and removes nothing, so a notice that came before the call counts too.
    // The loop does not stop at the first match: if two notices with the code are present, the
    // later one is returned. A second wait for the same code therefore succeeds at once; use
    // count() to detect a further notice. The result is null when the time runs out. The code is
    // four characters plus the terminator.
    std::shared_ptr<const CVXNotificationMessage> waitFor(const char (&code)[5],
                                                          std::chrono::milliseconds limit = 10s) {
        std::shared_ptr<const CVXNotificationMessage> found;
        waitUntil(
            [&] {
                std::lock_guard lock(mutex_);
                for (const auto& n : notices_) {
                    if (n->notificationType() == CVXMakeFourCC(code)) {
                        found = n;
                    }
                }
                return found != nullptr;
            },
            limit);
        return found;
    }
    size_t count(const char (&code)[5]) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& notice : notices_) {
            n += notice->notificationType() == CVXMakeFourCC(code);
        }
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<const CVXNotificationMessage>> notices_;
};

struct GroupPassenger {
    // `bus`: where the module's events go (the shared one when none is given).
    GroupPassenger(const LocalShip& ship, const std::string& login,
                   std::shared_ptr<CVXEventBus> bus = nullptr)
        : login(login), address(login + "@ship.local"), phone("g" + login) {
        // Done in the body, after all member initializers have run, so the `loggedIn = false`
        // declared further down cannot overwrite a result stored there.
        infrastructure = testsupport::logInOnShip(ship, login, phone.phone, loggedIn);
        auto authorization =
            provider->add<StandInAuthorization>("CVXAuthorizationManager", infrastructure);
        authorization->identity = std::make_shared<CVXAuthorizationIdentifier>();
        authorization->identity->peer = address;
        authorization->identity->loginname = login;
        provider->add<CVXFileManager>("CVXFileManager", infrastructure);
        users = provider->add<CVXUserManager>("CVXUserManager", infrastructure);
        groups = provider->add<CVXGroupManager>("CVXGroupManager", infrastructure);
        // Registered before the groups module is set up, so notices that arrive during setup are
        // logged as well. The serial queue keeps them in order.
        infrastructure->messageChannel()->addDelegate(
            notices, platform::dispatch::Queue::createSerial("test.notices"));
        // Must precede setupWithContainer, otherwise events published during setup would go to the
        // shared bus. Two passengers with separate buses can then be observed apart.
        if (bus) {
            groups->setEventBus(std::move(bus));
        }
        groups->setupWithContainer(*provider);
    }
    // The module is torn down first, while its channels are still there, then the log is detached,
    // and the infrastructure goes last.
    ~GroupPassenger() {
        groups->teardownWithContainer(*provider);
        infrastructure->messageChannel()->removeDelegate(notices.get());
        infrastructure->tearDown();
    }

    // Posts a request and waits for its answer.
    CVXResponsePtr ask(const CVXRequestPtr& request) {
        return infrastructure->requestChannel()->sendRequest(request);
    }

    std::string login;
    std::string address;
    sippeers::TestPhone phone;
    std::shared_ptr<CorvexInfrastructure> infrastructure;
    // The constructor carries on whatever the value, so a test that depends on the login should
    // assert it.
    bool loggedIn = false;
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    std::shared_ptr<CVXUserManager> users;
    std::shared_ptr<CVXGroupManager> groups;
    std::shared_ptr<NoticeLog> notices = std::make_shared<NoticeLog>();
};

// The status a group operation reports, waited for.
inline CVXStatusInfo statusOf(
    const std::function<void(CVXGroupManager::StatusCallback)>& operation) {
    // Both are shared with the callback, so one that arrives after the time limit still writes to
    // live memory and not to a finished stack frame. The status is written before `done` is set,
    // so whoever sees true also sees the complete status.
    auto result = std::make_shared<std::optional<CVXStatusInfo>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    operation([result, done](const CVXStatusInfo& status) {
        *result = status;
        *done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done->load(); }, 10s));
    // A timeout both fails the test and returns this error, so the caller can go on without a
    // special case.
    return result->value_or(CVXStatusInfo::failedWithInfo("no answer"));
}

// A missing list counts as an empty one, so the answer is false and not an error.
inline bool holds(const std::optional<CVXGroupManager::Groups>& groups,
                  const std::string& identifier) {
    for (const auto& g : groups.value_or(CVXGroupManager::Groups{})) {
        if (g->identifier() == identifier) {
            return true;
        }
    }
    return false;
}

// Creates a group owned by the module's passenger and waits until the module
// lists it; its identifier, empty when it was not made.
inline std::string createGroup(CVXGroupManager& owner, const std::string& name, int64_t openness,
                               const CVXGroupManager::LogoRef& logo = nullptr) {
    // Shared with the callback for the same reason as in statusOf().
    auto result = std::make_shared<std::optional<std::string>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    owner.createGroupUsingBlock(
        [&](const std::shared_ptr<CVXExpandoObject>& record) {
            record->setProperty("name", name);
            record->setProperty("openness", openness);
        },
        logo,
        [result, done](const CVXStatusInfo& status, const std::optional<std::string>& id) {
            // The identifier is kept only on success; an error leaves it unset, and the function
            // then returns "".
            if (!status.isError()) {
                *result = id;
            }
            *done = true;
        });
    EXPECT_TRUE(waitUntil([&] { return done->load(); }, 10s));
    std::string id = result->value_or("");
    // EXPECT is used because ASSERT needs a function returning void. After a failure the wait
    // below still runs its full 10 seconds before the empty identifier is returned.
    EXPECT_FALSE(id.empty());
    // The callback alone does not show that the list has been updated, so the next step of a test
    // could otherwise look for a group that is not yet listed.
    EXPECT_TRUE(waitUntil([&] { return holds(owner.joinedGroups(), id); }, 10s));
    return id;
}

// Group events of the shared bus: which object each named and its type.
class GroupEvents {
public:
    // "event.group.changed" of one type published by one module (its live
    // group object) for one group.
    size_t changed(const std::shared_ptr<CVXGroupManager>& manager, const std::string& group,
                   const std::string& type) {
        // Events are matched by object and not by identifier: two modules on one bus each have
        // their own object for the same group, and only the events carrying this manager's object
        // count. The object is looked up at the time of the call, so events that carried an
        // earlier object for the same group are not counted.
        auto live = manager->groupForIdentifier(group);
        size_t n = 0;
        for (const auto& e : log_.of(CVXEvent::GroupChanged)) {
            n += e.argument["type"].toString() == type &&
                 e.argument["group"].object<CVXGroup>() == live;
        }
        return n;
    }
    // Counts matching events from every module on the bus, unlike changed(). The check of
    // `changed` skips events whose member is missing or of another class.
    size_t memberChanged(const std::string& type, const std::string& member) {
        size_t n = 0;
        for (const auto& e : log_.of(CVXEvent::GroupMemberChanged)) {
            auto changed = e.argument["member"].object<CVXGroupMember>();
            n += e.argument["type"].toString() == type && changed &&
                 changed->target().identifier() == member;
        }
        return n;
    }

private:
    // A test that wants to count another event has to add it to this list.
    testsupport::EventLog log_{{CVXEvent::GroupChanged, CVXEvent::GroupMemberChanged}};
};

// ---- in-process: the groups module on a scripted request channel and a
// real store, logged in as alice.

inline const std::string kGroup = "g1@group.ship.local";

// Answers each request by its type code with what the test scripted, and
// counts what it was asked; an unscripted code gets no response.
class ScriptedRequests : public CVXRequestChannel {
public:
    using Answer = std::function<CVXResponsePtr(const CVXRequestPtr&)>;
    // The scripted function is copied under the lock and run after its release, so it may itself
    // call answer() or count(), or block for a while, without holding up other requests. The
    // request is counted first, so unscripted codes show up in count() too.
    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override {
        Answer answer;
        {
            std::lock_guard lock(mutex);
            ++asked[request->typeCode()];
            auto it = answers.find(request->typeCode());
            if (it != answers.end()) {
                answer = it->second;
            }
        }
        return answer ? answer(request) : CVXResponse::noResponse();
    }
    // The script runs on the caller's thread before this returns, but the block runs on the global
    // queue, so it may come before or after the return. The block is called unchecked and must not
    // be empty.
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override {
        auto response = sendRequest(request);
        platform::dispatch::globalQueue()->async([result, response] { result(response); });
    }
    // Replaces an earlier script for the same code, so a test can change the answer midway. A
    // request already under way keeps the copy it took.
    void answer(int64_t code, Answer a) {
        std::lock_guard lock(mutex);
        answers[code] = std::move(a);
    }
    // A code that was never asked gives 0, since the map creates a zero entry on lookup.
    int count(int64_t code) {
        std::lock_guard lock(mutex);
        return asked[code];
    }
    std::mutex mutex;
    std::map<int64_t, Answer> answers;
    std::map<int64_t, int> asked;
};

// The info object writes into the response's body, so nothing has to be copied back before
// returning. The owner is the account GroupModuleTest logs in as, which makes that passenger the
// group's owner. An empty logo leaves the field unset.
inline CVXResponsePtr infoAnswer(const std::string& id, const std::string& name, int64_t openness,
                                 int64_t memberCount, const std::string& logo = "") {
    auto response = CVXResponse::response();
    CVXGroupInfo info(response->body());
    info.setIdentifier(id);
    info.setName(name);
    info.setOwner("alice");
    info.setOpenness(openness);
    info.setMemberCount(memberCount);
    if (!logo.empty()) {
        info.setLogo(logo);
    }
    return response;
}

// One type applies to the whole list: "grop" makes every item a group, and any other text makes
// them users. No identifiers give an empty "objects" list, not a missing one.
inline CVXResponsePtr listAnswer(std::initializer_list<std::string> ids, const char* type) {
    auto response = CVXResponse::response();
    CVXValue::List objects;
    for (const auto& id : ids) {
        auto record = CVXExpandoObject::expando();
        record->setProperty(
            "type", static_cast<uint64_t>(std::string(type) == "grop" ? kCVXTargetTypeGroup
                                                                      : kCVXTargetTypeUser));
        record->setProperty("identifier", id);
        objects.push_back(CVXValue(record));
    }
    response->body()->setProperty("objects", CVXValue(std::move(objects)));
    return response;
}

// Without a member the notice carries no member info at all, rather than info with an empty
// identifier.
inline std::shared_ptr<CVXNotificationMessage> notice(const char (&code)[5],
                                                      const std::string& peer,
                                                      const std::string& member = "") {
    auto n = CVXNotificationMessage::notificationForType(CVXMakeFourCC(code));
    n->setPeer(peer);
    if (!member.empty()) {
        auto info = CVXExpandoObject::expando();
        info->setProperty("identifier", member);
        n->setMemberInfo(info);
    }
    return n;
}

class GroupModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default cache outlives a single test, so entries left by an earlier one would
        // otherwise answer lookups here.
        CVXCache::defaultCache().removeAllObjects();
        infrastructure = std::make_shared<testsupport::FakeInfrastructure>(
            CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"}}));
        // Set before the store and modules are made, so anything that consults the current context
        // finds this test's infrastructure and not the previous test's.
        CVXChannelContext::current().setInfrastructure(infrastructure);
        infrastructure->requests = requests;
        store = std::make_shared<CVXCoreDataStorager>();
        infrastructure->store = store;
        infrastructure->files = std::make_shared<CVXIOSResourceStorager>();
        // Store, resource files and the identity below all name the same account; change them
        // together.
        ASSERT_FALSE(store->setStoragerIdentifier("alice").isError());
        ASSERT_TRUE(infrastructure->files->setStoragerIdentifier("alice"));
        auto authorization =
            provider->add<StandInAuthorization>("CVXAuthorizationManager", infrastructure);
        authorization->identity = std::make_shared<CVXAuthorizationIdentifier>();
        authorization->identity->peer = "alice@ship.local";
        authorization->identity->loginname = "alice";
        files = provider->add<CVXFileManager>("CVXFileManager", infrastructure);
        provider->add<CVXUserManager>("CVXUserManager", infrastructure);
        groups = provider->add<CVXGroupManager>("CVXGroupManager", infrastructure);
        // `groups` already exists but is not yet set up, so an override can add modules for it to
        // find, or script answers for requests made during setup.
        addModules();
        groups->setupWithContainer(*provider);
    }
    // Only the groups module is torn down here; a test that sets up further modules has to tear
    // them down itself.
    void TearDown() override { groups->teardownWithContainer(*provider); }
    // Further modules of a test, added before the groups module is set up.
    virtual void addModules() {}

    // Writes to the store behind the module's back; in a test body the module has already been set
    // up by then. `type` goes into the record as the target type, while the record is always filed
    // under the roster type.
    void storeRoster(const std::string& id, CVXFourCC type) {
        auto record = CVXExpandoObject::expando();
        record->setProperty("type", static_cast<uint64_t>(type));
        record->setProperty("identifier", id);
        ASSERT_FALSE(store->storeObject(CVXValue(record), id, kCVXRecordTypeRoster).isError());
    }
    bool rosterHolds(const std::string& id) {
        CVXStatusInfo error;
        return !store->objectForKey(id, kCVXRecordTypeRoster, error).isNull();
    }
    // Hands the notice over on the test's thread with no channel. Handling may be delayed, so wait
    // with settle() before checking that something did not happen.
    void send(const std::shared_ptr<CVXNotificationMessage>& n) {
        groups->messageChannelDidRecevieMessage(nullptr, n);
    }
    // Past the notice delay, so that any handling has run.
    static void settle() { std::this_thread::sleep_for(800ms); }

    // First member, so it is there before the store and resource files are opened and goes after
    // they are released.
    testsupport::ScopedTempHome home;
    // Exists before SetUp, but a script added in the test body comes too late for requests sent
    // during setup; those get no response.
    std::shared_ptr<ScriptedRequests> requests = std::make_shared<ScriptedRequests>();
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure;
    std::shared_ptr<CVXCoreDataStorager> store;
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    std::shared_ptr<CVXFileManager> files;
    std::shared_ptr<CVXGroupManager> groups;
    // Constructed before SetUp runs, so events published while the module is being set up are
    // counted too.
    GroupEvents events;
};

}  // namespace grouptest
