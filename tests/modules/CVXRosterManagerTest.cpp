// The roster: friends, joined groups and public accounts in that order, the
// add and remove rules as friend and group events come (in any order), and
// the availability answer.
#include <gtest/gtest.h>

#include "core/CVXEvents.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/publics/CVXPublicManager.h"
#include "modules/roster/CVXRosterManager.h"
#include "tests/modules/GroupTestSupport.h"
#include "tests/support/EventLog.h"

using namespace grouptest;

namespace {

// A roster push for one user, as the friend module receives it.
std::shared_ptr<CVXNotificationMessage> push(const char* type, const std::string& identifier) {
    auto info = CVXExpandoObject::expando();
    info->setProperty("type", static_cast<uint64_t>(kCVXTargetTypeUser));
    info->setProperty("identifier", identifier);
    auto item = CVXExpandoObject::expando();
    item->setProperty("type", type);
    item->setProperty("info", CVXValue(info));
    auto n = CVXNotificationMessage::notificationForType(CVXMakeFourCC("rchg"));
    n->setProperty("items", CVXValue::list({CVXValue(item)}));
    return n;
}

class CVXRosterManagerTest : public GroupModuleTest {
protected:
    void addModules() override {
        friends = provider->add<CVXFriendManager>("CVXFriendManager", infrastructure);
        friends->setupWithContainer(*provider);
        publics = provider->add<CVXPublicManager>("CVXPublicManager", infrastructure);
        publics->setupWithContainer(*provider);
        roster = provider->add<CVXRosterManager>("CVXRosterManager", infrastructure);
        roster->setupWithContainer(*provider);
        rosterEvents = std::make_unique<testsupport::EventLog>(
            std::vector<std::string>{CVXEvent::RosterChanged});
    }
    void TearDown() override {
        rosterEvents.reset();
        roster->teardownWithContainer(*provider);
        publics->teardownWithContainer(*provider);
        friends->teardownWithContainer(*provider);
        GroupModuleTest::TearDown();
    }
    void publishFriend(const char* type, const std::string& identifier) {
        CVXEventBus::sharedInstance()->publishEvent(
            CVXEvent::FriendChanged,
            CVXValue::map({{"type", type}, {"friend", friends->friendForIdentifier(identifier)}}));
    }
    void pushed(const char* type, const std::string& identifier) {
        friends->messageChannelDidRecevieMessage(nullptr, push(type, identifier));
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const auto& item : roster->rosterItems()) {
            out.push_back(std::to_string(item->target().type() == kCVXTargetTypePublic) + " " +
                          item->target().identifier().value_or(""));
        }
        return out;
    }
    std::vector<std::string> changesSoFar() {
        std::this_thread::sleep_for(150ms);
        std::vector<std::string> changes;
        for (const auto& e : rosterEvents->entries()) {
            auto item = e.argument["item"].object<CVXRosterItem>();
            changes.push_back(e.argument["type"].toString() + " " +
                              item->target().identifier().value_or(""));
        }
        return changes;
    }

    std::shared_ptr<CVXFriendManager> friends;
    std::shared_ptr<CVXPublicManager> publics;
    std::shared_ptr<CVXRosterManager> roster;
    std::unique_ptr<testsupport::EventLog> rosterEvents;
};

// Friends, then joined groups, then public accounts (of kind "pubc"); the
// synchronization asks each module and the next read follows the new lists.
TEST_F(CVXRosterManagerTest, FriendsThenGroupsThenPublics) {
    storeRoster("bob@ship.local", kCVXTargetTypeUser);
    storeRoster("cai@ship.local", kCVXTargetTypeUser);
    storeRoster(kGroup, kCVXTargetTypeGroup);
    storeRoster("cruiseinfo@ship.local", kCVXRecordTypePublic);
    auto items = roster->rosterItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(listed()[2], "0 " + kGroup);
    EXPECT_EQ(listed()[3], "1 cruiseinfo@ship.local");
    EXPECT_EQ(items[0]->relatedItem(), friends->friends()[0]);
    EXPECT_EQ(items[2]->relatedItem(), groups->groupForIdentifier(kGroup));
    EXPECT_EQ(items[3]->relatedItem(), publics->publicForIdentifier("cruiseinfo@ship.local"));

    requests->answer(CVXRequestTypeGroupQueryJoined, [](const CVXRequestPtr&) {
        return listAnswer({"g2@group.ship.local"}, "grop");
    });
    requests->answer(CVXRequestTypeRosterQueryList,
                     [](const CVXRequestPtr&) { return listAnswer({"bob@ship.local"}, "user"); });
    requests->answer(CVXRequestTypePublicQueryList,
                     [](const CVXRequestPtr&) { return listAnswer({"news@ship.local"}, "publ"); });
    roster->synchronizeRosterItems();
    EXPECT_EQ(requests->count(CVXRequestTypeRosterQueryList), 1);
    EXPECT_EQ(requests->count(CVXRequestTypePublicQueryList), 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{"0 bob@ship.local", "0 g2@group.ship.local",
                                                  "1 news@ship.local"}));
    items = roster->rosterItems();
    EXPECT_EQ(items[2]->relatedItem(), publics->publicForIdentifier("news@ship.local"));
    EXPECT_TRUE(changesSoFar().empty());
}

// Events change a built list only, one entry per object whatever order they
// arrive in, and only as the object's module lists it.
TEST_F(CVXRosterManagerTest, AddAndRemoveRules) {
    // Not built: nothing happens, the next read has the friend.
    pushed("added", "dan@ship.local");
    publishFriend("added", "dan@ship.local");
    EXPECT_TRUE(changesSoFar().empty());
    EXPECT_EQ(listed(), std::vector<std::string>{"0 dan@ship.local"});

    // Built: an added friend once, however often announced.
    pushed("added", "eve@ship.local");
    publishFriend("added", "eve@ship.local");
    EXPECT_TRUE(waitUntil([&] { return changesSoFar().size() == 1; }));
    EXPECT_EQ(changesSoFar(), std::vector<std::string>{"added eve@ship.local"});

    // Reversed: eve removed, then dan removed and added again; the events
    // come last-first. The list ends as the friend module's.
    const size_t before = changesSoFar().size();
    pushed("removed", "eve@ship.local");
    pushed("removed", "dan@ship.local");
    pushed("added", "dan@ship.local");
    publishFriend("added", "dan@ship.local");
    publishFriend("removed", "dan@ship.local");
    publishFriend("removed", "eve@ship.local");
    std::this_thread::sleep_for(300ms);
    auto seen = changesSoFar();
    seen.erase(seen.begin(), seen.begin() + static_cast<ptrdiff_t>(before));
    EXPECT_EQ(listed(), std::vector<std::string>{"0 dan@ship.local"});
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "removed eve@ship.local"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "added dan@ship.local"),
              std::count(seen.begin(), seen.end(), "removed dan@ship.local"));

    // Groups: a removal of a group not listed says nothing; a joined one is
    // added once from the group module's notice.
    CVXEventBus::sharedInstance()->publishEvent(
        CVXEvent::GroupChanged,
        CVXValue::map(
            {{"type", "removed"}, {"group", groups->groupForIdentifier("g9@group.ship.local")}}));
    requests->answer(CVXRequestTypeGroupQueryInfo, [](const CVXRequestPtr& r) {
        return infoAnswer(r->property("identifier").toString(), "Chess", 1, 2);
    });
    send(notice("gmjd", kGroup, "alice@ship.local"));
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 2; }));
    EXPECT_EQ(listed(), (std::vector<std::string>{"0 dan@ship.local", "0 " + kGroup}));
    seen = changesSoFar();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "added " + kGroup), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "removed g9@group.ship.local"), 0);
}

// The presence reply's text: any mention of "unavailable", no text or a
// failed request answer no.
TEST_F(CVXRosterManagerTest, AvailabilityTable) {
    struct Case {
        std::optional<std::string> body;
        bool fails;
        bool available;
    };
    const std::vector<Case> cases = {
        {"available", false, true},    {"online", false, true},
        {"unavailable", false, false}, {"status: unavailable now", false, false},
        {std::nullopt, false, false},  {"available", true, false},
    };
    for (const auto& c : cases) {
        requests->answer(CVXRequestTypeRosterGetStatus, [c](const CVXRequestPtr& r) {
            EXPECT_EQ(r->property("peer").toString(), "bob@ship.local");
            if (c.fails) {
                return CVXResponse::errorResponseWithInfo("no plug-in");
            }
            auto response = CVXResponse::response();
            if (c.body) {
                response->body()->setProperty("body", *c.body);
            }
            return response;
        });
        auto answer = std::make_shared<std::atomic<int>>(-1);
        roster->getAvailableStatus("bob@ship.local", [answer](bool yes) { *answer = yes; });
        ASSERT_TRUE(waitUntil([&] { return answer->load() != -1; }));
        EXPECT_EQ(answer->load() == 1, c.available) << c.body.value_or("(none)") << c.fails;
    }
}

// The modules of this family register themselves, as the container builds
// every registered module.
TEST(CVXGroupModulesRegistry, GroupAndRosterModulesRegistered) {
    std::set<std::string> registered;
    for (const auto& m : CVXRegisteredModules()) {
        registered.insert(m.className);
    }
    EXPECT_TRUE(registered.count("CVXGroupManager"));
    EXPECT_TRUE(registered.count("CVXRosterManager"));
}

}  // namespace
