// The contact screens on the local ship, as a finger reaches them: two
// passengers become friends through the modules; A's contacts list B under
// his pinyin initial and follow his rename; A finds B by pinyin and opens his
// profile, whose cabin number stays "***" until B grants it; "发消息" opens
// the chat of B's conversation; a public account's switches are stored; and
// when B ends the friendship A's profile returns to the root.
#include <gtest/gtest.h>

#include <atomic>

#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "messaging/conversations/CVXConversation.h"
#include "messaging/settings/CVXSettingManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/friends/CVXFriend.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/groups/CVXGroupManager.h"
#include "modules/publics/CVXPublicManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/host/HeadlessHost.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/SecondPassenger.h"
#include "tests/ui/ShipScreenTest.h"
#include "ui/chat/CVXConversationDetailViewController.h"
#include "ui/contacts/CVXFriendDetailTableViewController.h"
#include "ui/contacts/CVXFriendListViewController.h"
#include "ui/contacts/CVXPublicDetailTableViewController.h"
#include "ui/shell/CVXScreenContracts.h"

namespace {

using platform::uikit::IndexPath;
using Passenger = screentests::SecondPassenger;
using screentests::ShipScreenTest;
using testsupport::LocalShip;

class ContactsShip : public ShipScreenTest {
protected:
    void SetUp() override {
        ShipScreenTest::SetUp();
        logInDirectly();
    }
    std::shared_ptr<CVXFriendListViewController> openContacts() {
        auto list = std::dynamic_pointer_cast<CVXFriendListViewController>(
            UIStoryboard::storyboardWithName("Friend")->instantiateViewControllerWithIdentifier(
                "friendListViewController"));
        window->setRootViewController(UINavigationController::withRoot(list));
        harness.advance(0.5);
        return list;
    }
    // Where the name shows in the book: (section key, position), or nothing.
    static std::optional<std::pair<std::string, size_t>> placeOf(const CVXContacts& book,
                                                                 const std::string& name) {
        for (size_t s = 0; s < book.sectionCount(); ++s) {
            const auto& items = *book.objectsAtSectionIndex(s);
            for (size_t i = 0; i < items.size(); ++i) {
                auto d = items[i]->target().descriptor();
                if (d && d->name() == name) {
                    return std::make_pair(*book.sectionFromSectionIndex(s), i);
                }
            }
        }
        return std::nullopt;
    }
    void refetchProfile(const std::string& address) {
        harness.pumpUntil([] { return false; }, CVXUser::kInfoFetchExpiry + 0.5);
        CorvexManager::sharedInstance()
            ->userManager()
            ->userForIdentifier(address)
            ->info()
            ->synchronize();
    }
    bool waitForPlace(CVXFriendListViewController& list, const std::string& name,
                      const std::string& section) {
        return harness.pumpUntil(
            [&] {
                auto place = placeOf(*list.contactsArray(), name);
                return place && place->first == section;
            },
            20);
    }
};

TEST_F(ContactsShip, FriendsFoundByPinyinOpenTheirProfileUntilTheFriendshipEnds) {
    Passenger b(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger);
    ASSERT_TRUE(b.loggedIn);
    ASSERT_TRUE(b.updateProfile([](CVXUserInfo& info) {
        info.setProperty("nickname", CVXValue("李雷"));
        info.setProperty("roomTelephone", CVXValue("8123"));
    }));
    // Not yet a friend: B's profile offers the request, shows the placeholders
    // and the star sign alone, and no message or call row.
    {
        auto root = std::make_shared<UIViewController>();
        window->setRootViewController(UINavigationController::withRoot(root));
        auto stranger =
            CorvexManager::sharedInstance()->userManager()->userForIdentifier(b.address);
        auto profile = CVXFriendDetailTableViewController::source(
            *root, CVXFriendDetailItemTypeUser, stranger);
        UIViewController::finishTransitions();
        ASSERT_NE(profile, nullptr);
        ASSERT_TRUE(
            harness.pumpUntil([&] { return profile->displayNameLabel->text() == "李雷"; }, 10));
        EXPECT_EQ(profile->viewState(), CVXFriendDetailViewStateStranger);
        EXPECT_EQ(profile->checkButton->currentTitle(), "添加到通讯录");
        EXPECT_EQ(profile->cityLabel->text(), "城市");
        EXPECT_EQ(profile->ageConstellationLabel->text(), "星座");
        // A stranger's cabin shows unless his own profile hides it: "***"
        // until his settings have been read.
        EXPECT_TRUE(
            harness.pumpUntil([&] { return profile->cabinNumberLabel->text() == "8123"; }, 10))
            << profile->cabinNumberLabel->text();
        auto& table = profile->tableView();
        EXPECT_EQ(table.numberOfRowsInSection(2), 1);
        EXPECT_EQ(table.numberOfRowsInSection(3), 0);
        platform::host::HeadlessHost::snapshot(*window, "profile-stranger");
        harness.selectRow(table, IndexPath::forRow(0, 0));
        EXPECT_EQ(harness.topViewController(), profile.get());
    }
    auto list = openContacts();

    // A asks, B agrees: the contacts list B under "L" with one rebuild per burst.
    std::string a = std::string(LocalShip::kPassenger) + "@ship.local";
    auto applys = CorvexManager::sharedInstance()->friendApplyManager();
    applys->applyAddUser(b.address, "你好", nullptr);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return b.container->friendApplyManager()->friendApplys().size() == 1; }));
    ASSERT_FALSE(b.container->friendApplyManager()->agreeUserApply(a).isError());
    ASSERT_TRUE(harness.pumpUntil(
        [&] {
            return CorvexManager::sharedInstance()->friendManager()->friendForIdentifier(
                       b.address) != nullptr;
        },
        20));
    // Both passengers share this process's user cache, which B's own login
    // filled: once its answer is old enough, A's application asks the ship
    // for B's profile again, as a login's roster step does.
    refetchProfile(b.address);
    ASSERT_TRUE(waitForPlace(*list, "李雷", "L"));
    auto book = list->contactsArray();
    ASSERT_GE(book->sectionCount(), 3u);
    EXPECT_EQ(*book->sectionFromSectionIndex(0), "服务");
    EXPECT_EQ(*book->sectionFromSectionIndex(1), "群");
    platform::host::HeadlessHost::snapshot(*window, "contacts");

    // A letter with nobody under it leaves the list where it is.
    auto& table = list->tableView();
    double before = table.contentOffset().y;
    list->edgeListView(*list->edgeListView(), "M", 14);
    EXPECT_EQ(table.contentOffset().y, before);
    size_t section = list->contactsArray()->sectionIndexForSection("L");

    // Found by pinyin; the row shows the Chinese name uncoloured.
    list->searchFriendsButtonAction();
    harness.type("LILEI");
    harness.advance(0.51);
    auto& panel = *list->popSearchView();
    ASSERT_TRUE(harness.pumpUntil([&] { return panel.filteredObjects().objectCount() == 1; }, 10));
    harness.advance(0.1);
    platform::host::HeadlessHost::snapshot(*window, "contacts-panel");
    harness.selectRow(panel.resultTableView(), IndexPath::forRow(0, 0));
    UIViewController::finishTransitions();
    harness.advance(0.5);
    auto profile = std::dynamic_pointer_cast<CVXFriendDetailTableViewController>(
        std::static_pointer_cast<UIViewController>(
            harness.topViewController()->shared_from_this()));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->viewState(), CVXFriendDetailViewStateFriend);
    ASSERT_TRUE(harness.pumpUntil([&] { return profile->displayNameLabel->text() == "李雷"; }, 10));
    // Nobody granted anything: the number never reaches the label.
    EXPECT_EQ(profile->cabinNumberLabel->text(), "***");
    platform::host::HeadlessHost::snapshot(*window, "profile-friend");

    // "发消息" opens the chat of B's conversation.
    harness.tap(*profile->sendMessageButton);
    UIViewController::finishTransitions();
    harness.advance(0.5);
    auto* chat = dynamic_cast<CVXConversationTaking*>(harness.topViewController());
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(chat->conversation(), nullptr);
    EXPECT_EQ(chat->conversation()->target().identifier(), b.address);
    auto& nav = static_cast<UINavigationController&>(*window->rootViewController());
    nav.popViewControllerAnimated(false);
    harness.advance(0.3);

    // B grants A his cabin; A's application reads the grant, and the profile
    // opened again shows the number.
    auto me = b.container->userManager()->userForIdentifier(a);
    std::atomic<int> granted{0};
    me->configPermissionSettingUsingBlock(
        [](const std::shared_ptr<CVXExpandoObject>& r) {
            r->setProperty("cabinvisible", CVXValue(true));
        },
        [&](const CVXStatusInfo& s) { granted = s.isError() ? 2 : 1; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return granted != 0; }));
    ASSERT_EQ(granted, 1);
    CorvexManager::sharedInstance()->settingManager()->synchronizeCabinVisableWhenAcceptFriend(
        CVXInteractionTarget(kCVXTargetTypeUser, b.address));
    nav.popViewControllerAnimated(false);
    harness.advance(0.3);
    ASSERT_EQ(harness.topViewController(), list.get());
    IndexPath row = IndexPath::forRow(0, int(section) + 1);
    table.scrollToRowAtIndexPath(row, platform::uikit::TableViewScrollPosition::Top, false);
    table.layoutIfNeeded();
    auto cell =
        std::dynamic_pointer_cast<CVXFriendListTableViewCell>(table.cellForRowAtIndexPath(row));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->sectionTitle().text(), "L");
    harness.tap(cell->tileButton(0));
    UIViewController::finishTransitions();
    harness.advance(0.5);
    profile = std::dynamic_pointer_cast<CVXFriendDetailTableViewController>(
        std::static_pointer_cast<UIViewController>(
            harness.topViewController()->shared_from_this()));
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(harness.pumpUntil([&] { return profile->cabinNumberLabel->text() == "8123"; }, 10));

    // B renames himself: the profile's refresh brings the new name to the list.
    ASSERT_TRUE(
        b.updateProfile([](CVXUserInfo& info) { info.setProperty("nickname", CVXValue("Zed")); }));
    refetchProfile(b.address);
    ASSERT_TRUE(waitForPlace(*list, "Zed", "Z"));

    // B ends the friendship: A's profile returns to the root.
    auto f = b.container->friendManager()->friendForIdentifier(a);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->remove().isError());
    ASSERT_TRUE(harness.pumpUntil([&] { return harness.topViewController() == list.get(); }, 20));
}

TEST_F(ContactsShip, APublicAccountOpensOnItsPageWhoseSwitchesAreStored) {
    auto list = openContacts();
    ASSERT_TRUE(harness.pumpUntil(
        [&] { return list->contactsArray()->numberOfObjectsInSectionIndex(0) > 0; }, 20));
    auto& table = list->tableView();
    table.layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<CVXFriendListTableViewCell>(
        table.cellForRowAtIndexPath(IndexPath::forRow(0, 1)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->sectionTitle().text(), "服务号");
    harness.tap(cell->tileButton(0));
    UIViewController::finishTransitions();
    harness.advance(0.5);
    auto page = std::dynamic_pointer_cast<CVXPublicDetailTableViewController>(
        std::static_pointer_cast<UIViewController>(
            harness.topViewController()->shared_from_this()));
    ASSERT_NE(page, nullptr);
    // No stored setting: both on, as the settings give a public account.
    EXPECT_TRUE(page->messageTopSwitch->isOn());
    EXPECT_TRUE(page->messageNewSwitch->isOn());
    EXPECT_EQ(page->groupDescriptView()->flagLabel().text(), "官方号");
    platform::host::HeadlessHost::snapshot(*window, "public-page");

    auto settings = CorvexManager::sharedInstance()->settingManager();
    auto target = page->publicAccount()->target();
    for (bool on : {false, true}) {
        harness.tap(*page->messageNewSwitch);
        EXPECT_EQ(page->messageNewSwitch->isOn(), on);
        EXPECT_EQ(
            settings->notifySettingInfoForTarget(target)->property("enableMessageNotify").toBool(),
            on);
    }
    harness.tap(*page->messageTopSwitch);
    EXPECT_FALSE(
        settings->notifySettingInfoForTarget(target)->property("enableFixMessageAtTop").toBool());

    // "发消息" opens this account's chat, whose own button goes back to this page.
    harness.tap(*page->sendmessageButton);
    UIViewController::finishTransitions();
    harness.advance(0.5);
    auto* chat = dynamic_cast<CVXConversationDetailViewController*>(harness.topViewController());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->conversation()->target(), target);
    auto& nav = static_cast<UINavigationController&>(*window->rootViewController());
    size_t depth = nav.viewControllers().size();
    harness.tap(chat->settingButton());
    UIViewController::finishTransitions();
    harness.advance(0.5);
    EXPECT_EQ(harness.topViewController(), page.get());
    EXPECT_EQ(nav.viewControllers().size(), depth - 1);
}

}  // namespace
