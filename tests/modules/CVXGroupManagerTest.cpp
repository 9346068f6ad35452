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
#include "tests/support/FakeInfrastructure.h"
#include "tests/support/TempHome.h"

using namespace grouptest;

namespace {

const std::string kGroup = "g1@group.ship.local";

// Answers each request by its type code with what the test scripted, and
// counts what it was asked; an unscripted code gets no response.
class ScriptedRequests : public CVXRequestChannel {
public:
    using Answer = std::function<CVXResponsePtr(const CVXRequestPtr&)>;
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
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override {
        auto response = sendRequest(request);
        platform::dispatch::globalQueue()->async([result, response] { result(response); });
    }
    void answer(int64_t code, Answer a) {
        std::lock_guard lock(mutex);
        answers[code] = std::move(a);
    }
    int count(int64_t code) {
        std::lock_guard lock(mutex);
        return asked[code];
    }
    std::mutex mutex;
    std::map<int64_t, Answer> answers;
    std::map<int64_t, int> asked;
};

CVXResponsePtr infoAnswer(const std::string& id, const std::string& name, int64_t openness,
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

CVXResponsePtr listAnswer(std::initializer_list<std::string> ids, const char* type) {
    auto response = CVXResponse::response();
    CVXValue::List objects;
    for (const auto& id : ids) {
        auto record = CVXExpandoObject::expando();
        if (std::string(type) == "grop") {
            record->setProperty("type", static_cast<uint64_t>(kCVXTargetTypeGroup));
        }
        record->setProperty("identifier", id);
        objects.push_back(CVXValue(record));
    }
    response->body()->setProperty("objects", CVXValue(std::move(objects)));
    return response;
}

std::shared_ptr<CVXNotificationMessage> notice(const char (&code)[5], const std::string& peer,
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

class CVXGroupManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CVXCache::defaultCache().removeAllObjects();
        infrastructure = std::make_shared<testsupport::FakeInfrastructure>(
            CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"}}));
        CVXChannelContext::current().setInfrastructure(infrastructure);
        infrastructure->requests = requests;
        store = std::make_shared<CVXCoreDataStorager>();
        infrastructure->store = store;
        infrastructure->files = std::make_shared<CVXIOSResourceStorager>();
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
        groups->setupWithContainer(container);
    }
    void TearDown() override { groups->teardownWithContainer(container); }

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
    void send(const std::shared_ptr<CVXNotificationMessage>& n) {
        groups->messageChannelDidRecevieMessage(nullptr, n);
    }
    // Past the notice delay, so that any handling has run.
    static void settle() { std::this_thread::sleep_for(800ms); }

    testsupport::ScopedTempHome home;
    std::shared_ptr<ScriptedRequests> requests = std::make_shared<ScriptedRequests>();
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure;
    std::shared_ptr<CVXCoreDataStorager> store;
    std::shared_ptr<coretest::FakeProvider> provider = std::make_shared<coretest::FakeProvider>();
    std::shared_ptr<CVXFileManager> files;
    std::shared_ptr<CVXGroupManager> groups;
    NoContainer container;
    GroupEvents events;
};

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
    EXPECT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "updated") == 1; }, 2s));
    EXPECT_TRUE(waitUntil(
        [&] { return events.changed(groups, "g2@group.ship.local", "updated") == 1; }, 2s));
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
    EXPECT_TRUE(waitUntil([&] { return !rosterHolds(kGroup); }, 3s));
    EXPECT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "removed") == 1; }, 2s));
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
    EXPECT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "updated") == 1; }, 2s));
    EXPECT_TRUE(
        waitUntil([&] { return events.memberChanged("added", "bob@ship.local") == 1; }, 2s));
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
    ASSERT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "added") == 1; }, 3s));
    EXPECT_EQ(groups->joinedGroups()->size(), 1u);
    send(notice("gmjd", kGroup, "alice@ship.local"));  // already listed
    send(notice("gmkd", kGroup, "bob@ship.local"));    // someone else: updated
    send(notice("gdty", "g9@group.ship.local"));       // not listed
    settle();
    EXPECT_EQ(events.changed(groups, kGroup, "added"), 1u);
    EXPECT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "updated") == 1; }, 2s));
    EXPECT_EQ(events.changed(groups, "g9@group.ship.local", "removed"), 0u);
    send(notice("gmed", kGroup, "alice@ship.local"));
    ASSERT_TRUE(waitUntil([&] { return events.changed(groups, kGroup, "removed") == 1; }, 3s));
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
    CVXEventToken token = 0;
    std::atomic<int> announced{0};
    CVXEventBus::sharedInstance()
        ->subscribeEvent(CVXEvent::DescriptorUpdated,
                         [&](const std::string&, const CVXValue& argument) {
                             announced += argument["identifier"].toString() == kGroup;
                         })
        ->setToken()(&token);
    groups->avatarForIdentifier(kGroup);
    ASSERT_TRUE(waitUntil([&] { return announced.load() == 1; }, 5s));
    auto composite = groups->avatarForIdentifier(kGroup);
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->width(), 200);
    EXPECT_EQ(composite->pixel(100, 100), 0xFFFFFFCCu);
    // Drawn again from the same members: not announced again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(announced.load(), 1);
    CVXEventBus::sharedInstance()->unsubscribeForToken(token);
}

}  // namespace
