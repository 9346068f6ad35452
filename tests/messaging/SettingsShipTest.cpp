// The settings module, the message filters and the special events of a
// logged-in passenger on the local ship: the container as the application
// builds it, a second passenger on the real XMPP server, and the ship's
// operator who speaks for the server.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/CVXEvents.h"
#include "messaging/filters/CVXCensorWordFilter.h"
#include "messaging/filters/CVXUnknowUserMessageFilter.h"
#include "messaging/settings/CVXSettingManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/users/CVXUserManager.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/EventLog.h"
#include "tests/support/ShipOperator.h"

using testsupport::EventLog;
using testsupport::LocalShip;
using testsupport::ShipOperator;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

const std::string kOwnAddress = std::string(LocalShip::kPassenger) + "@ship.local";
const std::string kOtherAddress = std::string(LocalShip::kOtherPassenger) + "@ship.local";

// Whether the stream has had its own available presence back from the
// server: the server takes the session for available in the same step, and
// only then hands it the headlines sent to the passenger (it discards those
// that find no available session).
class OwnPresence : public XMPPStreamDelegate {
public:
    void xmppStreamDidReceivePresence(XMPPStream& stream, XMPPElementPtr presence) override {
        auto own = stream.myJID();
        if (!presence->attribute("type") && own && presence->attribute("from") == own->full()) {
            back = true;
        }
    }
    std::atomic<bool> back{false};
};

class SettingsShipTest : public shipmodules::ShipModuleTest {
protected:
    void loginOwn() {
        ASSERT_FALSE(std::get<0>(login()).isError());
        settings = ship->container->settingManager<CVXSettingManager>();
        ASSERT_TRUE(settings);
    }
    std::vector<std::shared_ptr<CVXChatMessage>> storedFrom(const std::string& peer) {
        CVXStatusInfo error;
        std::vector<std::shared_ptr<CVXChatMessage>> out;
        for (const auto& v : ship->infrastructure->dataStorager()->objectsForType(
                 kCVXRecordTypeMessage, "peer", peer, "timestamp", true, 0, 0, error)) {
            if (auto m = v.object<CVXChatMessage>()) {
                out.push_back(m);
            }
        }
        return out;
    }
    void sendOwn(const std::string& to, const std::string& text) {
        ship->infrastructure->messageChannel()->sendMessage(
            messagingtest::textMessage("", to, std::nullopt, text));
    }
    // Whether the unknown-user filter lets a chat message from `peer` pass.
    bool passesFilter(const std::string& peer) {
        auto filter = ship->container->managerForClass<CVXUnknowUserMessageFilter>();
        EXPECT_TRUE(filter);
        auto probe = messagingtest::textMessage("probe", peer);
        bool passes = true;
        if (filter) {
            filter->interceptRecivedMessage(probe, passes);
        }
        return passes;
    }
    // The friend module announces the other passenger as a new friend; the
    // filter has heard it once a probe message from him passes.
    // Friends through the ship, as passengers become friends: the other asks,
    // this account agrees, and both rosters hold the other. (A friendship only
    // announced to the filter would go with the next refresh of the list.)
    void befriend(const messagingtest::Passenger& other) {
        auto friends = ship->container->friendManager<CVXFriendManager>();
        auto applies = ship->container->friendApplyManager<CVXFriendApplyManager>();
        ASSERT_TRUE(friends && applies);
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeRosterApplyAdd);
        request->setProperty("peer", kOwnAddress);
        ASSERT_FALSE(
            other.infrastructure->requestChannel()->sendRequest(request)->status().isError());
        ASSERT_TRUE(waitUntil([&] { return !applies->friendApplys().empty(); }, 10s));
        std::atomic<int> agreed{0};
        applies->agreeUserApply(other.address,
                                [&](CVXStatusInfo s) { agreed = s.isError() ? 2 : 1; });
        ASSERT_TRUE(waitUntil([&] { return agreed != 0; }, 10s));
        ASSERT_EQ(agreed, 1);
        befriended_.push_back(other.address);
        ASSERT_TRUE(
            waitUntil([&] { return isFriend(other.address) && passesFilter(other.address); }, 10s));
    }
    bool isFriend(const std::string& address) {
        for (const auto& f : ship->container->friendManager<CVXFriendManager>()->friends()) {
            if (f && f->target().identifier() == address) {
                return true;
            }
        }
        return false;
    }
    // The ship serves every case of the suite: a friendship made here ends
    // here, while its account is logged in.
    void endFriendships() {
        auto friends =
            ship && ship->container ? ship->container->friendManager<CVXFriendManager>() : nullptr;
        for (const auto& address : befriended_) {
            if (!friends || !isFriend(address)) {
                continue;
            }
            std::atomic<bool> done{false};
            friends->removeFriendWithIdentifier(address, [&](CVXStatusInfo) { done = true; });
            EXPECT_TRUE(waitUntil([&] { return done.load() && !isFriend(address); }, 10s));
        }
        befriended_.clear();
    }
    void TearDown() override {
        endFriendships();
        shipmodules::ShipModuleTest::TearDown();
    }
    std::vector<std::string> befriended_;
    void sendFrom(messagingtest::Passenger& other, const std::string& text) {
        other.infrastructure->messageChannel()->sendMessage(
            messagingtest::textMessage("", kOwnAddress, std::nullopt, text));
    }
    // Sends as sendFrom does and waits until the server has taken the
    // message (the sender's archiver keeps it as sent only then).
    void sendFromAndWait(messagingtest::Passenger& other, const std::string& text) {
        size_t sent = other.storedFrom(kOwnAddress).size();
        sendFrom(other, text);
        ASSERT_TRUE(
            waitUntil([&] { return other.storedFrom(kOwnAddress).size() == sent + 1; }, 10s));
    }
    std::vector<std::string> receivedFrom(const std::string& peer) {
        std::vector<std::string> out;
        for (const auto& m : storedFrom(peer)) {
            if (!m->property("isOutgoing").toBool()) {
                out.push_back(m->summary());
            }
        }
        return out;
    }
    size_t requestsTo(const std::string& part) {
        size_t n = 0;
        for (const auto& r : ship->rest.requests()) {
            n += r.path.find(part) != std::string::npos;
        }
        return n;
    }

    std::shared_ptr<CVXSettingManager> settings;
};

// The server's special event is published; the same form sent by a
// passenger is not. A cabin notice from the server is announced and the
// cabin records are fetched again.
TEST_F(SettingsShipTest, SpecialEventsAreHeardOnlyFromTheServer) {
    EventLog events({CVXEvent::SpecialEventArrived, CVXEvent::CabinVisibleChanged});
    auto available = std::make_shared<OwnPresence>();
    ship->infrastructure->xmppStream()->addDelegate(
        available, platform::dispatch::Queue::createSerial("own.presence"));
    loginOwn();
    messagingtest::Passenger other(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(other.loggedIn);
    ShipOperator desk(*ship_);
    ASSERT_TRUE(desk.ok());
    // The passenger is announced available at the end of his account's
    // initialization, which may still run: what the server sends him before
    // that is not his to hear.
    ASSERT_TRUE(waitUntil([&] { return available->back.load(); }, 20s));

    auto form = [](const std::string& title) {
        return ShipOperator::field("EVENT_NAME", "specialEvent") +
               ShipOperator::field("eventid", "e1") + ShipOperator::field("title", title) +
               ShipOperator::field("content", "Tonight at eight");
    };
    auto forged = ShipOperator::eventMessage(kOwnAddress, form("Free drinks"));
    forged->setAttribute("type", "headline");
    other.infrastructure->xmppStream()->sendElement(forged);
    desk.sendEvent(LocalShip::kPassenger, form("Gala dinner"));

    ASSERT_TRUE(events.waitFor(CVXEvent::SpecialEventArrived));
    std::this_thread::sleep_for(300ms);
    auto heard = events.of(CVXEvent::SpecialEventArrived);
    ASSERT_EQ(heard.size(), 1u);
    auto event = heard[0].argument.object<CVXBroadcastMessage>();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->objectForKeyedSubscript("EVENTTITLE").toString(), "Gala dinner");
    EXPECT_EQ(event->objectForKeyedSubscript("EVENTCONTENT").toString(), "Tonight at eight");

    size_t fetches = requestsTo("getRoomNumInfList");
    desk.sendEvent(LocalShip::kPassenger,
                   ShipOperator::field("EVENT_NAME", "roomnum_bewatch") +
                       ShipOperator::field("friendname", LocalShip::kOtherPassenger) +
                       ShipOperator::field("allowwatch", "1"));
    ASSERT_TRUE(events.waitFor(CVXEvent::CabinVisibleChanged));
    EXPECT_TRUE(waitUntil([&] { return requestsTo("getRoomNumInfList") > fetches; }, 5s));
    EXPECT_EQ(events.of(CVXEvent::SpecialEventArrived).size(), 1u);
}

// On the real intercepted channel: censored words masked on the way out,
// and a black-listed passenger cut off both ways.
TEST_F(SettingsShipTest, FiltersMaskWordsAndStopTheBlackListBothWays) {
    loginOwn();
    messagingtest::Passenger other(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(other.loggedIn);
    // The roster's answer after the presence shows the server has seen it:
    // messages to the passenger are handed on from now.
    ASSERT_FALSE(other.infrastructure->requestChannel()
                     ->sendRequest(CVXRequest::requestWithTypeCode(CVXRequestTypeRosterQueryList))
                     ->status()
                     .isError());
    befriend(other);

    // The word list arrives after the login's initialization step started it.
    auto censor = ship->container->managerForClass<CVXCensorWordFilter>();
    ASSERT_TRUE(censor);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto probe = messagingtest::textMessage("", kOtherAddress, std::nullopt, "badword");
            bool go = true;
            censor->interceptSentMessage(probe, go);
            return probe->summary() == "**";
        },
        10s));
    sendOwn(kOtherAddress, "A badword, a RUDE\nword and 坏话!");
    ASSERT_TRUE(waitUntil([&] { return other.storedFrom(kOwnAddress).size() == 1; }, 10s));
    EXPECT_EQ(other.storedFrom(kOwnAddress)[0]->summary(), "A **, a ** and **!");
    ASSERT_TRUE(waitUntil([&] { return storedFrom(kOtherAddress).size() == 1; }, 10s));

    auto account = ship->container->accountManager<CVXAccountManager>();
    // The list names the peer in another spelling of the same address.
    account->addUserToBlacklistUsingIdentifier("10000002@Ship.Local");
    ASSERT_TRUE(waitUntil([&] { return account->blacklist().size() == 1; }, 5s));
    sendOwn(kOtherAddress, "to a blocked passenger");
    other.infrastructure->messageChannel()->sendMessage(
        messagingtest::textMessage("", kOwnAddress, std::nullopt, "from a blocked passenger"));
    // A stopped message leaves no trace to wait for: give it time to arrive
    // while the list still holds its sender.
    std::this_thread::sleep_for(500ms);

    account->removeUserFromBlacklistUsingIdentifier("10000002@Ship.Local");
    ASSERT_TRUE(waitUntil([&] { return account->blacklist().empty(); }, 5s));
    sendOwn(kOtherAddress, "unblocked");
    other.infrastructure->messageChannel()->sendMessage(
        messagingtest::textMessage("", kOwnAddress, std::nullopt, "unblocked too"));
    // Each side's messages arrive in order: the later ones show the blocked
    // ones were stopped, not late. The black list is the passenger's own: the
    // other side keeps what it sent him.
    auto summaries = [](const std::vector<std::shared_ptr<CVXChatMessage>>& messages) {
        std::multiset<std::string> out;
        for (const auto& m : messages) {
            out.insert((m->property("isOutgoing").toBool() ? "> " : "< ") + m->summary());
        }
        return out;
    };
    const std::multiset<std::string> atOther = {
        "< A **, a ** and **!", "> from a blocked passenger", "< unblocked", "> unblocked too"};
    const std::multiset<std::string> atOwn = {"> A **, a ** and **!", "> unblocked",
                                              "< unblocked too"};
    EXPECT_TRUE(waitUntil([&] { return summaries(other.storedFrom(kOwnAddress)) == atOther; }, 10s))
        << ::testing::PrintToString(summaries(other.storedFrom(kOwnAddress)));
    EXPECT_TRUE(waitUntil([&] { return summaries(storedFrom(kOtherAddress)) == atOwn; }, 10s))
        << ::testing::PrintToString(summaries(storedFrom(kOtherAddress)));
}

// Chat from a stranger is stopped, a friend's passes; after another login the
// set of friends is the new account's.
TEST_F(SettingsShipTest, OnlyFriendsMayChat) {
    loginOwn();
    messagingtest::Passenger buddy(*ship_, "10000003");
    ASSERT_TRUE(buddy.loggedIn);
    befriend(buddy);
    {
        messagingtest::Passenger stranger(*ship_, LocalShip::kOtherPassenger);
        ASSERT_TRUE(stranger.loggedIn);
        sendFrom(stranger, "from a stranger");
        std::this_thread::sleep_for(500ms);
        sendFrom(buddy, "from a friend");
        ASSERT_TRUE(waitUntil([&] { return receivedFrom(buddy.address).size() == 1; }, 10s));
        EXPECT_TRUE(receivedFrom(kOtherAddress).empty());
    }

    // The other passenger logs in here: the friend of the first is a
    // stranger to him.
    endFriendships();
    ASSERT_FALSE(logout().isError());
    ASSERT_FALSE(std::get<0>(login(LocalShip::kOtherPassenger)).isError());
    buddy.infrastructure->messageChannel()->sendMessage(
        messagingtest::textMessage("", kOtherAddress, std::nullopt, "not your friend"));
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(receivedFrom(buddy.address).empty());
}

// Messages written to the passenger while he was logged out wait on the
// server and come right after his next login, as soon as he is announced
// available. The friend he made meanwhile on another device is known here
// only from that login's roster step, which has ended by then: the friend's
// messages pass and are stored, a stranger's among them is stopped.
TEST_F(SettingsShipTest, AFriendsBacklogPassesRightAfterLogin) {
    loginOwn();
    // Not a friend yet: the filter's set of friends, made now, lacks him.
    EXPECT_FALSE(passesFilter(kOtherAddress));
    ASSERT_FALSE(logout().isError());
    ASSERT_TRUE(waitUntil([&] { return !ship->infrastructure->xmppStream()->isConnected(); }, 5s));

    messagingtest::Passenger friendly(*ship_, LocalShip::kOtherPassenger);
    messagingtest::Passenger stranger(*ship_, "10000003");
    ASSERT_TRUE(friendly.loggedIn && stranger.loggedIn);
    auto ask = [](messagingtest::Passenger& who, int64_t code, const std::string& peer) {
        auto request = CVXRequest::requestWithTypeCode(code);
        if (!peer.empty()) {
            request->setProperty("peer", peer);
        }
        return who.infrastructure->requestChannel()->sendRequest(request);
    };
    auto lists = [&](const std::string& peer) {
        auto roster = ask(friendly, CVXRequestTypeRosterQueryList, "");
        if (!roster || roster->status().isError() || !roster->body()) {
            return false;
        }
        const CVXValue& objects = roster->body()->property("objects");
        for (size_t i = 0; objects.isList() && i < objects.size(); ++i) {
            auto item = objects[i].object<CVXExpandoObject>();
            if (item && item->property("identifier").toString() == peer) {
                return true;
            }
        }
        return false;
    };
    // The friend asks (the roster's answer shows the server has the request)
    // and the passenger agrees on his other device, which is never available.
    (void)ask(friendly, CVXRequestTypeRosterApplyAdd, kOwnAddress);
    EXPECT_FALSE(lists(kOwnAddress));
    {
        bool connected = false;
        auto phone = testsupport::connectToShip(*ship_, kOwnAddress + "/phone",
                                                ship_->password(LocalShip::kPassenger), connected);
        ASSERT_TRUE(connected);
        auto agree = XMPPElement::make("presence");
        agree->setAttribute("type", "subscribed");
        agree->setAttribute("to", kOtherAddress);
        phone->sendElement(agree);
        ASSERT_TRUE(waitUntil([&] { return lists(kOwnAddress); }, 10s));
        phone->disconnectAfterSending();
    }
    // The ship keeps it for the suite's later cases: it ends with this one.
    befriended_.push_back(kOtherAddress);

    // The server keeps them in the order it took them.
    sendFromAndWait(friendly, "while you were ashore");
    sendFromAndWait(stranger, "from a stranger");
    sendFromAndWait(friendly, "see you at dinner");

    ASSERT_FALSE(std::get<0>(login()).isError());
    // Both keep the time they were written, maybe the same second.
    const std::multiset<std::string> backlog = {"while you were ashore", "see you at dinner"};
    EXPECT_TRUE(waitUntil(
        [&] {
            auto received = receivedFrom(kOtherAddress);
            return std::multiset<std::string>(received.begin(), received.end()) == backlog;
        },
        10s))
        << ::testing::PrintToString(receivedFrom(kOtherAddress));
    // The stranger's message came between the two.
    EXPECT_TRUE(receivedFrom(stranger.address).empty());
    EXPECT_TRUE(passesFilter(kOtherAddress));
}

// What the passenger grants a friend, and what a friend grants him, against
// the ship's own records; a pair nobody set reads as hidden; a refused change
// is reported and changes nothing.
TEST_F(SettingsShipTest, CabinVisibilityFollowsTheShip) {
    loginOwn();
    auto users = ship->container->userManager<CVXUserManager>();
    users->userForIdentifier(kOtherAddress)->info()->immediateSynchronize();
    const CVXInteractionTarget other(kCVXTargetTypeUser, kOtherAddress);
    auto granted = [&](bool forUser) {
        return settings->permissionSettingInfoForTarget(other, forUser)
            ->property("cabinvisible")
            .toBool(true);
    };
    EXPECT_FALSE(granted(true));
    EXPECT_FALSE(granted(false));

    auto change = [&](bool visible) {
        auto status = std::make_shared<std::optional<CVXStatusInfo>>();
        settings->configPermissionSettingForTarget(
            other, [visible](const auto& record) { record->setProperty("cabinvisible", visible); },
            [status](const CVXStatusInfo& s) { *status = s; });
        EXPECT_TRUE(waitUntil([&] { return status->has_value(); }, 10s));
        return status->value_or(CVXStatusInfo::failedWithInfo("no answer"));
    };
    EXPECT_FALSE(change(true).isError());
    EXPECT_TRUE(waitUntil([&] { return granted(true); }, 5s));
    EXPECT_FALSE(change(false).isError());
    auto last = ship->rest.lastRequestTo("updateRoomNumInf");
    ASSERT_TRUE(last);
    EXPECT_EQ(nlohmann::json::parse(last->body)["UserRosterEntity"]["roomNumBeWatch"], false);
    EXPECT_TRUE(waitUntil([&] { return !granted(true); }, 5s));

    ship->rest.setReply("POST", "/user/service/rest/userroster/updateRoomNumInf",
                        {200, R"({"Result":{"errorCode":9,"errorMessage":"not now"}})"});
    CVXStatusInfo refused = change(true);
    EXPECT_TRUE(refused.isError());
    EXPECT_EQ(refused.errorInfo(), "not now");
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(granted(true));
    ship->rest.clearReplies();

    // The other passenger lets this one see his cabin.
    httplib::Client rest("127.0.0.1", ship->rest.port());
    nlohmann::json grant = {{"UserRosterEntity",
                             {{"username", LocalShip::kOtherPassenger},
                              {"friendUsername", LocalShip::kPassenger},
                              {"roomNumBeWatch", 1}}}};
    ASSERT_TRUE(rest.Post("/user/service/rest/userroster/updateRoomNumInf", grant.dump(),
                          "application/json"));
    settings->synchronizeCabinVisableWhenAcceptFriend(other);
    EXPECT_TRUE(waitUntil([&] { return granted(false); }, 5s));
    EXPECT_FALSE(granted(true));
}

TEST_F(SettingsShipTest, APrivacyChangeTheServerRefusesIsReported) {
    loginOwn();
    auto changed = [&] {
        auto status = std::make_shared<std::optional<CVXStatusInfo>>();
        settings->configPrivacySettingUsingBlock(
            [](const auto& record) { record->setProperty("canSearch", false); },
            [status](const CVXStatusInfo& s) { *status = s; });
        EXPECT_TRUE(waitUntil([&] { return status->has_value(); }, 10s));
        return status->value_or(CVXStatusInfo::failedWithInfo("no answer"));
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            return ship->container->accountManager<CVXAccountManager>()->accountInfo() != nullptr;
        },
        10s));
    EXPECT_FALSE(changed().isError());
    EXPECT_EQ(settings->privacySettingInfo()->property("canSearch").toBool(true), false);
    ship->rest.setReply("POST", "/user/service/rest/user/updateuser",
                        {200, R"({"Result":{"errorCode":5,"errorMessage":"busy"}})"});
    EXPECT_EQ(changed().errorInfo(), "busy");
}

}  // namespace
