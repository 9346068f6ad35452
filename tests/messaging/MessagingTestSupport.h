#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "messaging/CVXMessageArchiver.h"
#include "messaging/CVXMessagingServices.h"
#include "storage/CVXConfigurationManager.h"
#include "storage/CVXCoreDataStorager.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace messagingtest {

using namespace std::chrono_literals;

// Counts from midnight of day 20000 after the Date's zero point, so times are the same in every
// run. The parts are added as durations and may exceed their usual range: at(23, 75) is 00:15 on
// the following day.
inline CVXValue::Date at(int hour, int minute, int second = 0) {
    return CVXValue::Date(std::chrono::hours(24 * 20000 + hour) + std::chrono::minutes(minute) +
                          std::chrono::seconds(second));
}

// An omitted time is handed on as an empty optional, not replaced by the current time.
inline std::shared_ptr<CVXChatMessage> textMessage(const std::string& identifier,
                                                   const std::string& peer,
                                                   std::optional<CVXValue::Date> time = {},
                                                   const std::string& body = "hello") {
    auto message = std::make_shared<CVXChatMessage>();
    message->setIdentifier(identifier);
    message->setPeer(peer);
    message->setTime(time);
    auto content = std::make_shared<CVXTextContent>();
    content->setBody(body);
    message->setContent(content);
    return message;
}

// A message channel that keeps what it is asked to send and reports what the
// test tells it to.
class FakeMessageChannel : public CVXAbstractMessageChannel {
public:
    void sendMessage(const CVXMessagePtr& message) override {
        // Checked before anything is recorded: a refused message throws to the caller and does not
        // appear in sent().
        if (refuse) {
            throw std::runtime_error("cannot encode");
        }
        std::lock_guard lock(mutex_);
        sent_.push_back(message);
    }
    std::atomic<bool> refuse{false};
    // Returns a copy taken under the lock, so a test can walk it while further messages are sent;
    // the messages themselves are still shared.
    std::vector<CVXMessagePtr> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // The reports need the channel to be owned by a shared_ptr, or shared_from_this() throws. They
    // don't consult the sent list, so a test may report on a message that never went through
    // sendMessage.
    void reportSent(const CVXMessagePtr& m) { notifySent(shared_from_this(), m); }
    void reportFailed(const CVXMessagePtr& m, const std::string& e) {
        notifyFailed(shared_from_this(), m, e);
    }
    void deliver(const CVXMessagePtr& m) { notifyReceived(shared_from_this(), m); }

private:
    std::mutex mutex_;
    std::vector<CVXMessagePtr> sent_;
};

class FakeAuthorization : public CVXModule, public CVXAuthorizationService {
public:
    using CVXModule::CVXModule;
    std::shared_ptr<CVXAuthorizationIdentifier> currentIdentifier() override {
        std::lock_guard lock(mutex_);
        // An empty peer stands for nobody being logged in; setPeer("") brings that state about.
        if (peer_.empty()) {
            return nullptr;
        }
        auto identity = std::make_shared<CVXAuthorizationIdentifier>();
        identity->peer = peer_;
        identity->loginname = peer_.substr(0, peer_.find('@'));
        return identity;
    }
    void setPeer(std::string peer) {
        std::lock_guard lock(mutex_);
        peer_ = std::move(peer);
    }
    void updateStoredPassword(const std::string&) override {}

private:
    std::mutex mutex_;
    std::string peer_;
};

class FakeConversations : public CVXModule, public CVXConversationDirectory {
public:
    using CVXModule::CVXModule;
    std::vector<CVXInteractionTarget> conversationTargets() override {
        std::lock_guard lock(mutex_);
        return targets;
    }
    // Duplicates are kept: a target listed twice is returned twice.
    void list(CVXInteractionTarget target) {
        std::lock_guard lock(mutex_);
        targets.push_back(std::move(target));
    }

private:
    std::mutex mutex_;
    std::vector<CVXInteractionTarget> targets;
};

class FakeCalls : public CVXModule, public CVXMissedCallSink {
public:
    using CVXModule::CVXModule;
    // Counts add up over calls: 2 and then 3 leave 5.
    void storeMissedCallCountsForStatus(int64_t count) override { missed += count; }
    void updateUnLineCallHistory(const std::shared_ptr<CVXExpandoObject>& record) override {
        std::lock_guard lock(mutex_);
        // Inserted at the front, so history[0] is the latest record.
        history.insert(history.begin(), record);
    }
    std::atomic<int64_t> missed{0};
    // Public like the history it guards: a test that reads history while calls may still arrive
    // has to take this lock itself.
    std::mutex mutex_;
    std::vector<std::shared_ptr<CVXExpandoObject>> history;
};

// A container stand-in that hands out one account lifecycle, on a bus of
// its own, started.
struct LifecycleContainer : testsupport::FakeContainer {
    explicit LifecycleContainer(std::shared_ptr<CVXEventBus> b) : bus(std::move(b)) {
        lifecycle = CVXAccountLifecycleManager::create(bus);
        lifecycle->startLifecycleManager();
    }
    // Runs before the members are destroyed, so the bus still exists while the manager stops.
    ~LifecycleContainer() override { lifecycle->stopLifecycleManager(); }

    // Runs the initialization (login) or finalization of `peer`'s account,
    // as the authorization module starts them, and waits for its end.
    void run(bool login, const std::string& peer) {
        auto identity = std::make_shared<CVXAuthorizationIdentifier>();
        identity->peer = peer;
        identity->loginname = peer.substr(0, peer.find('@'));
        // Shared with the handler, so an end event arriving after the wait has timed out still
        // writes to live memory.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        CVXEventToken token = -1;
        // Subscribed before the start event is published; otherwise an initialization that ends at
        // once would be missed and the wait would run its full five seconds.
        bus->subscribeEvent(login ? CVXEvent::InitializeEnd : CVXEvent::FinalizeEnd,
                            [ended](const std::string&, const CVXValue&) { *ended = true; })
            ->setToken()(&token);
        bus->publishEvent(login ? CVXEvent::UserAuthorized : CVXEvent::UserUnauthorized,
                          CVXValue::map({{"identifier", identity}}));
        // A timeout marks the test as failed but does not leave the function, so the handler is
        // still unsubscribed.
        EXPECT_TRUE(testsupport::waitUntil([&] { return ended->load(); }, 5s));
        bus->unsubscribeForToken(token);
    }

    std::shared_ptr<CVXEventBus> bus;
};

// One account's messaging over a real record store: the archiver as a module
// of a container stand-in, with the modules it asks beside it.
struct Account {
    explicit Account(std::shared_ptr<CVXMessageChannel> channel,
                     std::shared_ptr<CVXDataStorager> existingStore = nullptr,
                     const std::string& me = "alice@ship.local") {
        infrastructure = std::make_shared<testsupport::FakeInfrastructure>(CVXValue::map(
            {{"URL_XMPP_DOMAIN", "ship.local"}, {"STR_CORVEX_PUBLIC", "corvex@ship.local"}}));
        // Handing in the store of an earlier Account lets a new archiver work on the records
        // already there.
        if (existingStore) {
            store = existingStore;
        } else {
            auto coreStore = std::make_shared<CVXCoreDataStorager>();
            // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
            // can't be used in a constructor.
            EXPECT_FALSE(coreStore->setStoragerIdentifier("account").isError());
            store = coreStore;
        }
        // Store and channel are in place before the modules are created with this infrastructure.
        infrastructure->store = store;
        infrastructure->messages = std::move(channel);
        authorization = provider->add<FakeAuthorization>("CVXAuthorizationManager", infrastructure);
        authorization->setPeer(me);
        conversations = provider->add<FakeConversations>("CVXConversationManager", infrastructure);
        calls = provider->add<FakeCalls>("CVXCallManager", infrastructure);
        provider->add<CVXConfigurationManager>("CVXConfigurationManager", infrastructure);
        archiver = provider->add<CVXMessageArchiver>("CVXMessageArchiver", infrastructure);
        // Comes last, once the modules the archiver asks are registered and the peer is set.
        archiver->setupWithContainer(*container());
    }
    ~Account() { archiver->teardownWithContainer(*container()); }

    // The stored message under an identifier, or null.
    std::shared_ptr<CVXMessage> stored(const std::string& identifier) {
        CVXStatusInfo error;
        return store->objectForKey(identifier, kCVXRecordTypeMessage, error).object<CVXMessage>();
    }
    std::vector<std::shared_ptr<CVXMessage>> storedWithPeer(const std::string& peer) {
        CVXStatusInfo error;
        std::vector<std::shared_ptr<CVXMessage>> out;
        for (const auto& v : store->objectsForType(kCVXRecordTypeMessage, "peer", peer, error)) {
            // Nothing is filtered out, so the result's size is the number of records the store
            // returned; no order is requested.
            out.push_back(v.object<CVXMessage>());
        }
        return out;
    }

    // The archiver's set-up takes a container; it uses none of it.
    static CVXModuleContainer* container() {
        // One static instance serves all accounts and outlives them; callers get a pointer they
        // don't own.
        static testsupport::FakeContainer none;
        return &none;
    }

    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure;
    std::shared_ptr<CVXDataStorager> store;
    // Initialized here because the constructor's body adds modules to it without creating it
    // first.
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    std::shared_ptr<FakeAuthorization> authorization;
    std::shared_ptr<FakeConversations> conversations;
    std::shared_ptr<FakeCalls> calls;
    std::shared_ptr<CVXMessageArchiver> archiver;
};

}  // namespace messagingtest
