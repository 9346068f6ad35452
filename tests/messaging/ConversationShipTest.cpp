// Two passengers on the local ship (prosody for the messages and the group
// service, kamailio for the calls), each with the conversation list, the
// calls and the groups modules running as the application runs them over
// its own event bus.
#include <gtest/gtest.h>

#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXEvents.h"
#include "messaging/CVXMessageHistor.h"
#include "messaging/calls/CVXCallManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "modules/groups/CVXGroupManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/modules/GroupTestSupport.h"

using namespace messagingtest;
using testsupport::LocalShip;
using testsupport::waitUntil;

namespace {

// The wake-up messages the server took from a passenger, by peer. (They are
// never read back on the other side: only the server's confirmation shows.)
class WakeReports : public CVXMessageChannelDelegate {
public:
    void messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>&,
                                      const CVXSharedMessagePtr& message) override {
        auto chat = std::dynamic_pointer_cast<const CVXChatMessage>(message);
        if (chat && chat->content()->type() == kCVXContentTypeWake) {
            std::lock_guard lock(mutex);
            peers.push_back(chat->peer());
        }
    }
    std::vector<std::string> sent() {
        std::lock_guard lock(mutex);
        return peers;
    }
    std::mutex mutex;
    std::vector<std::string> peers;
};

// The sending members of the group messages a passenger's channel received.
class GroupMessagesHeard : public CVXMessageChannelDelegate {
public:
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                         const CVXSharedMessagePtr& message) override {
        auto chat = std::dynamic_pointer_cast<const CVXChatMessage>(message);
        if (chat && chat->isGroupMessage()) {
            std::lock_guard lock(mutex);
            members.push_back(chat->property("memberPeer").toString());
        }
    }
    std::vector<std::string> heard() {
        std::lock_guard lock(mutex);
        return members;
    }
    std::mutex mutex;
    std::vector<std::string> members;
};

// One passenger with the real conversations and calls modules in place of
// the stand-ins, and the groups module, on a bus of its own.
struct Traveller {
    Traveller(LocalShip& ship, const std::string& name) : p(ship, name) {
        p.archiver->setEventBus(bus);
        p.provider->add<CVXUserManager>("CVXUserManager", p.infrastructure);
        groups = p.provider->add<CVXGroupManager>("CVXGroupManager", p.infrastructure);
        groups->setEventBus(bus);
        groups->setupWithContainer(container);
        conversations =
            p.provider->add<CVXConversationManager>("CVXConversationManager", p.infrastructure);
        conversations->setEventBus(bus);
        conversations->setupWithContainer(container);
        calls = p.provider->add<CVXCallManager>("CVXCallManager", p.infrastructure);
        calls->setPhone(p.phone.phone);
        calls->setEventBus(bus);
        calls->setupWithContainer(container);
        bus->subscribeEvent(CVXEvent::CallIncoming,
                            [this](const std::string&, const CVXValue& a) {
                                std::lock_guard lock(mutex);
                                incoming.push_back(a["session"].object<SIPSession>());
                            })
            ->setToken()(&token);
        p.infrastructure->messageChannel()->addDelegate(wakes, platform::dispatch::globalQueue());
        container.run(true, p.address);
    }
    ~Traveller() {
        bus->unsubscribeForToken(token);
        p.infrastructure->messageChannel()->removeDelegate(wakes.get(),
                                                           platform::dispatch::globalQueue());
        calls->teardownWithContainer(container);
        conversations->teardownWithContainer(container);
        groups->teardownWithContainer(container);
    }
    std::shared_ptr<CVXConversation> conversationWith(const Traveller& other) {
        return conversations->conversationForTarget(
            CVXInteractionTarget(kCVXTargetTypeUser, other.p.address));
    }
    // The listed conversation with a passenger or group, or null.
    std::shared_ptr<CVXConversation> listed(const std::string& identifier) {
        for (const auto& c : conversations->conversations()) {
            if (c->target().identifier() == identifier) {
                return c;
            }
        }
        return nullptr;
    }
    bool lists(const Traveller& other) { return listed(other.p.address) != nullptr; }
    std::shared_ptr<SIPSession> nextIncoming(size_t index) {
        std::shared_ptr<SIPSession> session;
        waitUntil(
            [&] {
                std::lock_guard lock(mutex);
                if (incoming.size() > index) {
                    session = incoming[index];
                }
                return session != nullptr;
            },
            10s);
        return session;
    }
    std::shared_ptr<CVXExpandoObject> callRecord(size_t index) {
        auto items = calls->histories();
        return items.size() > index ? items[index]->info() : nullptr;
    }

    Passenger p;
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    LifecycleContainer container{bus};
    std::shared_ptr<CVXGroupManager> groups;
    std::shared_ptr<CVXConversationManager> conversations;
    std::shared_ptr<CVXCallManager> calls;
    std::shared_ptr<WakeReports> wakes = std::make_shared<WakeReports>();
    CVXEventToken token = -1;
    std::mutex mutex;
    std::vector<std::shared_ptr<SIPSession>> incoming;
};

class ConversationShipTest : public ShipMessagingTest {};

bool sendText(Traveller& from, const Traveller& to, const std::string& text) {
    auto done = std::make_shared<std::atomic<int>>(0);
    from.p.messagerTo(to.p)->sendTextMessage(
        text, [done](bool ok, std::optional<std::string>) { *done = ok ? 1 : 2; });
    platform::dispatch::runMainQueueUntil([&] { return *done != 0; }, 10s);
    return *done == 1;
}

// A writes to B: B's conversation appears unread, is opened (read, later
// messages appended live), keeps a draft, and is deleted with its messages.
TEST_F(ConversationShipTest, AWritesToBAndBReadsDraftsAndDeletes) {
    Traveller a(*ship_, LocalShip::kPassenger);
    Traveller b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.p.loggedIn && b.p.loggedIn);

    ASSERT_TRUE(sendText(a, b, "ahoy from deck 5"));
    ASSERT_TRUE(waitUntil([&] { return b.lists(a); }, 10s));
    auto atB = b.conversationWith(a);
    EXPECT_EQ(atB->info()->unreadCount(), 1);
    EXPECT_EQ(atB->info()->lastMessage(), "ahoy from deck 5");
    // The sender's own list has it too, as a sent message.
    ASSERT_TRUE(waitUntil([&] { return a.lists(b); }, 10s));

    atB->activate();
    EXPECT_EQ(atB->info()->unreadCount(), 0);
    auto history = atB->messageHistor();
    ASSERT_TRUE(
        waitUntil([&] { return history->histories().size() == 2; }, 10s));  // time + message
    ASSERT_TRUE(sendText(a, b, "dinner at eight?"));
    ASSERT_TRUE(waitUntil([&] { return history->histories().size() >= 3; }, 10s));
    EXPECT_EQ(history->histories().back()->summary(), "dinner at eight?");
    EXPECT_EQ(atB->info()->unreadCount(), 0);
    EXPECT_EQ(atB->info()->lastMessage(), "dinner at eight?");
    atB->deactivate();

    // The draft is kept by the archiver under the target's identifier and
    // shown with the conversation.
    ASSERT_FALSE(b.p.archiver->saveUnsendMessage("see you", a.p.address).isError());
    atB->info()->setDraftMessage(b.p.archiver->obtainUnsendMessageForKey(a.p.address).value_or(""));
    EXPECT_EQ(atB->info()->draftMessage(), "see you");

    history->removeHistories();
    atB->removeConversationFromList();
    ASSERT_TRUE(waitUntil([&] { return !b.lists(a); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return b.p.storedFrom(a.p.address).empty(); }, 5s));
    b.container.run(true, b.p.address);  // reloaded from the store: still gone
    EXPECT_FALSE(b.lists(a));
}

// A makes a public group and B joins it through the ship's group service:
// each lists the group's conversation with its notice, once the service has
// told his own groups module. B's goes when he leaves, for good; A's goes
// when she dissolves the group.
TEST_F(ConversationShipTest, AGroupConversationComesWithJoiningAndGoesWithLeaving) {
    Traveller a(*ship_, LocalShip::kPassenger);
    Traveller b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.p.loggedIn && b.p.loggedIn);
    auto notice = [](Traveller& t, const std::string& group) {
        auto c = t.listed(group);
        return c ? c->info()->lastMessage() : "";
    };

    std::string id = grouptest::createGroup(*a.groups, "Deck Five Chess", kCVXGroupOpennessPublic);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitUntil([&] { return a.listed(id) != nullptr; }, 10s));
    EXPECT_EQ(notice(a, id), platform::foundation::localizedString("STR_GROUP_CREATED"));
    EXPECT_EQ(a.listed(id)->target().type(), kCVXTargetTypeGroup);
    EXPECT_EQ(a.listed(id)->info()->unreadCount(), 0);

    EXPECT_FALSE(grouptest::statusOf([&](auto done) {
                     b.groups->joinGroupWithIdentifier(id, "", done);
                 }).isError());
    ASSERT_TRUE(waitUntil([&] { return b.listed(id) != nullptr; }, 10s));
    EXPECT_EQ(notice(b, id), platform::foundation::localizedString("STR_GROUP_JOINED"));
    EXPECT_EQ(b.listed(id)->info()->unreadCount(), 0);

    EXPECT_FALSE(grouptest::statusOf([&](auto done) {
                     b.groups->exitGroupWithIdentifier(id, "bye", done);
                 }).isError());
    ASSERT_TRUE(waitUntil([&] { return b.listed(id) == nullptr; }, 10s));
    b.container.run(true, b.p.address);  // reloaded from the store: still gone
    EXPECT_EQ(b.listed(id), nullptr);
    EXPECT_NE(a.listed(id), nullptr);

    EXPECT_FALSE(grouptest::statusOf([&](auto done) {
                     a.groups->destroyGroupWithIdentifier(id, "season over", done);
                 }).isError());
    EXPECT_TRUE(waitUntil([&] { return a.listed(id) == nullptr; }, 10s));
}

// A calls B: the server takes the wake-up message for B (handed over before
// the call is dialled); B answers, both
// hang up, both histories hold the call. An unanswered call is B's missed
// call. A telephone number is called through the registrar. After a logout
// and a login as C, none of B's conversations or calls show.
TEST_F(ConversationShipTest, CallsBetweenPassengersAndToATelephone) {
    Traveller a(*ship_, LocalShip::kPassenger);
    Traveller b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.p.loggedIn && b.p.loggedIn);
    b.calls->storeMissedCallCountsForStatus(0);
    CVXInteractionTarget toB(kCVXTargetTypeUser, b.p.address);

    auto call = a.calls->makeCallToTarget(toB);
    ASSERT_TRUE(call);
    call->enter();
    auto atB = b.nextIncoming(0);
    ASSERT_TRUE(atB);
    ASSERT_TRUE(waitUntil([&] { return a.wakes->sent().size() == 1; }, 10s));
    EXPECT_EQ(a.wakes->sent()[0], b.p.address);
    atB->enter();
    ASSERT_TRUE(waitUntil([&] { return call->state() == SIPSessionStateConfirmed; }, 10s))
        << call->state() << " " << atB->state();
    std::this_thread::sleep_for(1100ms);
    call->exit();
    ASSERT_TRUE(waitUntil([&] { return SIPSessionStateIsTerminal(atB->state()); }, 10s));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto r = a.callRecord(0);
            auto s = b.callRecord(0);
            return r && s && r->property("duration").toUInt64() >= 1 &&
                   s->property("duration").toUInt64() >= 1;
        },
        10s));
    auto outgoing = a.callRecord(0);
    EXPECT_EQ(outgoing->property("callType").toInt64(), kCVXCallOutgoing);
    EXPECT_FALSE(outgoing->property("missed").toBool());
    EXPECT_EQ(outgoing->property("identifier").toString(), b.p.address);
    auto answered = b.callRecord(0);
    EXPECT_EQ(answered->property("callType").toInt64(), kCVXCallIncoming);
    EXPECT_FALSE(answered->property("missed").toBool());
    EXPECT_EQ(answered->property("identifier").toString(), a.p.address);
    EXPECT_EQ(b.calls->missedCallCounts(), 0u);

    // Not answered: A gives up once B's phone rings.
    ASSERT_TRUE(waitUntil([&] { return !a.p.phone.phone->currentSession(); }, 5s));
    auto unanswered = a.calls->makeCallToTarget(toB);
    ASSERT_TRUE(unanswered);
    unanswered->enter();
    auto ringing = b.nextIncoming(1);
    ASSERT_TRUE(ringing);
    unanswered->exit();
    ASSERT_TRUE(waitUntil([&] { return SIPSessionStateIsTerminal(ringing->state()); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return b.calls->histories().size() == 2; }, 5s));
    EXPECT_TRUE(b.callRecord(0)->property("missed").toBool());
    EXPECT_EQ(b.calls->missedCallCounts(), 1u);

    // A ship telephone: the wake-up message still goes out; the local ship
    // has no exchange behind its registrar, which answers that the number is
    // not found.
    ASSERT_TRUE(waitUntil([&] { return !a.p.phone.phone->currentSession(); }, 5s));
    auto telephone = a.calls->targetForTelPhone("08123");
    auto dialled = a.calls->makeCallToTarget(telephone);
    ASSERT_TRUE(dialled);
    dialled->enter();
    ASSERT_TRUE(waitUntil([&] { return SIPSessionStateIsTerminal(dialled->state()); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return a.wakes->sent().size() == 3; }, 10s));
    EXPECT_EQ(a.wakes->sent()[2], *telephone.identifier());
    ASSERT_TRUE(waitUntil([&] { return a.calls->histories().size() == 3; }, 5s));
    auto toTelephone = a.calls->histories()[0];
    EXPECT_EQ(toTelephone->target().type(), kCVXTargetTypeTelephone);
    EXPECT_EQ(toTelephone->info()->property("type").toInt64(), kCVXCallPeerTelephone);
    EXPECT_EQ(toTelephone->target().identifier(), telephone.identifier());
    EXPECT_TRUE(toTelephone->info()->property("missed").toBool());

    // B's account has a conversation; after logout and C's login none of it
    // nor of B's calls shows.
    ASSERT_TRUE(sendText(a, b, "last words"));
    ASSERT_TRUE(waitUntil([&] { return b.lists(a); }, 10s));
    b.container.run(false, b.p.address);
    EXPECT_TRUE(b.conversations->conversations().empty());
    auto store = b.p.infrastructure->dataStorager();
    ASSERT_FALSE(store->setStoragerIdentifier("10000003").isError());
    ASSERT_TRUE(waitUntil([&] { return store->storagerIdentifier() == "10000003"; }, 5s));
    b.container.run(true, "10000003@ship.local");
    EXPECT_TRUE(b.conversations->conversations().empty());
    b.calls->fetchNextHistoriesWithCount(20);
    EXPECT_TRUE(b.calls->histories().empty());
}

// The stored chat messages of a group's conversation.
std::vector<std::shared_ptr<CVXChatMessage>> storedInGroup(Traveller& t, const std::string& group) {
    CVXStatusInfo error;
    std::vector<std::shared_ptr<CVXChatMessage>> out;
    for (const auto& v :
         t.p.infrastructure->dataStorager()->objectsForType(kCVXRecordTypeMessage, error)) {
        auto m = v.object<CVXChatMessage>();
        if (m && m->isGroupMessage() && m->peer().starts_with(group)) {
            out.push_back(m);
        }
    }
    return out;
}

// A writes to a group of three: B and C receive it from the group, naming A,
// and see it counted unread in the group's conversation; A hears the group's
// echo of it and keeps his one copy. B, in before C, was told of C's
// joining, and that notice counts as unread too.
TEST_F(ConversationShipTest, AGroupMessageReachesTheOtherMembers) {
    Traveller a(*ship_, LocalShip::kPassenger);
    Traveller b(*ship_, LocalShip::kOtherPassenger);
    Traveller c(*ship_, "10000003");
    ASSERT_TRUE(a.p.loggedIn && b.p.loggedIn && c.p.loggedIn);
    const std::string id = grouptest::createGroup(*a.groups, "Deck party", kCVXGroupOpennessPublic);
    ASSERT_FALSE(id.empty());
    for (auto* t : {&b, &c}) {
        ASSERT_FALSE(grouptest::statusOf([&](auto cb) {
                         t->groups->joinGroupWithIdentifier(id, "", cb);
                     }).isError());
        ASSERT_TRUE(
            waitUntil([&] { return grouptest::holds(t->groups->joinedGroups(), id); }, 10s));
    }
    auto unread = [&](Traveller& t) {
        auto listed = t.listed(id);
        return listed ? listed->info()->unreadCount() : -1;
    };
    // Everyone has been told of the joinings (A of both, B of C's) before A
    // writes: each new message then counts one more.
    ASSERT_TRUE(waitUntil([&] { return unread(a) == 2 && unread(b) == 1; }, 10s));
    auto echoes = std::make_shared<GroupMessagesHeard>();
    a.p.infrastructure->messageChannel()->addDelegate(echoes, platform::dispatch::globalQueue());

    auto messager = CVXMessager::create(
        a.p.infrastructure, CVXInteractionTarget(kCVXTargetTypeGroup, id), a.p.files, a.p.archiver);
    messager->activate();
    a.p.messagers.push_back(messager);
    auto done = std::make_shared<std::atomic<int>>(0);
    messager->sendTextMessage("party at eight",
                              [done](bool ok, std::optional<std::string>) { *done = ok ? 1 : 2; });
    platform::dispatch::runMainQueueUntil([&] { return *done != 0; }, 10s);
    ASSERT_EQ(done->load(), 1);

    for (auto [t, expected] : {std::pair{&b, 2}, std::pair{&c, 1}}) {
        ASSERT_TRUE(waitUntil([&] { return unread(*t) == expected; }, 10s)) << unread(*t);
        EXPECT_EQ(t->listed(id)->info()->lastMessage(), "party at eight");
        auto stored = storedInGroup(*t, id);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]->property("memberPeer").toString(), a.p.address);
    }
    ASSERT_TRUE(waitUntil([&] { return !echoes->heard().empty(); }, 10s));
    EXPECT_EQ(echoes->heard(), std::vector<std::string>{a.p.address});
    std::this_thread::sleep_for(500ms);  // time for A's archiver to have taken the echo
    a.p.infrastructure->messageChannel()->removeDelegate(echoes.get(),
                                                         platform::dispatch::globalQueue());
    auto kept = storedInGroup(a, id);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0]->property("isOutgoing").toBool());
    EXPECT_EQ(unread(a), 3);  // his own message, counted once
    EXPECT_EQ(storedInGroup(b, id).size(), 1u);
}

}  // namespace
