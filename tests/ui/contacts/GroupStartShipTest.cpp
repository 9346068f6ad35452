// Starting groups on the local ship, as a finger does it. A's friends B and
// C (made through the modules); from the add menu A ticks C, then B, and
// confirms: the ship holds the private group "A、C、B" with both invited
// (their containers hear it) and A lands on its chat above the add menu. A
// creates a public group with a logo from the camera's still; B finds it in
// the group search; A invites C into it from its page. A name the ship
// refuses keeps the picks; a failed invitation keeps the group made, and
// confirming again invites into it. Huge and markup names make the group's
// name as typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "core/CVXEvents.h"
#include "core/CVXGroupInfo.h"
#include "messaging/conversations/CVXConversation.h"
#include "modules/friends/CVXFriend.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/groups/CVXGroupManager.h"
#include "platform/device/Camera.h"
#include "platform/host/HeadlessHost.h"
#include "tests/ui/SecondPassenger.h"
#include "tests/ui/ShipScreenTest.h"
#include "tests/ui/photos/PhotoFixtures.h"
#include "ui/contacts/CVXAddFriendsViewController.h"
#include "ui/contacts/CVXCreateGroupTableViewController.h"
#include "ui/contacts/CVXGroupAdminDetailTableViewController.h"
#include "ui/contacts/CVXGroupMemberSelectedViewController.h"
#include "ui/contacts/CVXGroupPages.h"
#include "ui/contacts/CVXLaunchGroupTableViewController.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace {

using platform::uikit::IndexPath;
using screentests::ShipScreenTest;
using testsupport::LocalShip;
using Passenger = screentests::SecondPassenger;

constexpr const char* kThird = "10000003";

std::string addressOf(const std::string& login) {
    return login + "@ship.local";
}

class GroupStartShip : public ShipScreenTest {
protected:
    void SetUp() override {
        ShipScreenTest::SetUp();
        ASSERT_TRUE(ship->rest.addPassenger(kThird, password(kThird), kThird));
        logInDirectly();
        CorvexManager::sharedInstance()->friendManager()->synchronizeFriends();
        root = std::make_shared<UIViewController>();
        window->setRootViewController(UINavigationController::withRoot(root));
    }
    // The other asks A, A agrees (off the main queue, as the screens do).
    bool befriend(Passenger& other) {
        auto friends = CorvexManager::sharedInstance()->friendManager();
        // The ship keeps friendships from one case to the next.
        if (friends->friendInListWithIdentifier(other.address)) {
            return true;
        }
        other.container->friendApplyManager()->applyAddUser(addressOf(LocalShip::kPassenger), "hi",
                                                            nullptr);
        auto applys = CorvexManager::sharedInstance()->friendApplyManager();
        if (!testsupport::waitUntil([&] { return !applys->friendApplys().empty(); })) {
            return false;
        }
        auto agreed =
            std::async(std::launch::async, [&] { return applys->agreeUserApply(other.address); });
        if (agreed.get().isError()) {
            return false;
        }
        return harness.pumpUntil(
            [&] { return friends->friendInListWithIdentifier(other.address) != nullptr; }, 20);
    }
    bool settled(const std::function<bool()>& done, double seconds = 20) {
        return ShipScreenTest::settled(done, seconds);
    }
    UINavigationController& stack() { return *root->navigationController(); }
    // The add menu pushed, its "start a group" button tapped.
    std::shared_ptr<CVXLaunchGroupTableViewController> openLauncher(
        CVXFriendPickerViewController::FriendSource source = {}) {
        if (!dynamic_cast<CVXAddFriendsViewController*>(stack().topViewController())) {
            c_nextStoryBoard(*root, "Friend", "AddFriendsViewController");
            EXPECT_TRUE(settled([&] {
                return dynamic_cast<CVXAddFriendsViewController*>(stack().topViewController());
            }));
        }
        auto* menu = stack().topViewController();
        auto* start = dynamic_cast<UIButton*>(
            menu->view()->viewWithTag(CVXAddFriendsViewController::kLaunchGroupTag));
        EXPECT_NE(start, nullptr);
        if (!start) {
            return nullptr;
        }
        // The source goes in before the picker loads its view.
        std::shared_ptr<CVXLaunchGroupTableViewController> launch;
        harness.tap(*start);
        EXPECT_TRUE(settled([&] {
            auto* nav = dynamic_cast<UINavigationController*>(stack().presentedViewController());
            launch = nav ? std::dynamic_pointer_cast<CVXLaunchGroupTableViewController>(
                               nav->viewControllers().front())
                         : nullptr;
            return launch && launch->rebuildCount() > 0;
        }));
        if (launch && source) {
            launch->setFriendSource(std::move(source));
            CVXEventBus::sharedInstance()->publishEvent(CVXEvent::FriendChanged);
            const size_t before = launch->rebuildCount();
            EXPECT_TRUE(settled([&] { return launch->rebuildCount() > before; }));
        }
        return launch;
    }
    // Ticks the row of the friend.
    bool tick(CVXFriendPickerViewController& picker, const std::string& identifier) {
        const auto& m = *picker.launchCellManager();
        for (size_t s = 0; s < m.sectionCount(); ++s) {
            for (size_t r = 0; r < m.numberOfRowsInSection(s); ++r) {
                auto ip = IndexPath::forRow(int(r), int(s));
                if (m.objectForIndexPath(ip)->item->identifier() == identifier) {
                    picker.tableView().scrollToRowAtIndexPath(
                        ip, platform::uikit::TableViewScrollPosition::Top, false);
                    picker.tableView().layoutIfNeeded();
                    harness.tap(*picker.tableView().cellForRowAtIndexPath(ip));
                    return true;
                }
            }
        }
        return false;
    }
    // The group's page (the owner's), its add cell: the invitation screen.
    std::shared_ptr<CVXGroupMemberSelectedViewController> openInvitation(
        const std::shared_ptr<CVXGroup>& group, size_t members,
        CVXFriendPickerViewController::FriendSource source = {}) {
        auto page = std::dynamic_pointer_cast<CVXGroupAdminDetailTableViewController>(
            UIStoryboard::storyboardWithName("Group")->instantiateViewControllerWithIdentifier(
                "GroupAdminDetailTableViewController"));
        page->setGroup(group);
        stack().pushViewController(page, false);
        EXPECT_TRUE(settled([&] { return page->userListView()->arrayData().size() == members; }));
        page->UserListViewAddDelete(*page->userListView(), CVXUserListView::kAddTag);
        std::shared_ptr<CVXGroupMemberSelectedViewController> invite;
        EXPECT_TRUE(settled([&] {
            auto* nav = dynamic_cast<UINavigationController*>(stack().presentedViewController());
            invite = nav ? std::dynamic_pointer_cast<CVXGroupMemberSelectedViewController>(
                               nav->viewControllers().front())
                         : nullptr;
            return invite && invite->rebuildCount() > 0;
        }));
        if (invite && source) {
            invite->setFriendSource(std::move(source));
            const size_t before = invite->rebuildCount();
            CVXEventBus::sharedInstance()->publishEvent(CVXEvent::FriendChanged);
            EXPECT_TRUE(settled([&] { return invite->rebuildCount() > before; }));
        }
        return invite;
    }
    std::string groupName(const std::string& identifier) {
        auto descriptor = CVXInteractionTarget(kCVXTargetTypeGroup, identifier).descriptor();
        return descriptor && descriptor->name() ? *descriptor->name() : "";
    }
    static bool joined(CorvexManager& container, const std::string& identifier) {
        auto groups = container.groupManager()->joinedGroups();
        for (const auto& g : groups.value_or(CVXGroupManager::Groups{})) {
            if (g->identifier() == identifier) {
                return true;
            }
        }
        return false;
    }
    std::shared_ptr<UIViewController> root;
};

TEST_F(GroupStartShip, TickedFriendsMakeAPrivateGroupWhoseChatOpensAboveTheAddMenu) {
    Passenger b(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger, "startb");
    Passenger c(*ship_, ship->rest.baseURL(), kThird, "startc");
    ASSERT_TRUE(b.loggedIn && c.loggedIn);
    ASSERT_TRUE(befriend(b));
    ASSERT_TRUE(befriend(c));

    auto launch = openLauncher();
    ASSERT_TRUE(launch);
    ASSERT_TRUE(settled([&] { return launch->tableView().numberOfSections() > 0; }));
    ASSERT_TRUE(tick(*launch, c.address));
    ASSERT_TRUE(tick(*launch, b.address));
    launch->confirmButtonAction();
    launch->confirmButtonAction();  // a second tap while it runs: nothing more
    ASSERT_TRUE(settled([&] { return stack().viewControllers().size() == 3; }, 30));
    EXPECT_EQ(stack().presentedViewController(), nullptr);
    EXPECT_TRUE(dynamic_cast<CVXAddFriendsViewController*>(stack().viewControllers()[1].get()));
    auto* chat = dynamic_cast<CVXConversationTaking*>(stack().topViewController());
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(chat->conversation(), nullptr);
    const auto target = chat->conversation()->target();
    EXPECT_EQ(target.type(), kCVXTargetTypeGroup);
    const std::string group = target.identifier().value_or("");
    ASSERT_EQ(launch->createdGroup(), group);
    // Both invited: their containers hear it; the ship names it A、C、B.
    ASSERT_TRUE(
        settled([&] { return joined(*b.container, group) && joined(*c.container, group); }));
    auto made = CorvexManager::sharedInstance()->groupManager()->groupForIdentifier(group);
    ASSERT_TRUE(settled([&] { return groupName(group) == "10000001、10000003、10000002"; }));
    // The chat opened before the group's record came: its title follows,
    // in the bar the passenger sees (the name shortened there to fit, the
    // count whole).
    auto shownTitle = [&] {
        auto* label = stack().navigationBar().titleLabel();
        return label ? label->text() : std::string();
    };
    EXPECT_TRUE(settled([&] {
        return stack().topViewController()->navigationItem().title() ==
                   "\u206810000001、10000003、10000002\u2069(3)" &&
               shownTitle().starts_with("\u206810000001") && shownTitle().ends_with("\u2069(3)");
    })) << shownTitle();
    EXPECT_EQ(CVXGroupInfo(CVXGroupRecord(made)).openness().value_or(-1), kCVXGroupOpennessPrivate);
    size_t count = 0;
    for (const auto& g : CorvexManager::sharedInstance()->groupManager()->joinedGroups().value_or(
             CVXGroupManager::Groups{})) {
        count += groupName(g->identifier()) == "10000001、10000003、10000002";
    }
    EXPECT_EQ(count, 1u);

    // Every friend is a member: nobody to invite; confirming closes.
    stack().popToRootViewControllerAnimated(false);
    auto invite = openInvitation(made, 3);
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->launchCellManager()->sectionCount(), 0u);
    invite->confirmButtonAction();
    ASSERT_TRUE(settled([&] { return stack().presentedViewController() == nullptr; }));
}

TEST_F(GroupStartShip, APublicGroupWithACameraLogoIsFoundAndItsOwnerInvitesAFriend) {
    Passenger b(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger, "startb");
    Passenger c(*ship_, ship->rest.baseURL(), kThird, "startc");
    ASSERT_TRUE(b.loggedIn && c.loggedIn);
    ASSERT_TRUE(befriend(b));
    ASSERT_TRUE(befriend(c));
    using platform::device::Camera;
    Camera::setFolder({});
    photofixtures::writeSolid(Camera::defaultFolder() / "still.png", 640, 480, 0x20B0A0FF);

    auto launch = openLauncher();
    ASSERT_TRUE(launch);
    ASSERT_TRUE(tick(*launch, b.address));
    harness.tap(*launch->createButton);
    std::shared_ptr<CVXCreateGroupTableViewController> form;
    ASSERT_TRUE(settled([&] {
        form = std::dynamic_pointer_cast<CVXCreateGroupTableViewController>(
            launch->navigationController()->viewControllers().back());
        return form != nullptr;
    }));
    EXPECT_TRUE(launch->launchCellManager()->selectedItems().empty());
    // No logo yet: the groups' default picture.
    EXPECT_NE(form->headImageView->image(), nullptr);
    EXPECT_EQ(form->groupLogo(), nullptr);

    // The name in the editor, as typed.
    const std::string name = " 甲板<b>%@</b>";
    form->tableViewDidSelectRowAtIndexPath(form->tableView(), IndexPath::forRow(1, 0));
    CVXGroupSettingViewController* editor = nullptr;
    ASSERT_TRUE(settled([&] {
        editor = dynamic_cast<CVXGroupSettingViewController*>(
            launch->navigationController()->presentedViewController());
        return editor != nullptr;
    }));
    typeInto(*editor->nickNameTextField, name);
    editor->saveButtonAction();
    ASSERT_TRUE(settled([&] { return form->nameTextField->text() == name; }));

    // The logo from the camera.
    form->customActionSheet(*form->customActionSheet(), 0);
    platform::uikit::ImagePickerController* picker = nullptr;
    ASSERT_TRUE(settled([&] {
        picker = dynamic_cast<platform::uikit::ImagePickerController*>(
            launch->navigationController()->presentedViewController());
        return picker != nullptr;
    }));
    ASSERT_TRUE(picker->takePicture());
    ASSERT_TRUE(settled([&] { return form->groupLogo() != nullptr; }));
    EXPECT_EQ(form->headImageView->image(), form->groupLogo());
    platform::host::HeadlessHost::snapshot(*window, "group-create");

    harness.tap(*form->createButton);
    harness.tap(*form->createButton);
    // Presented from the add menu: the whole stack goes.
    ASSERT_TRUE(settled([&] { return stack().presentedViewController() == nullptr; }, 30));
    EXPECT_TRUE(dynamic_cast<CVXAddFriendsViewController*>(stack().topViewController()));

    // B finds it by its name.
    std::string found;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::atomic<bool> done{false};
        b.container->groupManager()->searchGroupWithKeyword(
            "甲板<b>", 0, 25, [&](const CVXStatusInfo&, const auto& items) {
                for (const auto& item :
                     items.value_or(std::vector<std::shared_ptr<CVXGroupSearchResultItem>>{})) {
                    if (item->groupName() == name) {
                        found = item->groupIdentifier();
                    }
                }
                done = true;
            });
        testsupport::waitUntil([&] { return done.load(); });
        return !found.empty();
    }));
    auto group = CorvexManager::sharedInstance()->groupManager()->groupForIdentifier(found);
    ASSERT_TRUE(settled(
        [&] { return !CVXGroupInfo(CVXGroupRecord(group)).logoUrl().value_or("").empty(); }));

    // A invites C from the group's page: B and C are listed, C is ticked.
    auto invite = openInvitation(group, 1);
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->group(), group);
    EXPECT_EQ(invite->launchCellManager()->sectionCount(), 1u);
    EXPECT_EQ(invite->launchCellManager()->numberOfRowsInSection(0), 2u);
    ASSERT_TRUE(tick(*invite, c.address));
    platform::host::HeadlessHost::snapshot(*window, "group-invite");
    invite->confirmButtonAction();
    ASSERT_TRUE(settled([&] { return stack().presentedViewController() == nullptr; }));
    ASSERT_TRUE(settled([&] { return joined(*c.container, found); }));
    EXPECT_FALSE(joined(*b.container, found));

    // A form on a stack that was not presented: success pops it to its root.
    stack().popToRootViewControllerAnimated(false);
    auto second = std::dynamic_pointer_cast<CVXCreateGroupTableViewController>(
        c_nextStoryBoard(*root, "Group", "CreateGroupTableViewController"));
    ASSERT_TRUE(settled([&] { return stack().topViewController() == second.get(); }));
    second->nameTextField->setText("Deck Two");
    harness.tap(*second->createButton);
    ASSERT_TRUE(settled([&] { return stack().topViewController() == root.get(); }, 30));
    EXPECT_TRUE(alertMessage().empty());
}

TEST_F(GroupStartShip, FailuresKeepThePicksAndAFailedInvitationKeepsItsGroup) {
    Passenger b(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger, "startb");
    ASSERT_TRUE(b.loggedIn);
    auto friendOf = [](const std::string& id) {
        return std::make_shared<CVXFriend>(id, nullptr, std::weak_ptr<CVXManagerProvider>{});
    };
    // A name past the ship's bound: refused, nothing made, picks kept.
    const std::string tooLong(1200, 'x');
    // The sources outlive this case in rebuilds already under way: they
    // hold copies.
    const std::string bAddress = b.address;
    auto launch = openLauncher([=] {
        return std::vector<CVXPickerFriend>{{friendOf(bAddress), tooLong}};
    });
    ASSERT_TRUE(launch);
    ASSERT_TRUE(tick(*launch, b.address));
    launch->confirmButtonAction();
    ASSERT_TRUE(settled([&] { return !alertMessage().empty(); }));
    EXPECT_EQ(alertMessage(), "请求失败");  // the service's refusal, as the module words it
    closeAlert();
    EXPECT_FALSE(launch->createdGroup());
    EXPECT_FALSE(launch->isBusy());
    EXPECT_EQ(launch->launchCellManager()->selectedItems().size(), 1u);
    platform::foundation::NotificationCenter::defaultCenter().post("note.hide.maskviews");
    ASSERT_TRUE(settled([&] { return stack().presentedViewController() == nullptr; }));

    // Somebody who is not aboard: the group is made, the invitation fails
    // and the picker stays; confirming again invites into the same group.
    const std::string huge = "<b>%@</b>" + std::string(200, 'y');
    launch = openLauncher([=] {
        return std::vector<CVXPickerFriend>{{friendOf("10000009@ship.local"), "Ghost"},
                                            {friendOf(bAddress), huge}};
    });
    ASSERT_TRUE(tick(*launch, "10000009@ship.local"));
    launch->confirmButtonAction();
    ASSERT_TRUE(settled([&] { return !alertMessage().empty(); }));
    closeAlert();
    ASSERT_TRUE(launch->createdGroup());
    const std::string group = *launch->createdGroup();
    EXPECT_FALSE(launch->isBusy());
    EXPECT_NE(stack().presentedViewController(), nullptr);
    EXPECT_EQ(launch->launchCellManager()->selectedItems().size(), 1u);
    launch->confirmButtonAction();
    ASSERT_TRUE(settled([&] { return !alertMessage().empty(); }));
    closeAlert();
    EXPECT_EQ(launch->createdGroup(), group);
    // Untick the ghost, tick B: B joins that group; the chat opens.
    ASSERT_TRUE(tick(*launch, "10000009@ship.local"));
    ASSERT_TRUE(tick(*launch, b.address));
    launch->confirmButtonAction();
    ASSERT_TRUE(settled([&] { return stack().presentedViewController() == nullptr; }, 30));
    ASSERT_TRUE(settled([&] { return joined(*b.container, group); }));
    ASSERT_TRUE(settled([&] { return groupName(group) == "10000001、Ghost"; }));

    // Inviting somebody not aboard from the group's page: the service's
    // refusal in an alert; the screen stays with its pick.
    auto made = CorvexManager::sharedInstance()->groupManager()->groupForIdentifier(group);
    auto invite = openInvitation(made, 2, [=] {
        return std::vector<CVXPickerFriend>{{friendOf("10000009@ship.local"), "Ghost"}};
    });
    ASSERT_TRUE(invite);
    ASSERT_TRUE(tick(*invite, "10000009@ship.local"));
    invite->confirmButtonAction();
    ASSERT_TRUE(settled([&] { return !alertMessage().empty(); }));
    closeAlert();
    EXPECT_NE(stack().presentedViewController(), nullptr);
    EXPECT_EQ(invite->launchCellManager()->selectedItems().size(), 1u);
    invite->cancelAction();
    ASSERT_TRUE(settled([&] { return stack().presentedViewController() == nullptr; }));
    stack().popToRootViewControllerAnimated(false);

    // Markup and a long name go into the name as they stand.
    launch = openLauncher([=] { return std::vector<CVXPickerFriend>{{friendOf(bAddress), huge}}; });
    ASSERT_TRUE(tick(*launch, b.address));
    launch->confirmButtonAction();
    ASSERT_TRUE(settled([&] { return stack().presentedViewController() == nullptr; }, 30));
    ASSERT_TRUE(launch->createdGroup());
    ASSERT_TRUE(settled([&] { return groupName(*launch->createdGroup()) == "10000001、" + huge; }));
}

}  // namespace
