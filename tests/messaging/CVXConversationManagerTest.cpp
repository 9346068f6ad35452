// The conversation list over a real record store, driven by the events the
// archiver, the friends and groups modules and the account lifecycle publish.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "channels/request/CVXRequest.h"
#include "channels/request/CVXRequestChannel.h"
#include "channels/request/CVXRequestTypeCode.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXEvents.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "messaging/settings/CVXNotifySetting.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/groups/CVXGroup.h"
#include "platform/foundation/Bundle.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/TestSupport.h"

using namespace messagingtest;
using platform::foundation::localizedString;
using testsupport::waitUntil;

namespace {

// A friend or a group as their events carry them.
class Member : public CVXObject, public CVXTargetObject {
public:
    explicit Member(CVXInteractionTarget t) : target_(std::move(t)) {}
    CVXInteractionTarget target() const override { return target_; }

private:
    CVXInteractionTarget target_;
};

// The group service's answer to an information query, held back until the
// test lets it go; every group is owned by "owner".
class HeldGroupInfo : public CVXRequestChannel {
public:
    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override {
        if (request->typeCode() != CVXRequestTypeGroupQueryInfo) {
            return CVXResponse::noResponse();
        }
        ++asked;
        released.wait();
        auto response = CVXResponse::response();
        response->body()->setProperty("identifier", request->property("identifier"));
        response->body()->setProperty("owner", "owner");
        return response;
    }
    void postRequest(const CVXRequestPtr&, ResultBlock result) override {
        result(CVXResponse::noResponse());
    }
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> asked{0};
};

class FakeSettings : public CVXModule, public CVXSettingService {
public:
    using CVXModule::CVXModule;
    std::shared_ptr<CVXExpandoObject> notifySettingInfoForTarget(
        const CVXInteractionTarget& target) override {
        std::lock_guard lock(mutex);
        auto& r = records[target.description()];
        if (!r) {
            r = CVXExpandoObject::expando();
            r->setProperty("enableFixMessageAtTop", true);
        }
        return r;
    }
    void configNotifySettingForTarget(const CVXInteractionTarget& target,
                                      const RecordBlock& block) override {
        block(notifySettingInfoForTarget(target));
    }
    std::shared_ptr<CVXExpandoObject> permissionSettingInfoForTarget(const CVXInteractionTarget&,
                                                                     bool) override {
        return nullptr;
    }
    void configPermissionSettingForTarget(const CVXInteractionTarget&, const RecordBlock&,
                                          StatusCallback) override {}
    void synchronizeCabinVisableWhenAcceptFriend(const CVXInteractionTarget&) override {}
    std::shared_ptr<CVXExpandoObject> globalNotifySettingInfo() override { return nullptr; }
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<CVXExpandoObject>> records;
};

const CVXInteractionTarget kAlice(kCVXTargetTypeUser, "alice@ship.local");
const CVXInteractionTarget kCarol(kCVXTargetTypeUser, "carol@ship.local");

class CVXConversationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        infrastructure = std::make_shared<testsupport::FakeInfrastructure>(
            CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"}}));
        store = std::make_shared<CVXCoreDataStorager>();
        ASSERT_FALSE(store->setStoragerIdentifier("bob").isError());
        infrastructure->store = store;
        infrastructure->messages = std::make_shared<FakeMessageChannel>();
        authorization = provider->add<FakeAuthorization>("CVXAuthorizationManager", infrastructure);
        authorization->setPeer("bob@ship.local");
        infrastructure->requests = groupService;
        applies = provider->add<CVXFriendApplyManager>("CVXFriendApplyManager", infrastructure);
        settings = provider->add<FakeSettings>("CVXSettingManager", infrastructure);
        manager = provider->add<CVXConversationManager>("CVXConversationManager", infrastructure);
        manager->setEventBus(bus);
        manager->setupWithContainer(container);
        auto setter = bus->subscribeEvent(CVXEvent::ConversationChanged,
                                          [heard = heard](const std::string&, const CVXValue& a) {
                                              std::lock_guard lock(heard->mutex);
                                              heard->events.push_back(a);
                                          });
        setter->setToken()(&token);
    }
    void TearDown() override {
        bus->unsubscribeForToken(token);
        manager->teardownWithContainer(container);
    }

    void archive(const std::string& id, const std::string& peer, const std::string& body) {
        size_t before = messageEvents();
        bus->publishEvent(
            CVXEvent::MsgArchived,
            CVXValue::map({{"message", textMessage(id, peer, at(10, ++minute), body)}}));
        ASSERT_TRUE(waitUntil([&] { return messageEvents() > before; }));
    }
    void memberEvent(const char* event, const char* key, const char* type,
                     const CVXInteractionTarget& target) {
        bus->publishEvent(event,
                          CVXValue::map({{"type", type}, {key, std::make_shared<Member>(target)}}));
    }
    void groupEvent(const char* type, const std::shared_ptr<CVXGroup>& group) {
        bus->publishEvent(CVXEvent::GroupChanged,
                          CVXValue::map({{"type", type}, {"group", group}}));
    }
    // A group of an identifier no other test uses (group information is
    // shared through the process's cache).
    std::shared_ptr<CVXGroup> newGroup(const std::string& name) {
        std::string identifier = name + "." + std::to_string(::getpid()) + "." +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 "@groups.ship.local";
        return CVXGroup::create(identifier, infrastructure, provider);
    }
    size_t messageEvents() {
        std::lock_guard lock(mutex);
        return std::count_if(events.begin(), events.end(), [](const CVXValue& e) {
            return e["type"].toString() == "inserted" || e["type"].toString() == "updated";
        });
    }
    size_t eventCount() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::vector<std::string> typesFrom(size_t start) {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (size_t i = start; i < events.size(); ++i) {
            out.push_back(events[i]["type"].toString());
        }
        return out;
    }
    std::shared_ptr<CVXConversationInfo> storedInfo(const CVXInteractionTarget& target) {
        CVXStatusInfo error;
        return store->objectForKey(target.description(), kCVXRecordTypeConversation, error)
            .object<CVXConversationInfo>();
    }
    bool listed(const CVXInteractionTarget& target) {
        for (const auto& c : manager->conversations()) {
            if (c->target() == target) {
                return true;
            }
        }
        return false;
    }

    testsupport::ScopedTempHome home;
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    LifecycleContainer container{bus};
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure;
    std::shared_ptr<CVXCoreDataStorager> store;
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    std::shared_ptr<FakeAuthorization> authorization;
    std::shared_ptr<HeldGroupInfo> groupService = std::make_shared<HeldGroupInfo>();
    std::shared_ptr<CVXFriendApplyManager> applies;
    std::shared_ptr<FakeSettings> settings;
    std::shared_ptr<CVXConversationManager> manager;
    CVXEventToken token = -1;
    // What the bus delivered. A delivery already under way when TearDown
    // unsubscribes runs to its end, possibly after the fixture is gone: it
    // holds the record itself.
    struct Heard {
        std::mutex mutex;
        std::vector<CVXValue> events;
    };
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::mutex& mutex = heard->mutex;
    std::vector<CVXValue>& events = heard->events;
    int minute = 0;
};

// Every archived message counts until the conversation is opened; opening
// clears and stores the count once; while open nothing counts; the last
// message follows every message.
TEST_F(CVXConversationManagerTest, UnreadCountsFollowActivation) {
    archive("m1", "alice@ship.local", "one");
    auto alice = manager->conversationForTarget(kAlice);
    EXPECT_EQ(alice->info()->unreadCount(), 1);
    archive("m2", "alice@ship.local", "two");
    archive("c1", "carol@ship.local", "hi");
    EXPECT_EQ(typesFrom(0), (std::vector<std::string>{"inserted", "updated", "inserted"}));
    EXPECT_EQ(alice->info()->unreadCount(), 2);
    EXPECT_EQ(alice->info()->lastMessage(), "two");
    EXPECT_EQ(alice->info()->lastMessageTime(), at(10, 2));
    EXPECT_EQ(manager->allUnreadCount(), 3);
    EXPECT_FALSE(manager->activatedConversation());

    size_t before = eventCount();
    alice->activate();
    alice->activate();
    EXPECT_TRUE(alice->isActivated());
    EXPECT_EQ(alice->info()->unreadCount(), 0);
    EXPECT_EQ(manager->activatedConversation(), alice);
    EXPECT_EQ(manager->allUnreadCount(), 1);
    ASSERT_TRUE(
        waitUntil([&] { return storedInfo(kAlice) && storedInfo(kAlice)->unreadCount() == 0; }));
    ASSERT_TRUE(waitUntil([&] { return eventCount() == before + 1; }));
    EXPECT_EQ(typesFrom(before), std::vector<std::string>{"activate"});

    archive("m3", "alice@ship.local", "three");
    EXPECT_EQ(alice->info()->unreadCount(), 0);
    EXPECT_EQ(alice->info()->lastMessage(), "three");

    alice->deactivate();
    alice->deactivate();
    archive("m4", "alice@ship.local", "four");
    ASSERT_TRUE(waitUntil([&] { return alice->info()->unreadCount() == 1; }));
    // The bus delivers concurrently: the kinds count, not their order.
    ASSERT_TRUE(waitUntil([&] { return eventCount() == before + 4; }));
    auto kinds = typesFrom(before);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"activate", "deactivate", "updated", "updated"}));
    ASSERT_TRUE(waitUntil([&] { return storedInfo(kAlice)->lastMessage() == "four"; }));
    EXPECT_EQ(storedInfo(kAlice)->unreadCount(), 1);

    // One object per target while it is held, a new one after.
    auto dave = CVXInteractionTarget(kCVXTargetTypeUser, "dave@ship.local");
    auto first = manager->conversationForTarget(dave);
    EXPECT_EQ(manager->conversationForTarget(dave), first);
    EXPECT_FALSE(listed(dave));
    std::weak_ptr<CVXConversation> gone = first;
    first.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(manager->conversationForTarget(dave)->info()->unreadCount(), 0);
}

// A logout empties the list; the same account logging in again while its
// chat is open keeps that chat the listed, active object; another account
// sees none of the first one's conversations and its first message starts
// from nothing.
TEST_F(CVXConversationManagerTest, TheListBelongsToTheLoggedInAccount) {
    container.run(true, "bob@ship.local");
    archive("m1", "alice@ship.local", "one");
    archive("m2", "alice@ship.local", "two");
    auto open = manager->conversationForTarget(kAlice);
    open->activate();

    container.run(false, "bob@ship.local");
    EXPECT_TRUE(manager->conversations().empty());
    container.run(true, "bob@ship.local");
    ASSERT_TRUE(listed(kAlice));
    EXPECT_EQ(manager->conversationForTarget(kAlice), open);
    EXPECT_TRUE(open->isActivated());
    archive("m3", "alice@ship.local", "three");
    EXPECT_EQ(open->info()->unreadCount(), 0);
    EXPECT_EQ(open->info()->lastMessage(), "three");

    container.run(false, "bob@ship.local");
    ASSERT_FALSE(store->setStoragerIdentifier("carol").isError());
    authorization->setPeer("carol@ship.local");
    container.run(true, "carol@ship.local");
    EXPECT_TRUE(manager->conversations().empty());
    archive("c1", "alice@ship.local", "for carol");
    auto fresh = manager->conversationForTarget(kAlice);
    EXPECT_NE(fresh, open);
    EXPECT_EQ(fresh->info()->unreadCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return storedInfo(kAlice) != nullptr; }));
    EXPECT_EQ(storedInfo(kAlice)->lastMessage(), "for carol");
    EXPECT_EQ(storedInfo(kAlice)->unreadCount(), 1);
}

// Friends and groups bring their conversations with a notice; a group whose
// information must be fetched does not hold the list up meanwhile; a
// removal takes the stored record away and is announced only when listed.
TEST_F(CVXConversationManagerTest, FriendsAndGroupsAddAndRemoveTheirConversations) {
    auto joinedGroup = newGroup("g1");
    auto ownedGroup = newGroup("g2");
    CVXInteractionTarget joined = joinedGroup->target();
    CVXInteractionTarget owned = ownedGroup->target();
    auto known = CVXExpandoObject::expando();
    known->setProperty("identifier", *owned.identifier());
    known->setProperty("owner", "bob");
    ASSERT_FALSE(store->storeObject(known, *owned.identifier(), kCVXRecordTypeGroup).isError());

    groupEvent("added", joinedGroup);
    ASSERT_TRUE(waitUntil([&] { return groupService->asked == 1; }));
    // The fetch is under way: the list answers at once meanwhile.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(listed(joined));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    groupEvent("added", ownedGroup);
    ASSERT_TRUE(waitUntil([&] { return listed(owned); }));
    EXPECT_EQ(manager->conversationForTarget(owned)->info()->lastMessage(),
              localizedString("STR_GROUP_CREATED"));
    groupService->release.set_value();
    ASSERT_TRUE(waitUntil([&] { return listed(joined); }));
    auto group = manager->conversationForTarget(joined);
    EXPECT_EQ(group->info()->lastMessage(), localizedString("STR_GROUP_JOINED"));
    EXPECT_EQ(group->info()->unreadCount(), 0);
    EXPECT_NE(localizedString("STR_GROUP_JOINED"), "STR_GROUP_JOINED");

    CVXInteractionTarget fred(kCVXTargetTypeUser, "fred@ship.local");
    CVXInteractionTarget gina(kCVXTargetTypeUser, "gina@ship.local");
    auto request = CVXExpandoObject::expando();  // fred asked this account
    request->setProperty("identifier", *fred.identifier());
    ASSERT_FALSE(
        store->storeObject(request, *fred.identifier(), kCVXRecordTypeFriendApply).isError());
    applies->synchronizeFriendApplys();
    memberEvent(CVXEvent::FriendChanged, "friend", "added", fred);
    memberEvent(CVXEvent::FriendChanged, "friend", "added", gina);
    ASSERT_TRUE(waitUntil([&] { return listed(fred) && listed(gina); }));
    EXPECT_EQ(manager->conversationForTarget(fred)->info()->lastMessage(),
              localizedString("STR_AGREED_FRIEND_APPLY"));
    EXPECT_EQ(manager->conversationForTarget(gina)->info()->lastMessage(),
              localizedString("STR_FRIEND_APPLY_AGREED"));
    archive("f1", "fred@ship.local", "hello");
    // Four conversations added and one message: every announcement in.
    ASSERT_TRUE(waitUntil([&] { return messageEvents() == 5; }));
    size_t before = eventCount();
    memberEvent(CVXEvent::FriendChanged, "friend", "added", fred);  // listed already
    memberEvent(CVXEvent::FriendChanged, "friend", "updated", fred);
    ASSERT_TRUE(waitUntil([&] { return storedInfo(joined) != nullptr; }));
    groupEvent("removed", joinedGroup);
    memberEvent(CVXEvent::FriendChanged, "friend", "removed",
                CVXInteractionTarget(kCVXTargetTypeUser, "nobody@ship.local"));
    ASSERT_TRUE(waitUntil([&] { return !listed(joined); }));
    ASSERT_TRUE(waitUntil([&] { return storedInfo(joined) == nullptr; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(typesFrom(before), std::vector<std::string>{"removed"});
    EXPECT_EQ(manager->conversationForTarget(fred)->info()->lastMessage(), "hello");
}

// Deleting a passenger's conversation unpins it; a group's keeps its pin.
// The display order puts pinned conversations first, then the newest.
TEST_F(CVXConversationManagerTest, RemovalUnpinsPassengersAndTheOrderPutsPinsFirst) {
    CVXInteractionTarget group(kCVXTargetTypeGroup, "g@groups.ship.local");
    archive("a", "alice@ship.local", "a");
    archive("c", "carol@ship.local", "c");
    auto groupMessage = textMessage("g", "g@groups.ship.local", at(9, 0), "g");
    groupMessage->setIsGroupMessage(true);
    bus->publishEvent(CVXEvent::MsgArchived, CVXValue::map({{"message", groupMessage}}));
    ASSERT_TRUE(waitUntil([&] { return manager->conversations().size() == 3; }));

    std::set<std::string> pinned = {kAlice.description()};
    auto ordered = CVXConversationsInDisplayOrder(
        manager->conversations(),
        [&](const CVXConversation& c) { return pinned.count(c.target().description()) > 0; });
    std::vector<std::string> order;
    for (const auto& c : ordered) {
        order.push_back(*c->target().identifier());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"alice@ship.local", "carol@ship.local",
                                               "g@groups.ship.local"}));

    manager->conversationForTarget(kCarol)->removeConversationFromList();
    manager->conversationForTarget(group)->removeConversationFromList();
    ASSERT_TRUE(waitUntil([&] { return manager->conversations().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !storedInfo(kCarol) && !storedInfo(group); }));
    EXPECT_FALSE(
        settings->notifySettingInfoForTarget(kCarol)->property("enableFixMessageAtTop").toBool());
    EXPECT_TRUE(
        settings->notifySettingInfoForTarget(group)->property("enableFixMessageAtTop").toBool());
    // The decision object over the settings as they stand; a record the
    // module lacks (here the global one) reads as every switch off.
    auto decision = manager->conversationForTarget(kAlice)->notifySetting();
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->target(), kAlice);
    EXPECT_FALSE(decision->shouldFixMessageAtTop());
}

// The owner a conversation reports to, waiting on a queue of its own the way
// the module does, and keeping what it is told to publish.
class QueueOwner : public CVXConversationOwner {
public:
    void p_conversationDidActivate(const std::shared_ptr<CVXConversation>&) override {
        queue->sync([] {});
    }
    void p_publish(const char* type, const std::shared_ptr<CVXConversation>&) override {
        std::lock_guard lock(mutex);
        published.emplace_back(type);
    }
    void removeConversationForTarget(const CVXInteractionTarget&) override {}
    const std::shared_ptr<CVXEventBus>& eventBus() const override { return bus; }

    platform::dispatch::QueuePtr queue = platform::dispatch::Queue::createSerial("test.owner");
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    std::mutex mutex;
    std::vector<std::string> published;
};

// Activation waits on the owner's queue; a block on that queue changing the
// activation meanwhile must not wait for the activation in turn. The later
// change wins, and each change is published once.
TEST(CVXConversationActivationTest, AChangeFromTheOwnersQueueDuringActivationDoesNotDeadlock) {
    auto owner = std::make_shared<QueueOwner>();
    auto conversation =
        std::make_shared<CVXConversation>(std::make_shared<CVXConversationInfo>(), nullptr,
                                          std::weak_ptr<CVXManagerProvider>(), owner);
    auto started = std::make_shared<std::promise<void>>();
    auto deactivated = std::make_shared<std::promise<void>>();
    owner->queue->async([conversation, started, deactivated] {
        started->set_value();
        // The activation has begun: it is on its way to wait on this queue.
        while (!conversation->isActivated()) {
            std::this_thread::sleep_for(1ms);
        }
        conversation->deactivate();
        deactivated->set_value();
    });
    started->get_future().wait();
    auto activated = std::make_shared<std::promise<void>>();
    // Detached: before the fault was mended both sides hung for good.
    std::thread([conversation, activated] {
        conversation->activate();
        activated->set_value();
    }).detach();
    ASSERT_EQ(deactivated->get_future().wait_for(5s), std::future_status::ready);
    ASSERT_EQ(activated->get_future().wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(conversation->isActivated());
    std::lock_guard lock(owner->mutex);
    EXPECT_EQ(owner->published, (std::vector<std::string>{"activate", "deactivate"}));
}

}  // namespace
