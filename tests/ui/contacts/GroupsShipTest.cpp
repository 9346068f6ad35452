// The group screens on the local ship, as a finger reaches them. B (a
// groups module of his own, his events on a bus of his own) owns an
// approval, an open and a private group; A's public list shows the first
// two; A asks to join the approval group (the page returns to the root), B
// agrees, and the group then opens on the member's page; A joins the open
// group and leaves it, and B hears both. A owns a group with B: renames it
// in the editor, switches its openness (B hears "updated"), removes B in
// delete mode and dissolves it, and the page returns to the root. A name of
// markup and format signs shows as typed.
#include <gtest/gtest.h>

#include <mutex>

#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "modules/groups/CVXGroupManager.h"
#include "modules/users/CVXUser.h"
#include "modules/users/CVXUserManager.h"
#include "platform/host/HeadlessHost.h"
#include "tests/modules/GroupTestSupport.h"
#include "tests/ui/ShipScreenTest.h"
#include "tests/ui/ViewLookup.h"
#include "ui/contacts/CVXGroupAdminDetailTableViewController.h"
#include "ui/contacts/CVXGroupDetailViewController.h"
#include "ui/contacts/CVXGroupUserDetailTableViewController.h"
#include "ui/contacts/CVXSearchGroupTableViewController.h"
#include "ui/shell/CVXScreenContracts.h"

namespace {

using platform::uikit::IndexPath;
using platform::uikit::Storyboard;
using screentests::ShipScreenTest;
using testsupport::LocalShip;

// What B's module announces, on B's own bus (so that A's pages hear only A's).
class BusLog {
public:
    explicit BusLog(const std::shared_ptr<CVXEventBus>& bus) {
        for (const char* event : {CVXEvent::GroupChanged, CVXEvent::GroupMemberChanged}) {
            (void)bus->subscribeEvent(event, [this](const std::string& name, const CVXValue& arg) {
                std::string what = arg["type"].toString();
                if (auto m = arg["member"].object<CVXGroupMember>()) {
                    what += " " + m->target().identifier().value_or("");
                }
                std::lock_guard lock(mutex_);
                heard_.push_back(name + " " + what);
            });
        }
    }
    size_t count(const std::string& entry) {
        std::lock_guard lock(mutex_);
        return size_t(std::count(heard_.begin(), heard_.end(), entry));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> heard_;
};

using uitests::buttonTitled;

class GroupsShip : public ShipScreenTest {
protected:
    void SetUp() override {
        ShipScreenTest::SetUp();
        logInDirectly();
        root = std::make_shared<UIViewController>();
        window->setRootViewController(UINavigationController::withRoot(root));
    }
    // B's module registered itself for group names: the screens show A's.
    void namesOfA() {
        auto screens = CorvexManager::sharedInstance();
        auto facade = CVXDescriptorFacade::facade();
        (void)facade->registerProvider(screens->userManager(), kCVXTargetTypeUser);
        (void)facade->registerProvider(screens->groupManager(), kCVXTargetTypeGroup);
        CVXCache::defaultCache().removeAllObjects();
    }
    UIViewController* top() { return harness.topViewController(); }
    std::shared_ptr<CVXSearchGroupTableViewController> openList(size_t atLeast) {
        auto list = std::dynamic_pointer_cast<CVXSearchGroupTableViewController>(
            UIStoryboard::storyboardWithName("Group")->instantiateViewControllerWithIdentifier(
                "SearchGroupTableViewController"));
        root->navigationController()->pushViewController(list, false);
        EXPECT_TRUE(settled([&] { return list->groups().size() >= atLeast; }));
        return list;
    }
    std::vector<std::string> names(const CVXSearchGroupTableViewController& list) {
        std::vector<std::string> out;
        for (const auto& g : list.groups()) {
            out.push_back(g->groupName());
        }
        return out;
    }
    // Taps the group's tile in the list.
    bool tapGroup(CVXSearchGroupTableViewController& list, const std::string& id) {
        for (size_t i = 0; i < list.groups().size(); ++i) {
            if (list.groups()[i]->groupIdentifier() == id) {
                auto cell = std::dynamic_pointer_cast<CVXFriendListTableViewCell>(
                    list.tableView().cellForRowAtIndexPath(IndexPath::forRow(int(i / 3), 0)));
                if (!cell) {
                    return false;
                }
                harness.tap(cell->tileButton(i % 3));
                UIViewController::finishTransitions();
                return true;
            }
        }
        return false;
    }
    std::shared_ptr<UIViewController> root;
};

TEST_F(GroupsShip, AVisitorAsksToJoinAndAMemberLeaves) {
    auto busOfB = CVXEventBus::create();
    BusLog heardByB(busOfB);
    grouptest::GroupPassenger b(*ship_, LocalShip::kOtherPassenger, busOfB);
    ASSERT_TRUE(b.loggedIn);
    namesOfA();
    using namespace std::chrono_literals;
    auto approval =
        grouptest::createGroup(*b.groups, "Deck Approval", kCVXGroupOpennessAffirmRequired);
    auto open = grouptest::createGroup(*b.groups, "Deck Open", kCVXGroupOpennessPublic);
    auto closed = grouptest::createGroup(*b.groups, "Deck Private", kCVXGroupOpennessPrivate);
    const std::string summary(400, 's');
    ASSERT_FALSE(grouptest::statusOf([&](auto cb) {
                     b.groups->groupForIdentifier(approval)->updateInfoUsingBlock(
                         [&](const std::shared_ptr<CVXExpandoObject>& r) {
                             r->setProperty("summary", CVXValue(summary));
                         },
                         cb);
                 }).isError());
    namesOfA();
    auto groupsOfA = CorvexManager::sharedInstance()->groupManager();

    auto list = openList(2);
    auto shown = names(*list);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Deck Approval"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Deck Open"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "Deck Private"), shown.end());
    platform::host::HeadlessHost::snapshot(*window, "group-list");

    // The approval group: the visitor's page; asking returns to the root.
    ASSERT_TRUE(tapGroup(*list, approval));
    auto visitor = dynamic_cast<CVXGroupDetailViewController*>(top());
    ASSERT_NE(visitor, nullptr);
    ASSERT_TRUE(settled([&] { return visitor->flagLabel->text() == "需要审核"; }));
    EXPECT_EQ(visitor->navigationItem().title(), "\u2068Deck Approval\u2069(1)");
    EXPECT_EQ(visitor->numberLabel->text(), "群成员人数：1人");
    // The long description grows the card and moves the button down; later
    // fills leave the frames as they are.
    ASSERT_TRUE(settled([&] { return visitor->contentLabel->text() == summary; }));
    const auto card = visitor->contentView->frame(), button = visitor->applyButton->frame();
    EXPECT_GT(visitor->contentLabel->frame().size.height, 40);
    EXPECT_DOUBLE_EQ(button.origin.y - 270, card.size.height - 170);
    for (int i = 0; i < 2; ++i) {
        CVXEventBus::sharedInstance()->publishEvent(CVXEvent::DescriptorUpdated);
        harness.pumpUntil([] { return false; }, 0.3);
    }
    EXPECT_EQ(visitor->contentView->frame(), card);
    EXPECT_EQ(visitor->applyButton->frame(), button);
    platform::host::HeadlessHost::snapshot(*window, "group-visitor");
    harness.tap(*visitor->applyButton);
    ASSERT_TRUE(settled([&] { return top() == root.get(); }));

    // B agrees: the group now opens on the member's page.
    auto application = b.notices->waitFor("gmaj");
    ASSERT_TRUE(application);
    auto agree = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupApplyAgree);
    agree->setProperty("identifier", approval);
    agree->setProperty("applyInfo", CVXValue::map({{"identifier", application->property("applyId")},
                                                   {"username", LocalShip::kPassenger},
                                                   {"nickname", "Ada"}}));
    auto agreed = b.ask(agree);
    ASSERT_TRUE(agreed && !agreed->status().isError());
    ASSERT_TRUE(settled([&] { return grouptest::holds(groupsOfA->joinedGroups(), approval); }));
    list = openList(2);
    ASSERT_TRUE(tapGroup(*list, approval));
    auto member = dynamic_cast<CVXGroupUserDetailTableViewController*>(top());
    ASSERT_NE(member, nullptr);
    ASSERT_TRUE(settled([&] { return member->userListView()->arrayData().size() == 2; }));
    EXPECT_EQ(member->userListView()->nameLabel(0)->text(), "我");
    EXPECT_EQ(member->navigationItem().title(), "\u2068Deck Approval\u2069(2)");
    platform::host::HeadlessHost::snapshot(*window, "group-member");
    // Another group's removal changes nothing here.
    CVXEventBus::sharedInstance()->publishEvent(
        CVXEvent::GroupChanged,
        CVXValue::map({{"type", "removed"}, {"group", groupsOfA->groupForIdentifier(open)}}));
    harness.pumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(top(), member);
    root->navigationController()->popToRootViewControllerAnimated(false);

    // A private group (opened as a scanned code would): the refusal shows and
    // the page stays.
    auto refused = std::dynamic_pointer_cast<CVXGroupDetailViewController>(
        UIStoryboard::storyboardWithName("Group")->instantiateViewControllerWithIdentifier(
            "GroupDetailViewController"));
    refused->setGroup(groupsOfA->groupForIdentifier(closed));
    root->navigationController()->pushViewController(refused, false);
    // Its record never comes to a visitor: the waiting overlay stays until a
    // descriptor changes, then the page shows what it has.
    harness.pumpUntil([] { return false; }, 1);
    ASSERT_TRUE(refused->hud() && refused->hud()->superview());
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::DescriptorUpdated);
    ASSERT_TRUE(settled([&] { return refused->numberLabel->text() == "群成员人数：0人"; }));
    EXPECT_EQ(refused->hud()->superview(), nullptr);
    EXPECT_EQ(refused->flagLabel->text(), "公开群");
    harness.tap(*refused->applyButton);
    ASSERT_TRUE(settled([&] { return !alertMessage().empty(); }));
    EXPECT_TRUE(closeAlert());
    EXPECT_EQ(top(), refused.get());
    root->navigationController()->popToRootViewControllerAnimated(false);

    // The open group: joined at once; then left from the member's page.
    const size_t joinedBefore = b.notices->count("gmjd");
    list = openList(2);
    ASSERT_TRUE(tapGroup(*list, open));
    visitor = dynamic_cast<CVXGroupDetailViewController*>(top());
    ASSERT_NE(visitor, nullptr);
    // The waiting overlay covers the page until the group's record came.
    ASSERT_TRUE(settled([&] { return visitor->flagLabel->text() == "公开群"; }));
    harness.tap(*visitor->applyButton);
    ASSERT_TRUE(settled([&] { return top() == root.get(); }));
    ASSERT_TRUE(settled([&] { return grouptest::holds(groupsOfA->joinedGroups(), open); }));
    // B hears the member joining and leaving (the group service's notices).
    EXPECT_TRUE(settled([&] { return b.notices->count("gmjd") > joinedBefore; }));
    list = openList(2);
    ASSERT_TRUE(tapGroup(*list, open));
    member = dynamic_cast<CVXGroupUserDetailTableViewController*>(top());
    ASSERT_NE(member, nullptr);
    harness.tap(*member->loginOutGroupButton);
    ASSERT_TRUE(settled([&] { return top() == root.get(); }));
    EXPECT_TRUE(settled([&] { return b.notices->count("gmed") == 1; }));

    // Last (the profile refreshes my descriptor, which would end a waiting
    // overlay above): on the approval group's member page, my own avatar
    // opens my profile.
    list = openList(2);
    ASSERT_TRUE(tapGroup(*list, approval));
    member = dynamic_cast<CVXGroupUserDetailTableViewController*>(top());
    ASSERT_NE(member, nullptr);
    ASSERT_TRUE(settled([&] { return member->userListView()->avatarButton(0) != nullptr; }));
    std::vector<std::string> opened;
    auto fallback = Storyboard::fallbackScene();
    Storyboard::setFallbackScene([&](const std::string& board, const std::string& scene) {
        opened.push_back(board + "/" + scene);
        return std::make_shared<UIViewController>();
    });
    // The grid is made again when the members' read ends; a tap it takes
    // away in the middle is lost, and a person taps again.
    for (int tries = 0; tries < 3 && opened.empty() && top() == member; ++tries) {
        harness.tap(*member->userListView()->avatarButton(0));
        settled([&] { return !opened.empty() || top() != member; }, 3);
    }
    Storyboard::setFallbackScene(fallback);
    UIViewController::finishTransitions();
    if (Storyboard::hasScene("Individual", "IndividualSegueToPersonalInfoTableViewController")) {
        EXPECT_TRUE(opened.empty());
        EXPECT_NE(top(), member);
    } else {
        EXPECT_EQ(opened, std::vector<std::string>{
                              "Individual/IndividualSegueToPersonalInfoTableViewController"});
    }
}

TEST_F(GroupsShip, TheOwnerRenamesSwitchesRemovesAndDissolves) {
    auto busOfB = CVXEventBus::create();
    BusLog heardByB(busOfB);
    grouptest::GroupPassenger b(*ship_, LocalShip::kOtherPassenger, busOfB);
    ASSERT_TRUE(b.loggedIn);
    namesOfA();
    auto screens = CorvexManager::sharedInstance();
    const std::string markup = "<b>%@%d</b>";
    auto id =
        grouptest::createGroup(*screens->groupManager(), markup, kCVXGroupOpennessAffirmRequired);
    auto group = screens->groupManager()->groupForIdentifier(id);
    auto invited = std::make_shared<std::atomic<int>>(0);
    group->inviteFriends({screens->userManager()->userForIdentifier(b.address)},
                         [invited](const CVXStatusInfo& s) { *invited = s.isError() ? 2 : 1; });
    ASSERT_TRUE(settled([&] { return invited->load() == 1; }));
    ASSERT_TRUE(settled([&] { return grouptest::holds(b.groups->joinedGroups(), id); }));
    namesOfA();

    // Pushed the way the group's chat pushes it: the page gets its group.
    auto page = std::dynamic_pointer_cast<CVXGroupAdminDetailTableViewController>(
        CVXPushSceneWithObject(*root, "Group", "GroupAdminDetailTableViewController", group));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->group(), group);
    ASSERT_TRUE(settled([&] { return page->userListView()->arrayData().size() == 2; }));
    EXPECT_EQ(page->navigationItem().title(), "\u2068" + markup + "\u2069(2)");
    EXPECT_EQ(page->titltTextField->text(), markup);
    EXPECT_FALSE(page->opennessSwitch->isOn());  // needs approval: not public

    // Renamed in the editor: B hears the update, the page follows the event.
    harness.selectRow(page->tableView(), IndexPath::forRow(1, 1));
    ASSERT_TRUE(
        settled([&] { return dynamic_cast<CVXGroupSettingViewController*>(top()) != nullptr; }));
    auto* editor = dynamic_cast<CVXGroupSettingViewController*>(top());
    EXPECT_EQ(editor->nickNameTextField->text(), markup);
    editor->nickNameTextField->setText("");
    harness.type("Deck Renamed");
    platform::host::HeadlessHost::snapshot(*window, "group-editor");
    harness.tap(*buttonTitled(*editor->view(), "保存"));
    ASSERT_TRUE(settled([&] { return top() == page.get(); }));
    EXPECT_TRUE(settled([&] { return heardByB.count("event.group.changed updated") >= 1; }));
    EXPECT_TRUE(settled([&] {
        return page->navigationItem().title() == "\u2068Deck Renamed\u2069(2)";
    })) << page->navigationItem().title();

    // Openness on: public; off again: private (approval is not chosen here).
    for (int64_t expected : {kCVXGroupOpennessPublic, kCVXGroupOpennessPrivate}) {
        const size_t updates = heardByB.count("event.group.changed updated");
        harness.tap(*page->opennessSwitch);
        EXPECT_TRUE(
            settled([&] { return heardByB.count("event.group.changed updated") > updates; }));
        EXPECT_TRUE(
            settled([&] { return CVXGroupInfo(CVXGroupRecord(group)).openness() == expected; }));
    }

    // B removed in delete mode: the new grid is still in delete mode.
    harness.tap(*page->userListView()->commandButton(1));
    ASSERT_FALSE(page->userListView()->badgeButton(1)->isHidden());
    platform::host::HeadlessHost::snapshot(*window, "group-owner");
    harness.tap(*page->userListView()->badgeButton(1));
    ASSERT_TRUE(settled([&] { return page->userListView()->arrayData().size() == 1; }));
    EXPECT_TRUE(page->userListView()->isEidt());
    EXPECT_TRUE(settled([&] { return !grouptest::holds(b.groups->joinedGroups(), id); }));

    // Dissolved (the button scrolled into sight): the page returns to the root.
    auto& table = page->tableView();
    harness.scrollTo(table,
                     {0, std::max(0.0, table.contentSize().height - table.bounds().size.height)});
    harness.tap(*page->dissolutionGroupButton);
    ASSERT_TRUE(settled([&] { return top() == root.get(); }));
}

}  // namespace
