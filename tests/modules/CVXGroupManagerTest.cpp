// The groups module against a scripted request channel and a real store:
// the notice rules, failures that must keep what is stored, one live object
// per group, and the display data of groups.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "channels/request/CVXChannelContext.h"
#include "core/CVXCache.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "modules/CVXFileManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePaths.h"
#include "storage/CVXCoreDataStorager.h"
#include "storage/CVXIOSResourceStorager.h"
#include "tests/modules/GroupTestSupport.h"
#include "tests/support/EventLog.h"
#include "tests/support/FakeInfrastructure.h"
#include "tests/support/TempHome.h"

using namespace grouptest;

namespace {

class CVXGroupManagerTest : public GroupModuleTest {};

// A burst of changes to one group is handled once: one information request
// and one event; a change to another group in the burst is its own.
TEST_F(CVXGroupManagerTest, BurstOfChangeNoticesGivesOneSync) {
    storeRoster(kGroup, kCVXTargetTypeGroup);
    storeRoster("g2@group.ship.local", kCVXTargetTypeGroup);
    requests->answer(CVXRequestTypeGroupQueryInfo, [](const CVXRequestPtr& r) {
        return infoAnswer(r->property("identifier").toString(), "Chess", 1, 2);
    });
    send(notice("gifc", kGroup));
    std::this_thread::sleep_for(200ms);
    send(notice("gifc", kGroup));
    send(notice("gmjd", kGroup, "bob@ship.local"));
    send(notice("gifc", "g2@group.ship.local"));
    settle();
    EXPECT_EQ(requests->count(CVXRequestTypeGroupQueryInfo), 2);
    EXPECT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "updated") == 1; }));
    EXPECT_TRUE(
        waitUntil([&] { return events.changed(groups, "g2@group.ship.local", "updated") == 1; }));
}

// Notices that do not come from a group of the service's own domain, or come
// from a member's resource, change nothing; a dissolution never removes a
// record that is not a group's.
TEST_F(CVXGroupManagerTest, ForgedNoticesChangeNothing) {
    storeRoster(kGroup, kCVXTargetTypeGroup);
    storeRoster("bob@ship.local", kCVXTargetTypeUser);
    // A record of a friend under an address of the group domain.
    storeRoster("bob@group.ship.local", kCVXTargetTypeUser);
    ASSERT_EQ(groups->joinedGroups()->size(), 1u);
    for (const std::string& peer :
         {std::string("bob@ship.local"), kGroup + "/bob", std::string("g1@group.evil.example"),
          std::string("group.ship.local"), std::string()}) {
        send(notice("gdty", peer));
        send(notice("gmkd", peer, "alice@ship.local"));
    }
    send(notice("gdty", "bob@group.ship.local"));
    settle();
    EXPECT_TRUE(rosterHolds(kGroup));
    EXPECT_TRUE(rosterHolds("bob@ship.local"));
    EXPECT_TRUE(rosterHolds("bob@group.ship.local"));
    EXPECT_EQ(groups->joinedGroups()->size(), 1u);
    EXPECT_EQ(events.changed(groups, kGroup, "removed"), 0u);
    // The real one still counts.
    send(notice("gdty", kGroup));
    EXPECT_TRUE(waitUntil([&] { return !rosterHolds(kGroup); }));
    EXPECT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "removed") == 1; }));
}

// A failed or missing answer keeps the stored groups and their information;
// a good one replaces the list, and the group objects handed out before stay
// the ones that answer notices.
TEST_F(CVXGroupManagerTest, FailedSyncKeepsStoredAndOneLiveObjectPerGroup) {
    storeRoster(kGroup, kCVXTargetTypeGroup);
    storeRoster("bob@ship.local", kCVXTargetTypeUser);
    auto record = CVXExpandoObject::expando();
    CVXGroupInfo(record).setIdentifier(kGroup);
    CVXGroupInfo(record).setName("Chess");
    ASSERT_FALSE(store->storeObject(CVXValue(record), kGroup, kCVXRecordTypeGroup).isError());
    auto before = groups->groupForIdentifier(kGroup);

    // No answer at all, then a refusal.
    groups->synchronizeJoinedGroup();
    requests->answer(CVXRequestTypeGroupQueryJoined, [](const CVXRequestPtr&) {
        return CVXResponse::errorResponseWithInfo("down");
    });
    groups->synchronizeJoinedGroup();
    ASSERT_TRUE(groups->joinedGroups());
    ASSERT_EQ(groups->joinedGroups()->size(), 1u);
    EXPECT_TRUE(rosterHolds("bob@ship.local"));

    // The group's information: an empty answer is no answer.
    requests->answer(CVXRequestTypeGroupQueryInfo,
                     [](const CVXRequestPtr&) { return CVXResponse::response(); });
    before->info()->immediateSynchronize();
    auto stored = before->info()->storedObject();
    ASSERT_TRUE(stored);
    EXPECT_EQ(CVXGroupInfo(stored).name(), "Chess");

    // A good answer: the list follows it, the friend's record stays, and
    // the object handed out before is the one listed.
    requests->answer(CVXRequestTypeGroupQueryJoined, [](const CVXRequestPtr&) {
        return listAnswer({kGroup, "g3@group.ship.local"}, "grop");
    });
    requests->answer(CVXRequestTypeGroupQueryInfo, [](const CVXRequestPtr& r) {
        return infoAnswer(r->property("identifier").toString(), "Renamed", 0, 2);
    });
    groups->synchronizeJoinedGroup();
    auto joined = groups->joinedGroups();
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->size(), 2u);
    for (const auto& group : *joined) {
        if (group->identifier() == kGroup) {
            EXPECT_EQ(group.get(), before.get());
        }
    }
    EXPECT_EQ(groups->groupForIdentifier(kGroup).get(), before.get());
    EXPECT_TRUE(rosterHolds("bob@ship.local"));
    EXPECT_EQ(CVXGroupInfo(before->info()->storedObject()).name(), "Renamed");

    // A notice after the sync: one event, one member change.
    requests->answer(CVXRequestTypeGroupQueryMember,
                     [](const CVXRequestPtr&) { return listAnswer({"alice@ship.local"}, "user"); });
    ASSERT_EQ(before->members()->size(), 1u);
    auto joinedNotice = notice("gmjd", kGroup, "bob@ship.local");
    before->messageChannelDidRecevieMessage(nullptr, joinedNotice);
    before->messageChannelDidRecevieMessage(nullptr, joinedNotice);
    send(joinedNotice);
    settle();
    EXPECT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "updated") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return events.memberChanged("added", "bob@ship.local") == 1; }));
    EXPECT_EQ(before->members()->size(), 2u);
}

// Notices about me add and remove the group once; about others they update
// it; a dissolution of a group not listed publishes nothing.
TEST_F(CVXGroupManagerTest, NoticeTable) {
    requests->answer(CVXRequestTypeGroupQueryInfo, [](const CVXRequestPtr& r) {
        return infoAnswer(r->property("identifier").toString(), "Chess", 1, 2);
    });
    ASSERT_TRUE(groups->joinedGroups());
    send(notice("gmjd", kGroup, "alice@ship.local"));
    ASSERT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "added") == 1; }));
    EXPECT_EQ(groups->joinedGroups()->size(), 1u);
    send(notice("gmjd", kGroup, "alice@ship.local"));  // already listed
    send(notice("gmkd", kGroup, "bob@ship.local"));    // someone else: updated
    send(notice("gdty", "g9@group.ship.local"));       // not listed
    settle();
    EXPECT_EQ(events.changed(groups, kGroup, "added"), 1u);
    EXPECT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "updated") == 1; }));
    EXPECT_EQ(events.changed(groups, "g9@group.ship.local", "removed"), 0u);
    send(notice("gmed", kGroup, "alice@ship.local"));
    ASSERT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "removed") == 1; }));
    EXPECT_TRUE(groups->joinedGroups()->empty());
    EXPECT_FALSE(rosterHolds(kGroup));
}

// Names and pictures: an empty name reads as unknown; a private group of two
// or more without a logo gets a composite, drawn off the caller's queue and
// announced; otherwise the avatar file.
TEST_F(CVXGroupManagerTest, DescriptorNamesAndPictures) {
    auto stored = [&](const std::string& id, const std::string& name, int64_t openness,
                      int64_t count, const std::string& logo) {
        auto record = infoAnswer(id, name, openness, count, logo)->body()->copy();
        ASSERT_FALSE(store->storeObject(CVXValue(record), id, kCVXRecordTypeGroup).isError());
    };
    stored(kGroup, "", kCVXGroupOpennessPrivate, 3, "");
    stored("g2@group.ship.local", "Solo", kCVXGroupOpennessPrivate, 1, "");
    stored("g3@group.ship.local", "Logo", kCVXGroupOpennessPrivate, 3, "res-1");
    EXPECT_EQ(groups->nameForIdentifier(kGroup),
              platform::foundation::localizedString("STR_UNKNOWD_NAME"));
    EXPECT_NE(groups->nameForIdentifier(kGroup), "STR_UNKNOWD_NAME") << "a text, not its key";
    EXPECT_EQ(groups->nameForIdentifier("g2@group.ship.local"), "Solo");
    EXPECT_EQ(groups->nameForIdentifier(""), std::nullopt);

    // Avatar files for the two that get no composite.
    platform::image::Image::Bytes blue(8 * 8 * 4, 0);
    for (size_t i = 2; i < blue.size(); i += 4) {
        blue[i] = blue[i + 1] = 0xFF;
    }
    auto png = platform::image::Image::fromRGBA(8, 8, blue)->pngData();
    for (const char* id : {"g2@group.ship.local", "g3@group.ship.local"}) {
        auto path = files->avatarPathForIdentifier(id, kCVXTargetTypeGroup);
        ASSERT_TRUE(path);
        std::error_code error;
        ASSERT_TRUE(platform::foundation::writeFileAtomically(
            *path, std::string(png->begin(), png->end()), error));
        auto avatar = groups->avatarForIdentifier(id);
        ASSERT_TRUE(avatar) << id;
        EXPECT_EQ(avatar->width(), 8);
    }

    // The composite: no member list answers, so it is the bare square.
    testsupport::EventLog descriptors({CVXEvent::DescriptorUpdated});
    auto announced = [&] {
        int n = 0;
        for (const auto& e : descriptors.entries()) {
            n += e.argument["identifier"].toString() == kGroup;
        }
        return n;
    };
    groups->avatarForIdentifier(kGroup);
    ASSERT_TRUE(waitUntil([&] { return announced() == 1; }, 5s));
    auto composite = groups->avatarForIdentifier(kGroup);
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->width(), 200);
    EXPECT_EQ(composite->pixel(100, 100), 0xFFFFFFCCu);
    // Drawn again from the same members: not announced again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(announced(), 1);
}

}  // namespace
