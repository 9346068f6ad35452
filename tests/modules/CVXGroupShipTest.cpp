// The groups module of three passengers against the local ship's group
// service (through prosody): each operation, the notices that reach the
// other members and the events each side's module publishes.
#include <gtest/gtest.h>

#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "tests/modules/GroupTestSupport.h"
#include "tests/support/TempHome.h"

using namespace grouptest;

namespace {

std::shared_ptr<CVXExpandoObject> storedInfo(GroupPassenger& p, const std::string& group) {
    CVXStatusInfo error;
    return p.infrastructure->dataStorager()
        ->objectForKey(group, kCVXRecordTypeGroup, error)
        .object<CVXExpandoObject>();
}

class CVXGroupShipTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ship_ = new LocalShip(); }
    static void TearDownTestSuite() { delete ship_; }
    void SetUp() override { ASSERT_TRUE(ship_->ok()) << "local ship in " << ship_->dir(); }

    static LocalShip* ship_;
    testsupport::ScopedTempHome home;
    GroupEvents events;
};

LocalShip* CVXGroupShipTest::ship_ = nullptr;

// A group's life among three passengers: created by A with approval needed,
// found by B, joined by B once A agrees, changed by A in one field, C invited
// and kicked, B leaving and A dissolving it. Each side's list follows the
// notices, with one event per change on each side, and the member set A
// loaded follows them too.
TEST_F(CVXGroupShipTest, GroupLifeAmongThreePassengers) {
    GroupPassenger a(*ship_, LocalShip::kPassenger);
    GroupPassenger b(*ship_, LocalShip::kOtherPassenger);
    GroupPassenger c(*ship_, "10000003");
    ASSERT_TRUE(a.loggedIn && b.loggedIn && c.loggedIn);

    std::string id = createGroup(*a.groups, "Deck Five Chess", kCVXGroupOpennessAffirmRequired);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitUntil([&] { return events.changed(a.groups, id, "added") == 1; }, 5s));
    auto group = a.groups->groupForIdentifier(id);
    ASSERT_TRUE(waitUntil([&] { return storedInfo(a, id) != nullptr; }, 5s));
    EXPECT_EQ(CVXGroupInfo(storedInfo(a, id)).name(), "Deck Five Chess");
    EXPECT_EQ(CVXGroupInfo(storedInfo(a, id)).owner(), a.login);
    EXPECT_TRUE(group->isOwner());
    auto members = group->members();
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 1u);
    EXPECT_TRUE((*members)[0]->isOwner());
    EXPECT_TRUE((*members)[0]->isMe());

    // Search: by part of the name, any case; a word in no name finds nothing.
    auto found = std::make_shared<std::vector<std::string>>();
    auto searched = std::make_shared<std::atomic<int>>(0);
    for (const char* keyword : {"five chess", "backgammon"}) {
        b.groups->searchGroupWithKeyword(
            keyword, 0, 20, [found, searched](const CVXStatusInfo& status, const auto& items) {
                EXPECT_FALSE(status.isError());
                for (const auto& item :
                     items.value_or(std::vector<std::shared_ptr<CVXGroupSearchResultItem>>{})) {
                    found->push_back(item->groupIdentifier() + " " + item->groupName());
                }
                ++*searched;
            });
        ASSERT_TRUE(waitUntil([&] { return searched->load() == 1; }, 10s));
        *searched = 0;
    }
    EXPECT_EQ(*found, std::vector<std::string>{id + " Deck Five Chess"});

    // B applies; nothing changes until A agrees.
    EXPECT_FALSE(statusOf([&](auto cb) {
                     b.groups->joinGroupWithIdentifier(id, "let me in", cb);
                 }).isError());
    auto application = a.notices->waitFor("gmaj");
    ASSERT_TRUE(application);
    EXPECT_EQ(application->property("memberUser").toString(), b.login);
    EXPECT_FALSE(holds(b.groups->joinedGroups(), id));
    auto agree = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupApplyAgree);
    agree->setProperty("identifier", id);
    agree->setProperty("applyInfo", CVXValue::map({{"identifier", application->property("applyId")},
                                                   {"username", b.login},
                                                   {"nickname", "Ben"}}));
    auto agreed = a.ask(agree);
    ASSERT_TRUE(agreed && !agreed->status().isError());
    EXPECT_TRUE(b.notices->waitFor("gmaa"));
    ASSERT_TRUE(waitUntil([&] { return holds(b.groups->joinedGroups(), id); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return events.changed(a.groups, id, "updated") == 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return events.changed(b.groups, id, "added") == 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return events.memberChanged("added", b.address) == 1; }, 5s));
    EXPECT_TRUE(group->hasGroupMember(CVXGroupMember(id, b.address, nullptr, {})));

    // One field changed: both members hear of it once, and A's copy follows.
    EXPECT_FALSE(statusOf([&](auto cb) {
                     group->updateInfoUsingBlock(
                         [](const auto& record) { record->setProperty("summary", "Tuesdays"); },
                         cb);
                 }).isError());
    ASSERT_TRUE(waitUntil([&] { return events.changed(a.groups, id, "updated") == 2; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return events.changed(b.groups, id, "updated") == 1; }, 5s));
    EXPECT_EQ(CVXGroupInfo(storedInfo(a, id)).summary(), "Tuesdays");
    EXPECT_EQ(CVXGroupInfo(storedInfo(a, id)).name(), "Deck Five Chess");

    // C invited by B, then kicked by A.
    auto cUser = c.users->userForIdentifier(c.address);
    EXPECT_FALSE(statusOf([&](auto cb) {
                     b.groups->groupForIdentifier(id)->inviteFriends({cUser}, cb);
                 }).isError());
    ASSERT_TRUE(waitUntil([&] { return holds(c.groups->joinedGroups(), id); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return events.memberChanged("added", c.address) == 1; }, 5s));
    EXPECT_TRUE(c.notices->waitFor("gmiv"));
    CVXGroupMember cMember(id, c.address, a.infrastructure, a.provider);
    EXPECT_FALSE(statusOf([&](auto cb) { cMember.kickWithReason("noise", cb); }).isError());
    ASSERT_TRUE(waitUntil([&] { return !holds(c.groups->joinedGroups(), id); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return events.changed(c.groups, id, "removed") == 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return events.memberChanged("removed", c.address) == 1; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return events.changed(b.groups, id, "updated") >= 3; }, 5s));

    // B leaves; A dissolves what is left.
    EXPECT_FALSE(
        statusOf([&](auto cb) { b.groups->exitGroupWithIdentifier(id, "bye", cb); }).isError());
    ASSERT_TRUE(waitUntil([&] { return !holds(b.groups->joinedGroups(), id); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return events.changed(b.groups, id, "removed") == 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return events.memberChanged("removed", b.address) == 1; }, 5s));
    EXPECT_FALSE(statusOf([&](auto cb) { group->destroyWithReason("season over", cb); }).isError());
    ASSERT_TRUE(waitUntil([&] { return !holds(a.groups->joinedGroups(), id); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return events.changed(a.groups, id, "removed") == 1; }, 5s));
    // Every change above reached each side once: nothing doubled late.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(events.changed(a.groups, id, "added"), 1u);
    EXPECT_EQ(events.changed(b.groups, id, "added"), 1u);
    EXPECT_EQ(events.changed(c.groups, id, "added"), 1u);
    EXPECT_EQ(events.memberChanged("added", b.address), 1u);
    EXPECT_EQ(events.memberChanged("added", c.address), 1u);
}

// A group made with a logo keeps the uploaded picture as its avatar file;
// the service refuses what only the owner may do and joins to a private
// group; a refused operation changes nothing.
TEST_F(CVXGroupShipTest, LogoAndRefusals) {
    GroupPassenger a(*ship_, LocalShip::kPassenger);
    GroupPassenger b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.loggedIn && b.loggedIn);
    platform::image::Image::Bytes red(16 * 16 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 0xFF;
        red[i + 3] = 0xFF;
    }
    auto logo = platform::image::Image::fromRGBA(16, 16, red);
    std::string id = createGroup(*a.groups, "Sunset Club", kCVXGroupOpennessPrivate, logo);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitUntil([&] { return storedInfo(a, id) != nullptr; }, 5s));
    auto stored = CVXGroupInfo(storedInfo(a, id));
    EXPECT_FALSE(stored.logo().value_or("").empty());
    EXPECT_EQ(stored.openness(), kCVXGroupOpennessPrivate);
    auto avatar = a.groups->avatarForIdentifier(id);
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->pixel(8, 8), 0xFF0000FFu);

    // B is no member: joining a private group, inviting to it, changing or
    // dissolving it is refused.
    EXPECT_TRUE(
        statusOf([&](auto cb) { b.groups->joinGroupWithIdentifier(id, "", cb); }).isError());
    auto self = b.users->userForIdentifier(b.address);
    EXPECT_TRUE(statusOf([&](auto cb) {
                    b.groups->groupForIdentifier(id)->inviteFriends({self}, cb);
                }).isError());
    EXPECT_TRUE(statusOf([&](auto cb) {
                    b.groups->updateGroupUsingBlock(
                        [&](const auto& record) {
                            record->setProperty("identifier", id);
                            record->setProperty("name", "Mine now");
                        },
                        nullptr, cb);
                }).isError());
    EXPECT_TRUE(
        statusOf([&](auto cb) { b.groups->destroyGroupWithIdentifier(id, "", cb); }).isError());
    a.groups->synchronizeJoinedGroup();
    EXPECT_TRUE(holds(a.groups->joinedGroups(), id));
    EXPECT_EQ(CVXGroupInfo(storedInfo(a, id)).name(), "Sunset Club");
    auto members = a.groups->groupForIdentifier(id)->members();
    ASSERT_TRUE(members);
    EXPECT_EQ(members->size(), 1u);
}

// A passenger's message carrying a dissolution notice for a group A is in is
// no notice: A keeps the group.
TEST_F(CVXGroupShipTest, ForgedNoticeFromPassengerIgnored) {
    GroupPassenger a(*ship_, LocalShip::kPassenger);
    GroupPassenger b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.loggedIn && b.loggedIn);
    std::string id = createGroup(*a.groups, "Pool Party", kCVXGroupOpennessPublic);
    ASSERT_FALSE(id.empty());
    auto forged = XMPPElement::make("message");
    forged->setAttribute("to", a.address);
    auto x = XMPPElement::make("x", "http://xmlns.corvex.im/protocol/group");
    x->addChild(XMPPElement::make("destroy"));
    forged->addChild(x);
    b.infrastructure->xmppStream()->sendElement(forged);
    // Past the notice delay of any handling it could have started.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(holds(a.groups->joinedGroups(), id));
    EXPECT_EQ(events.changed(a.groups, id, "removed"), 0u);
}

}  // namespace
