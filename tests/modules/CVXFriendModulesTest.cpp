// The friend list and the friend requests over a real store: roster pushes
// and what they may delete, the roster synchronisation and its failure, the
// requests' order, repetition and unread counter.
#include <gtest/gtest.h>

#include <set>

#include "platform/dispatch/RunLoop.h"
#include "tests/modules/FriendsTestSupport.h"
#include "tests/modules/ShipModuleTest.h"

using namespace friendstest;

TEST(CVXFriendModules, RegisteredThemselves) {
    std::set<std::string> registered;
    for (const auto& m : CVXRegisteredModules()) {
        registered.insert(m.className);
    }
    EXPECT_TRUE(registered.count(CVXFriendManager::kClassName));
    EXPECT_TRUE(registered.count(CVXFriendApplyManager::kClassName));
}

// Pushes against a loaded list: each step's list, stored friends, history
// with Ben and events. Only "removed" removes; an unknown item type or an
// item without address changes nothing.
TEST_F(FriendModulesTest, PushesChangeTheListAndOnlyARemovalDeletesHistory) {
    storeMessage("m1", kBen);
    storeMessage("m2", kCai);
    ASSERT_TRUE(friends->friends().empty());  // loaded, empty
    EventLog events({CVXEvent::FriendChanged});
    struct Step {
        const char* what;
        std::vector<std::pair<std::string, std::string>> items;
        std::vector<std::string> list;
        size_t historyWithBen;
        size_t events;  // in total so far
    };
    const std::vector<Step> steps = {
        {"two added", {{"added", kBen}, {"added", kCai}}, {kBen, kCai}, 1, 2},
        {"added again", {{"added", kBen}}, {kBen, kCai}, 1, 2},
        {"unknown type", {{"remove", kBen}, {"", kBen}}, {kBen, kCai}, 1, 2},
        {"no address", {{"removed", ""}}, {kBen, kCai}, 1, 2},
        {"removed", {{"removed", kBen}}, {kCai}, 0, 3},
        {"removed, not listed", {{"removed", kDora}}, {kCai}, 0, 3},
    };
    for (const auto& step : steps) {
        push(step.items);
        EXPECT_EQ(friendAddresses(), step.list) << step.what;
        auto sorted = step.list;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(storedFriends(), sorted) << step.what;
        EXPECT_EQ(storedMessagesWith(kBen), step.historyWithBen) << step.what;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return events.of(CVXEvent::FriendChanged).size() >= step.events; }, 5s))
            << step.what;
    }
    std::this_thread::sleep_for(50ms);
    auto heard = events.of(CVXEvent::FriendChanged);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(storedMessagesWith(kCai), 1u);
    // The removed friend's event carries the same object the module hands out.
    bool removedBen = false;
    for (const auto& e : heard) {
        auto f = e.argument["friend"].object<CVXFriend>();
        ASSERT_TRUE(f);
        if (e.argument["type"].toString() == "removed") {
            removedBen = f->identifier() == kBen && f == friends->friendForIdentifier(kBen);
        }
    }
    EXPECT_TRUE(removedBen);
}

// With the list not loaded a push still stores and announces, once: the
// same friendship pushed again (each side's subscription) is no second new
// friend. The next read loads the list with the friend.
TEST_F(FriendModulesTest, PushBeforeTheListIsReadIsKept) {
    EXPECT_FALSE(friends->hasFriend());
    EventLog events({CVXEvent::FriendChanged});
    push({{"added", kBen}});
    push({{"added", kBen}});
    EXPECT_TRUE(events.waitFor(CVXEvent::FriendChanged, 1, 5s));
    EXPECT_FALSE(events.waitFor(CVXEvent::FriendChanged, 2, 300ms));
    EXPECT_TRUE(friends->hasFriend());
    EXPECT_EQ(friendAddresses(), std::vector<std::string>{kBen});
    EXPECT_TRUE(friends->isFriendWithIdentifier(kBen));
    EXPECT_FALSE(friends->isFriendWithIdentifier(kCai));
}

// A good roster replaces the stored friends; a failed one keeps them, and
// the loaded list too.
TEST_F(FriendModulesTest, FailedRosterKeepsTheStoredFriends) {
    server->setRoster({kBen, kCai});
    friends->synchronizeFriends();
    EXPECT_EQ(storedFriends(), (std::vector<std::string>{kBen, kCai}));
    EXPECT_EQ(friendAddresses().size(), 2u);

    server->setRosterFails(true);
    friends->synchronizeFriends();
    EXPECT_EQ(storedFriends(), (std::vector<std::string>{kBen, kCai}));
    EXPECT_EQ(friendAddresses().size(), 2u);

    server->setRosterFails(false);
    server->setRoster({kDora});
    friends->synchronizeFriends();
    EXPECT_EQ(storedFriends(), std::vector<std::string>{kDora});
    EXPECT_EQ(friendAddresses(), std::vector<std::string>{kDora});
    // Removing asks the server and changes nothing here.
    EXPECT_FALSE(friends->friendForIdentifier(kDora)->remove().isError());
    ASSERT_EQ(server->sent(CVXRequestTypeRosterRemove).size(), 1u);
    EXPECT_EQ(server->sent(CVXRequestTypeRosterRemove)[0].peer, kDora);
    EXPECT_EQ(friendAddresses(), std::vector<std::string>{kDora});
}

// A user finds his entry in the friend list (the list's own object) and
// asks a stranger to become a friend through the friend-request module.
TEST_F(FriendModulesTest, AUserReachesHisFriendEntryAndAsksForFriendship) {
    server->setRoster({kBen});
    friends->synchronizeFriends();
    CVXUser ben(kBen, infrastructure, container);
    CVXUser cai(kCai, infrastructure, container);
    ASSERT_TRUE(ben.friendObject());
    EXPECT_EQ(ben.friendObject(), friends->friendForIdentifier(kBen));
    EXPECT_TRUE(ben.isFriend());
    EXPECT_EQ(cai.friendObject(), nullptr);
    EXPECT_FALSE(cai.isFriend());

    shipmodules::Once<CVXResponsePtr> answered;
    cai.requestBeFriendWithReason("we met at dinner", answered.block());
    EXPECT_TRUE(std::get<0>(answered.wait()));
    auto sent = server->sent(CVXRequestTypeRosterApplyAdd);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].peer, kCai);
    EXPECT_EQ(sent[0].reason, "we met at dinner");

    // Without the module the block still hears, of a failure.
    container->remove(CVXFriendApplyManager::kClassName);
    shipmodules::Once<CVXResponsePtr> refused;
    cai.requestBeFriendWithReason("again", refused.block());
    auto response = std::get<0>(refused.wait());
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->status().isError());
    container->set(CVXFriendApplyManager::kClassName, applys);
}

// Pushes handled while a roster read was on its way are not undone by the
// older roster: added ones stay, removed ones stay gone; a later read has the
// server's word again.
TEST_F(FriendModulesTest, PushesThatOvertakeTheRosterStand) {
    server->setRoster({kBen, kDora});
    server->whileTheRosterTravels = [this] { push({{"added", kCai}, {"removed", kDora}}); };
    friends->synchronizeFriends();
    EXPECT_EQ(storedFriends(), (std::vector<std::string>{kBen, kCai}));
    auto listed = friendAddresses();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{kBen, kCai}));

    server->whileTheRosterTravels = nullptr;
    server->setRoster({kDora});
    friends->synchronizeFriends();
    EXPECT_EQ(storedFriends(), std::vector<std::string>{kDora});
    EXPECT_EQ(friendAddresses(), std::vector<std::string>{kDora});
}

// Newest first, also after a restart (the store keeps them oldest first); a
// repeated pending request is replaced in place of one, counted once.
TEST_F(FriendModulesTest, RequestsNewestFirstAndRepeatedOnesReplaced) {
    EventLog events({CVXEvent::FriendApplyChanged});
    request(kBen, "deck 5", 1000);
    request(kCai, "pool", 2000);
    request(kDora, "bar", 3000);
    EXPECT_EQ(listedRequests(),
              (std::vector<std::string>{std::string(kDora) + ":bar", std::string(kCai) + ":pool",
                                        std::string(kBen) + ":deck 5"}));
    EXPECT_EQ(applys->unreadApplyCount(), 3);

    request(kBen, "it's Ben from deck 5", 4000);
    EXPECT_EQ(listedRequests(),
              (std::vector<std::string>{std::string(kBen) + ":it's Ben from deck 5",
                                        std::string(kDora) + ":bar", std::string(kCai) + ":pool"}));
    EXPECT_EQ(applys->unreadApplyCount(), 3);
    EXPECT_EQ(storedCounter(), 3);
    EXPECT_TRUE(events.waitFor(CVXEvent::FriendApplyChanged, 4, 5s));

    stopModules();
    startModules();
    EXPECT_EQ(listedRequests(),
              (std::vector<std::string>{std::string(kBen) + ":it's Ben from deck 5",
                                        std::string(kDora) + ":bar", std::string(kCai) + ":pool"}));
    EXPECT_EQ(applys->unreadApplyCount(), 3);

    // A repeated request that arrives before anything read the list after
    // the restart is still one request.
    stopModules();
    startModules();
    request(kCai, "pool, again", 5000);
    EXPECT_EQ(listedRequests().size(), 3u);
    EXPECT_EQ(listedRequests().front(), std::string(kCai) + ":pool, again");
    EXPECT_EQ(applys->unreadApplyCount(), 3);
}

// A flood: a thousand passengers ask, and one of them a thousand times
// more. Each requester is one request, counted once, also after a restart.
TEST_F(FriendModulesTest, AFloodOfRequestsKeepsOnePerRequester) {
    for (int i = 0; i < 1000; ++i) {
        request("flood" + std::to_string(i) + "@ship.local", "hi", 1000 + i);
    }
    for (int i = 0; i < 1000; ++i) {
        request(kBen, "again " + std::to_string(i), 5000 + i);
    }
    auto listed = listedRequests();
    ASSERT_EQ(listed.size(), 1001u);
    EXPECT_EQ(listed.front(), std::string(kBen) + ":again 999");
    EXPECT_EQ(listed.back(), "flood0@ship.local:hi");
    EXPECT_EQ(applys->unreadApplyCount(), 1001);
    stopModules();
    startModules();
    EXPECT_EQ(listedRequests(), listed);
    EXPECT_EQ(applys->unreadApplyCount(), 1001);
}

// The counter: off while the list is on screen; an unreadable stored counter
// counts from nothing, not from -1.
TEST_F(FriendModulesTest, UnreadCounter) {
    applys->deactivateUnreadCounter();
    request(kBen, "hi", 1000);
    EXPECT_EQ(applys->unreadApplyCount(), 0);
    EXPECT_EQ(listedRequests().size(), 1u);
    applys->activateUnreadCounter();
    request(kCai, "hi", 2000);
    EXPECT_EQ(applys->unreadApplyCount(), 1);
    EXPECT_EQ(storedCounter(), 1);

    store->failSettingReads = true;
    stopModules();
    startModules();
    EXPECT_LT(applys->unreadApplyCount(), 0);  // not known yet
    request(kDora, "hi", 3000);
    EXPECT_EQ(applys->unreadApplyCount(), 1);
    store->failSettingReads = false;
    EXPECT_EQ(storedCounter(), 1);
}

// Becoming friends marks the request agreed and first; a renewed request
// while still a friend is accepted again at once and changes nothing; once
// the friend went, his request is gone, and a new one waits again.
TEST_F(FriendModulesTest, AgreedRequestsFollowTheFriendship) {
    request(kBen, "deck 5", 1000);
    request(kCai, "pool", 2000);
    (void)applys->agreeUserApply(kBen);
    ASSERT_EQ(server->sent(CVXRequestTypeRosterApplyAddAgree).size(), 1u);
    EXPECT_EQ(listedRequests().front(), std::string(kCai) + ":pool");  // not yet a friend

    auto before = std::chrono::system_clock::now();
    push({{"added", kBen}});
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return listedRequests().front() == std::string(kBen) + ":deck 5+"; }, 5s));
    auto agreed = applys->friendApplys().front();
    EXPECT_GE(*agreed->timestamp(), before - 1s);
    EXPECT_EQ(agreed->friendObject(), friends->friendForIdentifier(kBen));
    EXPECT_EQ(applys->unreadApplyCount(), 2);

    request(kBen, "again", 3000);
    EXPECT_EQ(server->sent(CVXRequestTypeRosterApplyAddAgree).size(), 2u);
    EXPECT_EQ(listedRequests().front(), std::string(kBen) + ":deck 5+");
    EXPECT_EQ(applys->unreadApplyCount(), 2);

    applys->rejectUserApply(kCai, "sorry");
    ASSERT_EQ(server->sent(CVXRequestTypeRosterApplyAddReject).size(), 1u);
    EXPECT_EQ(server->sent(CVXRequestTypeRosterApplyAddReject)[0].reason, "sorry");
    EXPECT_EQ(listedRequests().back(), std::string(kCai) + ":pool");

    push({{"removed", kBen}});
    EXPECT_TRUE(testsupport::waitUntil([&] { return listedRequests().size() == 1; }, 5s));
    CVXStatusInfo error;
    EXPECT_TRUE(store->objectForKey(kBen, kCVXRecordTypeFriendApply, error).isNull());

    // Agreed once, friends no more (the push that ended it was missed): the
    // renewed request waits for an answer again.
    request(kDora, "bar", 4000);
    push({{"added", kDora}});
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return listedRequests().front() == std::string(kDora) + ":bar+"; }, 5s));
    stopModules();
    ASSERT_FALSE(store->removeObjectForKey(kDora, kCVXRecordTypeRoster).isError());
    startModules();
    const size_t agreeing = server->sent(CVXRequestTypeRosterApplyAddAgree).size();
    request(kDora, "bar, again", 5000);
    EXPECT_EQ(server->sent(CVXRequestTypeRosterApplyAddAgree).size(), agreeing);
    EXPECT_EQ(listedRequests().front(), std::string(kDora) + ":bar, again");
    EXPECT_EQ(applys->unreadApplyCount(), 4);
}

// The answers and the removal that do not wait hand the server's outcome to
// their block; the waiting forms refuse on the main queue, which must never
// wait for the server.
TEST_F(FriendModulesTest, AnswersWithoutWaitingReportTheServersOutcome) {
    request(kBen, "deck 5", 1000);
    std::vector<std::string> outcomes;
    auto record = [&](const char* what) {
        return [&outcomes, what](CVXStatusInfo status) {
            outcomes.push_back(std::string(what) + (status.isError() ? " failed" : " done"));
        };
    };
    applys->agreeUserApply(kBen, record("agree"));
    applys->rejectUserApply(kCai, "sorry", record("reject"));
    friends->removeFriendWithIdentifier(kBen, record("remove"));
    friends->removeFriendWithIdentifier("", record("remove nobody"));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"agree done", "reject done", "remove done",
                                                  "remove nobody failed"}));
    ASSERT_EQ(server->sent(CVXRequestTypeRosterApplyAddReject).size(), 1u);
    EXPECT_EQ(server->sent(CVXRequestTypeRosterApplyAddReject)[0].reason, "sorry");
    EXPECT_EQ(server->sent(CVXRequestTypeRosterRemove).size(), 1u);
    EXPECT_EQ(server->sent(CVXRequestTypeRosterApplyAddAgree).size(), 1u);

#ifndef CORVEX_QUEUE_CHECKS
    // Builds with queue checks stop at the refusal (the dispatch tests show it).
    std::atomic<bool> ran{false};
    platform::dispatch::mainQueue()->async([&] {
        EXPECT_TRUE(applys->agreeUserApply(kBen).isError());
        EXPECT_TRUE(friends->removeFriendWithIdentifier(kBen).isError());
        ran = true;
    });
    ASSERT_TRUE(platform::dispatch::runMainQueueUntil([&] { return ran.load(); }, 5s));
    EXPECT_EQ(server->sent(CVXRequestTypeRosterApplyAddAgree).size(), 1u);
    EXPECT_EQ(server->sent(CVXRequestTypeRosterRemove).size(), 1u);
#endif
}
