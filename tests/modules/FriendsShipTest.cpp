// Two passengers become friends and part through the local ship's XMPP
// server: each logged in through the application's own container, a third
// one on a bare stream for what no client of ours would send.
#include <gtest/gtest.h>

#include "channels/request/CVXRequestInterceptor.h"
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/XMPPElement.h"
#include "channels/xmpp/XMPPStream.h"
#include "messaging/filters/CVXUnknowUserMessageFilter.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/dispatch/Queue.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/modules/FriendsTestSupport.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/EventLog.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/ShipLogin.h"
#include "tests/support/ShipPassenger.h"

using namespace friendstest;
using testsupport::LocalShip;
using testsupport::waitUntil;

namespace {

constexpr const char* kThirdPassenger = "10000003";

std::string addressOf(const std::string& login) {
    return login + "@ship.local";
}

// A passenger logged in through the container, as the application does.
struct Passenger : testsupport::ShipPassenger {
    Passenger(LocalShip& ship, const std::string& login)
        : testsupport::ShipPassenger(ship, login, "friends") {}
};

// A passenger on a bare stream that hears the answers to its IQs.
class BareStream : public XMPPStreamDelegate {
public:
    BareStream(LocalShip& ship, const std::string& login) {
        stream_ =
            testsupport::connectToShip(ship, addressOf(login) + "/deck", ship.password(login), ok_);
    }
    void start(const std::shared_ptr<BareStream>& self) { stream_->addDelegate(self, queue_); }
    ~BareStream() override { stream_->disconnectAfterSending(); }
    bool ok() const { return ok_; }
    void send(const XMPPElementPtr& element) { stream_->sendElement(element); }
    bool xmppStreamDidReceiveIQ(XMPPStream&, XMPPElementPtr iq) override {
        std::lock_guard lock(mutex_);
        answers_.push_back(iq->attribute("id").value_or("") + " " +
                           iq->attribute("type").value_or(""));
        return true;
    }
    std::vector<std::string> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::shared_ptr<XMPPStream> stream_;
    platform::dispatch::QueuePtr queue_ = platform::dispatch::Queue::createSerial("bare.stream");
    bool ok_ = false;
    std::mutex mutex_;
    std::vector<std::string> answers_;
};

// The notices a passenger's message channel hands on, by kind.
class Notices : public CVXMessageChannelDelegate {
public:
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                         const CVXSharedMessagePtr& message) override {
        if (auto notice = std::dynamic_pointer_cast<const CVXNotificationMessage>(message)) {
            std::lock_guard lock(mutex_);
            kinds_.push_back(notice->notificationType());
        }
    }
    size_t count(const char (&kind)[5]) {
        std::lock_guard lock(mutex_);
        return std::count(kinds_.begin(), kinds_.end(), CVXMakeFourCC(kind));
    }

private:
    std::mutex mutex_;
    std::vector<CVXFourCC> kinds_;
};

// The senders of the available presences a stream receives.
class Presences : public XMPPStreamDelegate {
public:
    void xmppStreamDidReceivePresence(XMPPStream&, XMPPElementPtr presence) override {
        if (!presence->attribute("type")) {
            std::lock_guard lock(mutex_);
            senders_.push_back(presence->attribute("from").value_or(""));
        }
    }
    bool heard(const std::string& from) {
        std::lock_guard lock(mutex_);
        return std::find(senders_.begin(), senders_.end(), from) != senders_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> senders_;
};

XMPPElementPtr subscription(const std::string& to, const std::string& reason) {
    auto presence = XMPPElement::make("presence");
    presence->setAttribute("type", "subscribe");
    presence->setAttribute("to", to);
    auto x = XMPPElement::make("x", kCVXNamespacePresenceExtension);
    auto text = XMPPElement::make("reason");
    text->setText(reason);
    x->addChild(text);
    presence->addChild(x);
    return presence;
}

using testsupport::befriend;

// Answers the roster request with an error, as a roster that cannot be read.
class RosterDown : public CVXRequestInterceptor {
public:
    bool acceptRequest(const CVXRequestPtr& request) override {
        return request->typeCode() == CVXRequestTypeRosterQueryList;
    }
    bool implementsIntercept() const override { return true; }
    void interceptWithResult(const CVXRequestResultControllerPtr& controller) override {
        controller->setResponse(CVXResponse::errorResponseWithInfo("roster down"));
        controller->returnCurrent();
    }
};

class FriendsShipTest : public ::testing::Test {
protected:
    // A ship of its own: the server keeps subscriptions from test to test.
    void SetUp() override {
        ship_ = std::make_unique<LocalShip>();
        ASSERT_TRUE(ship_->ok()) << "local ship in " << ship_->dir();
    }

    // Counts the "added" and "removed" friend events of one side.
    static size_t friendEvents(EventLog& log, const std::string& type,
                               const std::string& friendAddress) {
        size_t n = 0;
        for (const auto& e : log.of(CVXEvent::FriendChanged)) {
            auto f = e.argument["friend"].object<CVXFriend>();
            n += f && f->identifier() == friendAddress && e.argument["type"].toString() == type;
        }
        return n;
    }

    testsupport::ScopedTempHome home;
    std::unique_ptr<LocalShip> ship_;
};

}  // namespace

// A asks B with a reason; B sees it first and counted; B turns A down and A
// asks again: still one request, with the newer reason, not counted again; a
// request while B's list is on screen is not counted; B agrees and each side
// hears of its new friend once and lists it; the agreed request stays.
TEST_F(FriendsShipTest, RequestAnsweredAndFriendsOnBothSides) {
    Passenger a(*ship_, LocalShip::kPassenger);
    Passenger b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.loggedIn && b.loggedIn);
    ASSERT_TRUE(a.friendAddresses().empty() && b.friendAddresses().empty());
    EventLog events({CVXEvent::FriendChanged});

    shipmodules::Once<CVXResponsePtr> asked;
    a.applys->applyAddUser(b.address, "Ada from deck 5", asked.block());
    auto answer = std::get<0>(asked.wait());
    ASSERT_TRUE(answer && !answer->status().isError());
    ASSERT_TRUE(waitUntil([&] { return b.applys->friendApplys().size() == 1; }, 10s));
    auto first = b.applys->friendApplys().front();
    EXPECT_EQ(first->identifier(), a.address);
    EXPECT_EQ(first->reason(), "Ada from deck 5");
    EXPECT_FALSE(first->isAgreed());
    EXPECT_EQ(b.applys->unreadApplyCount(), 1);

    // A asks again only once she has heard the answer: the server passes on
    // no second request while the first waits.
    auto heard = std::make_shared<Notices>();
    a.container.infrastructure->messageChannel()->addDelegate(
        heard, platform::dispatch::Queue::createSerial("notices"));
    b.applys->rejectUserApply(a.address, "who?");
    ASSERT_TRUE(waitUntil([&] { return heard->count("rard") == 1; }, 10s));
    shipmodules::Once<CVXResponsePtr> again;
    a.applys->applyAddUser(b.address, "Ada, we met at the pool", again.block());
    (void)again.wait();
    ASSERT_TRUE(waitUntil(
        [&] { return b.applys->friendApplys().front()->reason() == "Ada, we met at the pool"; },
        10s));
    EXPECT_EQ(b.applys->friendApplys().size(), 1u);
    EXPECT_EQ(b.applys->unreadApplyCount(), 1);

    b.applys->deactivateUnreadCounter();
    BareStream cai(*ship_, kThirdPassenger);
    ASSERT_TRUE(cai.ok());
    cai.send(subscription(b.address, "Cai, cabin 12"));
    ASSERT_TRUE(waitUntil([&] { return b.applys->friendApplys().size() == 2; }, 10s));
    EXPECT_EQ(b.applys->friendApplys().front()->identifier(), addressOf(kThirdPassenger));
    EXPECT_EQ(b.applys->unreadApplyCount(), 0);
    b.applys->activateUnreadCounter();

    EXPECT_FALSE(b.applys->agreeUserApply(a.address).isError());
    ASSERT_TRUE(waitUntil([&] { return a.hasFriend(b.address) && b.hasFriend(a.address); }, 10s));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto front = b.applys->friendApplys().front();
            return front->identifier() == a.address && front->isAgreed();
        },
        10s));
    std::this_thread::sleep_for(200ms);                       // a second event would be here now
    EXPECT_EQ(friendEvents(events, "added", b.address), 1u);  // on A's side
    EXPECT_EQ(friendEvents(events, "added", a.address), 1u);  // on B's side
    EXPECT_EQ(b.applys->friendApplys().size(), 2u);
}

// Friends A and B: a roster push forged by a third passenger changes nothing
// at B; A ends the friendship and both sides lose the other, his history and
// his request; B's stored friends survive a roster that cannot be read.
TEST_F(FriendsShipTest, ForgedPushIgnoredAndRemovalDeletesHistory) {
    Passenger a(*ship_, LocalShip::kPassenger);
    Passenger b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.loggedIn && b.loggedIn);
    ASSERT_TRUE(befriend(a, b));

    for (auto* side : {&a, &b}) {
        const std::string other = side == &a ? b.address : a.address;
        auto message = std::make_shared<CVXChatMessage>();
        message->setIdentifier("m-" + other);
        message->setPeer(other);
        message->setTime(CVXValue::dateFromSeconds(1700000000));
        ASSERT_FALSE(
            side->store()
                .storeObject(CVXValue(message), message->identifier(), kCVXRecordTypeMessage)
                .isError());
    }
    auto historyWith = [](Passenger& side, const std::string& peer) {
        CVXStatusInfo error;
        return side.store()
            .objectsForType(kCVXRecordTypeMessage, "peer", CVXValue(peer), error)
            .size();
    };

    auto cai = std::make_shared<BareStream>(*ship_, kThirdPassenger);
    ASSERT_TRUE(cai->ok());
    cai->start(cai);
    auto forged = XMPPElement::make("iq");
    forged->setAttribute("type", "set");
    forged->setAttribute("id", "forged-1");
    forged->setAttribute("to", b.container.infrastructure->xmppStream()->myJID()->full());
    auto query = XMPPElement::make("query", std::string(kCVXNamespaceRoster));
    auto item = XMPPElement::make("item");
    item->setAttribute("jid", a.address);
    item->setAttribute("subscription", "remove");
    query->addChild(item);
    forged->addChild(query);
    cai->send(forged);
    // B's stream refuses what nobody of B's handled: once the refusal is
    // back, the push has been read and ignored.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto answers = cai->answers();
            return std::find(answers.begin(), answers.end(), "forged-1 error") != answers.end();
        },
        10s));
    EXPECT_TRUE(b.hasFriend(a.address));
    EXPECT_EQ(historyWith(b, a.address), 1u);

    EventLog events({CVXEvent::FriendChanged});
    EXPECT_FALSE(a.friends->friendForIdentifier(b.address)->remove().isError());
    ASSERT_TRUE(waitUntil([&] { return !a.hasFriend(b.address) && !b.hasFriend(a.address); }, 10s));
    EXPECT_EQ(historyWith(a, b.address), 0u);
    EXPECT_EQ(historyWith(b, a.address), 0u);
    EXPECT_TRUE(waitUntil([&] { return b.applys->friendApplys().empty(); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return friendEvents(events, "removed", a.address) == 1; }, 5s));

    // B's roster cannot be read (the reply never comes in time): the stored
    // friends stay.
    a.applys->applyAddUser(b.address, "sorry, once more", nullptr);
    ASSERT_TRUE(waitUntil([&] { return b.applys->friendApplys().size() == 1; }, 10s));
    EXPECT_FALSE(b.applys->agreeUserApply(a.address).isError());
    ASSERT_TRUE(waitUntil([&] { return b.hasFriend(a.address); }, 10s));
    CVXRequestTimeLimits limits = CVXRequestTimeLimits::current();
    CVXRequestTimeLimits instant = limits;
    instant.iqReplySeconds = 0.000001;
    CVXRequestTimeLimits::setCurrent(instant);
    b.friends->synchronizeFriends();
    CVXRequestTimeLimits::setCurrent(limits);
    CVXStatusInfo error;
    // (The login also stored the followed public accounts' roster records.)
    auto stored = b.store().objectsForType(
        kCVXRecordTypeRoster, "type", CVXValue(static_cast<uint64_t>(kCVXTargetTypeUser)), error);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].object<CVXExpandoObject>()->property("identifier").toString(), a.address);
    EXPECT_EQ(b.friendAddresses(), std::vector<std::string>{a.address});
}

// Once B agrees to A's request, each sees the other come on line: the ship's
// server makes the friendship mutual, with no more than the request and its
// approval from the clients.
TEST_F(FriendsShipTest, AFriendshipLetsEachSideSeeTheOtherComeOnline) {
    Passenger a(*ship_, LocalShip::kPassenger);
    Passenger b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.loggedIn && b.loggedIn);
    ASSERT_TRUE(befriend(a, b));

    auto atA = std::make_shared<Presences>();
    auto atB = std::make_shared<Presences>();
    a.container.infrastructure->xmppStream()->addDelegate(
        atA, platform::dispatch::Queue::createSerial("presences.a"));
    b.container.infrastructure->xmppStream()->addDelegate(
        atB, platform::dispatch::Queue::createSerial("presences.b"));
    BareStream bOnDeck(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(bOnDeck.ok());
    bOnDeck.send(XMPPElement::make("presence"));
    BareStream aOnDeck(*ship_, LocalShip::kPassenger);
    ASSERT_TRUE(aOnDeck.ok());
    aOnDeck.send(XMPPElement::make("presence"));
    EXPECT_TRUE(waitUntil([&] { return atA->heard(b.address + "/deck"); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return atB->heard(a.address + "/deck"); }, 10s));
}

// A befriends B and logs out; a third passenger logs in on the same
// application while his roster cannot be read: he lists none of A's friends,
// and B's chat to him is stopped as one from a stranger.
TEST_F(FriendsShipTest, TheNextAccountInheritsNoFriends) {
    Passenger a(*ship_, LocalShip::kPassenger);
    Passenger b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.loggedIn && b.loggedIn);
    ASSERT_TRUE(befriend(a, b));

    auto auth = a.container.container->authorizationManager<CVXAuthorizationManager>();
    shipmodules::LogoutAnswer out;
    auth->unauthorizeWithCallback(out.block());
    ASSERT_FALSE(std::get<0>(out.wait()).isError());

    a.container.rest.addPassenger(kThirdPassenger, ship_->password(kThirdPassenger),
                                  kThirdPassenger);
    a.container.container->installRequestInterceptor(std::make_shared<RosterDown>());
    EventLog initialized({CVXEvent::InitializeEnd});
    shipmodules::LoginAnswer in;
    auth->authorizeWithLoginname(kThirdPassenger, ship_->password(kThirdPassenger), in.block());
    ASSERT_FALSE(std::get<0>(in.wait(20s)).isError());
    ASSERT_TRUE(initialized.waitFor(CVXEvent::InitializeEnd));
    EXPECT_TRUE(a.friendAddresses().empty());
    EXPECT_FALSE(a.friends->hasFriend());

    // B writes to him: the filter stops it before anything stores it.
    auto filter = a.container.container->managerForClass<CVXUnknowUserMessageFilter>();
    ASSERT_TRUE(filter);
    auto chat = std::make_shared<CVXChatMessage>();
    chat->setPeer(b.address + "/phone");
    bool goesOn = true;
    filter->interceptRecivedMessage(chat, goesOn);
    EXPECT_FALSE(goesOn);
    BareStream sender(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(sender.ok());
    auto message = XMPPElement::make("message");
    message->setAttribute("type", "chat");
    message->setAttribute("to", addressOf(kThirdPassenger));
    auto body = XMPPElement::make("body");
    body->setText("hi there");
    message->addChild(body);
    sender.send(message);
    std::this_thread::sleep_for(1500ms);
    CVXStatusInfo error;
    EXPECT_TRUE(a.store()
                    .objectsForType(kCVXRecordTypeMessage, "peer", CVXValue(b.address), error)
                    .empty());
}
