// The groups module of three passengers against the local ship's group
// service (through prosody): each operation, the notices that reach the
// other members and the events each side's module publishes.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "tests/modules/GroupTestSupport.h"
#include "tests/support/TempHome.h"

using namespace grouptest;

namespace {

// A passenger's bare stream that keeps each IQ answer and when it came.
class TimedAnswers : public XMPPStreamDelegate {
public:
    using Clock = std::chrono::steady_clock;
    bool xmppStreamDidReceiveIQ(XMPPStream&, XMPPElementPtr iq) override {
        std::lock_guard lock(mutex_);
        answers_[iq->attribute("id").value_or("")] = {iq, Clock::now()};
        return true;
    }
    std::optional<std::pair<XMPPElementPtr, Clock::time_point>> waitFor(
        const std::string& id, std::chrono::milliseconds limit = 10s) {
        std::optional<std::pair<XMPPElementPtr, Clock::time_point>> found;
        waitUntil(
            [&] {
                std::lock_guard lock(mutex_);
                auto it = answers_.find(id);
                if (it != answers_.end()) {
                    found = it->second;
                }
                return found.has_value();
            },
            limit);
        return found;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::pair<XMPPElementPtr, Clock::time_point>> answers_;
};

XMPPElementPtr iq(const std::string& id, const std::string& to, const std::string& payload) {
    return XMPPElement::parse("<iq type='set' id='" + id + "' to='" + to + "'>" + payload + "</iq>")
        .element;
}

std::string invitation(const std::vector<std::string>& names) {
    std::string members;
    for (const auto& name : names) {
        members += "<member username='" + name + "' nickname='" + name + "'/>";
    }
    return "<x xmlns='http://xmlns.corvex.im/protocol/group#member'><invite>" + members +
           "</invite></x>";
}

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

// The service takes names up to its bound (counted as the screens count),
// long enough for a group named after five people, and invitations of few
// passengers that exist. A thousand invented
// names in one invitation are refused at once: the server answers pings
// sent right behind it without delay, and nobody was added.
TEST_F(CVXGroupShipTest, HostileInvitationsAndLongNamesAreRefusedWithoutStallingTheServer) {
    GroupPassenger a(*ship_, LocalShip::kPassenger);
    ASSERT_TRUE(a.loggedIn);
    bool connected = false;
    auto stream = testsupport::connectToShip(*ship_, a.address + "/deck", ship_->password(a.login),
                                             connected);
    ASSERT_TRUE(connected);
    auto answers = std::make_shared<TimedAnswers>();
    stream->addDelegate(answers, platform::dispatch::Queue::createSerial("answers"));
    const std::string service = "group.ship.local";

    const std::vector<std::pair<std::string, bool>> names = {
        {std::string(1000, 'n'), true},
        {std::string(1001, 'n'), false},
        {std::string(999, 'n') + "\xC3\xA9", true},           // e-acute: one unit
        {std::string(999, 'n') + "\xF0\x9F\x98\x80", false},  // an emoji: two units
        {"\xE7\x94\xB2\xE6\x9D\xBF\xE4\xB8\x8A\xE7\x9A\x84\xE6\xA3\x8B", true},
    };
    std::string group;
    int n = 0;
    for (const auto& [name, accepted] : names) {
        SCOPED_TRACE(name);
        std::string id = "create" + std::to_string(++n);
        stream->sendElement(
            iq(id, service,
               "<x xmlns='http://xmlns.corvex.im/protocol/group'><x xmlns='jabber:x:data' "
               "type='submit'><field var='name'><value>" +
                   name + "</value></field></x></x>"));
        auto answer = answers->waitFor(id);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->first->attribute("type"), accepted ? "result" : "error");
        if (accepted && group.empty()) {
            auto jid = answer->first->firstChild("x")->firstChild("x")->firstChild("field");
            group = jid->childText("value").value_or("");
        }
    }
    ASSERT_FALSE(group.empty());

    std::vector<std::string> invented;
    for (int i = 0; i < 1000; ++i) {
        invented.push_back("ghost" + std::to_string(100000 + i));
    }
    stream->sendElement(iq("hostile", group, invitation(invented)));
    // Three pings sent behind it, each timed from its own writing.
    std::vector<TimedAnswers::Clock::time_point> sent;
    for (int i = 0; i < 3; ++i) {
        auto ping = XMPPElement::parse("<iq type='get' id='ping" + std::to_string(i) +
                                       "' to='ship.local'><ping xmlns='urn:xmpp:ping'/></iq>")
                        .element;
        sent.push_back(TimedAnswers::Clock::now());
        stream->sendElement(ping);
        std::this_thread::sleep_for(30ms);
    }
    auto fastest = std::chrono::milliseconds::max();
    for (int i = 0; i < 3; ++i) {
        auto answer = answers->waitFor("ping" + std::to_string(i), 5s);
        ASSERT_TRUE(answer) << i;
        fastest = std::min(fastest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        answer->second - sent[i]));
    }
    EXPECT_LT(fastest, 1s);
    auto hostile = answers->waitFor("hostile");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->first->attribute("type"), "error");

    // A passenger who exists beside one who does not: refused whole; alone: taken.
    stream->sendElement(iq("mixed", group, invitation({LocalShip::kOtherPassenger, "ghost1"})));
    auto mixed = answers->waitFor("mixed");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->first->attribute("type"), "error");
    // The inviter's name for the invited passenger is not taken: he keeps his own.
    stream->sendElement(iq("real", group,
                           "<x xmlns='http://xmlns.corvex.im/protocol/group#member'><invite>"
                           "<member username='" +
                               std::string(LocalShip::kOtherPassenger) +
                               "' nickname='&#x202E;gnp.exe'/></invite></x>"));
    auto real = answers->waitFor("real");
    ASSERT_TRUE(real);
    EXPECT_EQ(real->first->attribute("type"), "result");
    stream->sendElement(XMPPElement::parse("<iq type='get' id='members' to='" + group +
                                           "'><query xmlns='http://xmlns.corvex.im/protocol/group' "
                                           "node='members'/></iq>")
                            .element);
    auto listed = answers->waitFor("members");
    ASSERT_TRUE(listed);
    const std::string listing = listed->first->toString();
    EXPECT_NE(listing.find(LocalShip::kOtherPassenger), std::string::npos) << listing;
    EXPECT_EQ(listing.find("gnp.exe"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Ben Sailor"), std::string::npos) << listing;
    a.groups->synchronizeJoinedGroup();
    ASSERT_TRUE(waitUntil([&] { return holds(a.groups->joinedGroups(), group); }, 10s));
    auto members = a.groups->groupForIdentifier(group)->members();
    ASSERT_TRUE(members);
    EXPECT_EQ(members->size(), 2u);
    stream->disconnectAfterSending();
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

// The search pages by position: with the demo ship's 60 searchable groups,
// starts 0, 25 and 50 bring 25, 25 and 10 groups, each group once.
TEST(CVXGroupSearchShipTest, PagesStartAtTheGivenPosition) {
    testsupport::ScopedTempHome home;
    LocalShip ship(true);
    ASSERT_TRUE(ship.ok()) << "local ship in " << ship.dir();
    GroupPassenger a(ship, LocalShip::kPassenger);
    ASSERT_TRUE(a.loggedIn);
    std::vector<std::string> seen;
    std::vector<size_t> sizes;
    for (uint64_t start : {0, 25, 50}) {
        auto page = std::make_shared<std::optional<std::vector<std::string>>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        a.groups->searchGroupWithKeyword(
            "", start, 25, [page, done](const CVXStatusInfo& status, const auto& items) {
                EXPECT_FALSE(status.isError()) << status.errorInfo();
                std::vector<std::string> ids;
                for (const auto& item :
                     items.value_or(std::vector<std::shared_ptr<CVXGroupSearchResultItem>>{})) {
                    ids.push_back(item->groupIdentifier());
                }
                *page = ids;
                *done = true;
            });
        ASSERT_TRUE(waitUntil([&] { return done->load(); }, 10s));
        sizes.push_back((*page)->size());
        seen.insert(seen.end(), (*page)->begin(), (*page)->end());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{25, 25, 10}));
    std::set<std::string> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), 60u);
}
