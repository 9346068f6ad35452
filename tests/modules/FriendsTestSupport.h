/*
 * Feeds notices straight into the two modules and lets a test read back the effect from the
 * modules' lists, from the store and from the requests the server object was sent. The fixture
 * puts one server object and one wrapped store into the infrastructure, and both modules are built
 * on that infrastructure, so they share this state. The store must be open and the infrastructure
 * filled before the modules start. Calling stopModules() and then startModules() replaces the
 * modules and their container but keeps the store and the server's record, so a test can see what
 * survives.
 */
#pragma once

// The friend and friend-request modules in a container of their own over a
// real record store, with a stand-in for the XMPP server's side of the
// request channel (its roster answer can be made to fail) and notices handed
// to the modules as the message channel does.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CVXMessage.h"
#include "core/CVXModule.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "storage/CVXCoreDataStorager.h"
#include "tests/support/EventLog.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/FakeInfrastructure.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace friendstest {

using namespace std::chrono_literals;

// The server's side of the roster: the list it answers (or a failure) and
// every request it was sent.
class ServerStandIn : public CVXRequestChannel {
public:
    // Copied out of the request when it arrives, whatever its type code, so a later change to the
    // request does not alter the record.
    struct Sent {
        int64_t typeCode;
        std::string peer;
        std::string reason;
    };
    // The hook runs on the caller's thread after p_answer has released the mutex, so it may call
    // setRoster() or push a notice without deadlock. The answer is already built by then: with a
    // roster of kBen and a hook that sets an empty roster, the caller still receives kBen. The
    // hook is read without the lock, so set it before another thread can send. Requests made
    // through postRequest do not run it.
    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override {
        auto answer = p_answer(request);
        if (request->typeCode() == CVXRequestTypeRosterQueryList && whileTheRosterTravels) {
            whileTheRosterTravels();
        }
        return answer;
    }
    // Runs once the roster's answer is made and before the reader has it, as
    // a push overtaking the answer on the way.
    std::function<void()> whileTheRosterTravels;
    // Calls the block on the caller's thread before returning, so the caller must not hold a lock
    // that its block takes. Without a block the request is still recorded.
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override {
        auto answer = p_answer(request);
        if (result) {
            result(answer);
        }
    }
    // Takes effect with the next roster query; answers already built keep the items they were
    // given.
    void setRoster(std::vector<std::string> roster) {
        std::lock_guard lock(mutex_);
        roster_ = std::move(roster);
    }
    void setRosterFails(bool fails) {
        std::lock_guard lock(mutex_);
        rosterFails_ = fails;
    }
    // Returns a copy in order of arrival. Roster queries answered with a failure are included,
    // because recording comes before the choice of answer.
    std::vector<Sent> sent(int64_t typeCode) {
        std::lock_guard lock(mutex_);
        std::vector<Sent> out;
        for (const auto& s : sent_) {
            if (s.typeCode == typeCode) {
                out.push_back(s);
            }
        }
        return out;
    }

private:
    // Takes the mutex itself, and std::mutex is not recursive, so callers must not hold it.
    // Recording and answering under one lock keep the record and the roster consistent when
    // requests come from several threads.
    CVXResponsePtr p_answer(const CVXRequestPtr& request) {
        std::lock_guard lock(mutex_);
        sent_.push_back({request->typeCode(), request->property("peer").toString(),
                         request->property("reason").toString()});
        // This test comes before the failure switch, so with setRosterFails(true) the other
        // requests still get a plain response.
        if (request->typeCode() != CVXRequestTypeRosterQueryList) {
            return CVXResponse::response();
        }
        if (rosterFails_) {
            return CVXResponse::errorResponseWithInfo("no answer in time");
        }
        auto response = CVXResponse::response();
        CVXValue::List items;
        // An empty roster still produces an "objects" list, with no items in it, which differs
        // from the error response above.
        for (const auto& peer : roster_) {
            auto item = CVXExpandoObject::expando();
            item->setProperty("type", static_cast<uint64_t>(kCVXTargetTypeUser));
            item->setProperty("identifier", peer);
            items.push_back(CVXValue(item));
        }
        response->body()->setProperty("objects", CVXValue(std::move(items)));
        return response;
    }

    std::mutex mutex_;
    std::vector<std::string> roster_;
    bool rosterFails_ = false;
    std::vector<Sent> sent_;
};

// The real store, whose reads of settings ("any?") can be made to fail.
class FlakyStore : public CVXDataStorager {
public:
    explicit FlakyStore(std::shared_ptr<CVXDataStorager> inner) : inner_(std::move(inner)) {}
    // Affects only objectForKey for the "any?" type. Writes, list reads and other record types
    // still reach the inner store, so a value that cannot be read is nevertheless kept. The flag
    // has no lock: change it while no other thread is reading.
    bool failSettingReads = false;

    CVXStatusInfo setStoragerIdentifier(const std::optional<std::string>& identifier) override {
        return inner_->setStoragerIdentifier(identifier);
    }
    std::string storagerIdentifier() const override { return inner_->storagerIdentifier(); }
    CVXStatusInfo storeObject(const CVXValue& object, std::string_view key,
                              CVXFourCC type) override {
        return inner_->storeObject(object, key, type);
    }
    CVXStatusInfo removeObjectForKey(std::string_view key, CVXFourCC type) override {
        return inner_->removeObjectForKey(key, type);
    }
    CVXStatusInfo removeAllObjectsForType(CVXFourCC type) override {
        return inner_->removeAllObjectsForType(type);
    }
    CVXStatusInfo removeObjectsForType(CVXFourCC type, std::string_view attribute,
                                       const CVXValue& value) override {
        return inner_->removeObjectsForType(type, attribute, value);
    }
    // The failure travels in `error`, and the inner store is not asked. While the flag is on,
    // storedCounter() gets this same default value because it reads through the wrapper, so clear
    // the flag before checking the counter.
    CVXValue objectForKey(std::string_view key, CVXFourCC type, CVXStatusInfo& error) override {
        if (failSettingReads && type == kCVXRecordTypeAny) {
            error = CVXStatusInfo::failedWithInfo("disk I/O error");
            return {};
        }
        return inner_->objectForKey(key, type, error);
    }
    CVXValue::List objectsForType(CVXFourCC type, CVXStatusInfo& error) override {
        return inner_->objectsForType(type, error);
    }
    CVXValue::List objectsForType(CVXFourCC type, int64_t start, int64_t limit,
                                  CVXStatusInfo& error) override {
        return inner_->objectsForType(type, start, limit, error);
    }
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  CVXStatusInfo& error) override {
        return inner_->objectsForType(type, attribute, value, error);
    }
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  std::string_view sortBy, bool ascending, int64_t start,
                                  int64_t limit, CVXStatusInfo& error) override {
        return inner_->objectsForType(type, attribute, value, sortBy, ascending, start, limit,
                                      error);
    }
    void scheduleBlockForType(CVXFourCC type, std::function<void()> block,
                              std::function<void(const CVXStatusInfo&)> completion) override {
        inner_->scheduleBlockForType(type, std::move(block), std::move(completion));
    }

private:
    std::shared_ptr<CVXDataStorager> inner_;
};

using testsupport::EventLog;

class FriendModulesTest : public ::testing::Test {
protected:
    // None of these is the account 10000001 whose store SetUp opens.
    static constexpr const char* kBen = "10000002@ship.local";
    static constexpr const char* kCai = "10000003@ship.local";
    static constexpr const char* kDora = "40300001@ship.local";

    void SetUp() override {
        auto real = std::make_shared<CVXCoreDataStorager>();
        ASSERT_FALSE(real->setStoragerIdentifier("10000001").isError());
        store = std::make_shared<FlakyStore>(real);
        infrastructure->store = store;
        infrastructure->requests = server;
        startModules();
    }
    void TearDown() override { stopModules(); }

    // A new pair of modules over the same store, as after a restart.
    void startModules() {
        // Both modules are in the container before either is set up, so one that looks up the
        // other during setup can find it. For a restart call stopModules() first, since the
        // members are overwritten here.
        container = std::make_shared<testsupport::FakeContainer>();
        friends = container->add<CVXFriendManager>(CVXFriendManager::kClassName, infrastructure);
        applys = container->add<CVXFriendApplyManager>(CVXFriendApplyManager::kClassName,
                                                       infrastructure);
        friends->setupWithContainer(*container);
        applys->setupWithContainer(*container);
    }
    void stopModules() {
        // Reverse of the setup order, so the friends module is still set up while the requests
        // module is torn down.
        applys->teardownWithContainer(*container);
        friends->teardownWithContainer(*container);
    }

    // A roster push as the message channel hands it on: (type, address) items.
    void push(const std::vector<std::pair<std::string, std::string>>& items) {
        auto notice = CVXNotificationMessage::notificationForType(CVXMakeFourCC("rchg"));
        CVXValue::List list;
        for (const auto& [type, address] : items) {
            auto info = CVXExpandoObject::expando();
            info->setProperty("type", static_cast<uint64_t>(kCVXTargetTypeUser));
            info->setProperty("identifier", address);
            auto item = CVXExpandoObject::expando();
            item->setProperty("type", type);
            item->setProperty("info", info);
            list.push_back(CVXValue(item));
        }
        notice->setProperty("items", CVXValue(std::move(list)));
        friends->messageChannelDidRecevieMessage(nullptr, notice);
    }
    // A friend request from `from`, received at `secondsSince1970`.
    void request(const std::string& from, const std::string& reason, double secondsSince1970) {
        // The time is set explicitly instead of being taken from the clock, so a test can send
        // requests out of order or twice with the same time.
        auto notice = CVXNotificationMessage::notificationForType(CVXMakeFourCC("rata"));
        notice->setPeer(from);
        notice->setReason(reason);
        notice->setTime(CVXValue::dateFromSeconds(secondsSince1970));
        applys->messageChannelDidRecevieMessage(nullptr, notice);
    }

    // Keeps the module's own order, whereas storedFriends() sorts; sort this result before
    // comparing the two.
    std::vector<std::string> friendAddresses() {
        std::vector<std::string> out;
        for (const auto& f : friends->friends()) {
            out.push_back(f->identifier());
        }
        return out;
    }
    std::vector<std::string> storedFriends() {
        CVXStatusInfo error;
        std::vector<std::string> out;
        for (const auto& v : store->objectsForType(kCVXRecordTypeRoster, error)) {
            out.push_back(v.object<CVXExpandoObject>()->property("identifier").toString());
        }
        // Sorting makes the result independent of the order in which the store returns its
        // records.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Requests as "address:reason" with "+" when agreed, in list order.
    std::vector<std::string> listedRequests() {
        std::vector<std::string> out;
        for (const auto& a : applys->friendApplys()) {
            out.push_back(a->identifier() + ":" + a->reason() + (a->isAgreed() ? "+" : ""));
        }
        return out;
    }
    // The identifier serves both as the message's own and as its store key. All messages get the
    // same time, so time cannot tell them apart. A failed ASSERT leaves only this helper; the test
    // body goes on.
    void storeMessage(const std::string& identifier, const std::string& peer) {
        auto message = std::make_shared<CVXChatMessage>();
        message->setIdentifier(identifier);
        message->setPeer(peer);
        message->setTime(CVXValue::dateFromSeconds(1700000000));
        ASSERT_FALSE(
            store->storeObject(CVXValue(message), identifier, kCVXRecordTypeMessage).isError());
    }
    size_t storedMessagesWith(const std::string& peer) {
        CVXStatusInfo error;
        return store->objectsForType(kCVXRecordTypeMessage, "peer", CVXValue(peer), error).size();
    }
    // -100 marks a counter that is not there, which keeps it apart from a stored 0.
    int64_t storedCounter() {
        CVXStatusInfo error;
        auto real =
            store->objectForKey(CVXFriendApplyManager::kUnreadCountKey, kCVXRecordTypeAny, error);
        return real.isNull() ? -100 : real.toInt64(-100);
    }

    // Declared first, so it is constructed before the store and modules and destroyed after them.
    testsupport::ScopedTempHome home;
    // Made once per test and not replaced by startModules(), so sent() also covers requests made
    // before a restart.
    std::shared_ptr<ServerStandIn> server = std::make_shared<ServerStandIn>();
    std::shared_ptr<FlakyStore> store;
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure =
        std::make_shared<testsupport::FakeInfrastructure>();
    std::shared_ptr<testsupport::FakeContainer> container;
    std::shared_ptr<CVXFriendManager> friends;
    std::shared_ptr<CVXFriendApplyManager> applys;
};

}  // namespace friendstest
