// The friend screens on the local ship, as a finger goes: A's address book
// holds B's number; A opens the finder from the add menu and asks B with a
// reason, cabin switch off; B agrees; A's contacts show B and A's grant is
// stored hidden. B asks A: A's badge shows 1, the open list keeps the count
// at 0, A accepts from the row and both rosters hold each other. In B's
// settings A stops the announcements for B only and black-lists him: the
// friendship ends on both sides and A's screens return to the root. Markup
// and pattern-like names and reasons show as typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "messaging/settings/CVXSettingManager.h"
#include "modules/friends/CVXFriend.h"
#include "modules/friends/CVXFriendApply.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "platform/device/AddressBook.h"
#include "platform/host/HeadlessHost.h"
#include "tests/ui/SecondPassenger.h"
#include "tests/ui/ShipScreenTest.h"
#include "ui/contacts/CVXAddFriendsViewController.h"
#include "ui/contacts/CVXCheckFriendsViewController.h"
#include "ui/contacts/CVXFriendDetailTableViewController.h"
#include "ui/contacts/CVXFriendListViewController.h"
#include "ui/contacts/CVXFriendSettingTableViewController.h"
#include "ui/contacts/CVXNewFriendsTableViewController.h"
#include "ui/contacts/CVXPhoneListTableViewController.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace {

using platform::device::AddressBook;
using platform::uikit::IndexPath;
using Passenger = screentests::SecondPassenger;
using screentests::ShipScreenTest;
using testsupport::LocalShip;

// What a pattern or a markup engine would change: it must show as typed.
const std::string kOddName = "<b>李雷</b>%@%n";
const std::string kOddReason = "我是%@%s<i>船友</i>";

class FriendsShip : public ShipScreenTest {
protected:
    void SetUp() override {
        ShipScreenTest::SetUp();
        logInDirectly();
        // As the login's roster step does: the server pushes roster changes
        // only to a session that has read the roster.
        CorvexManager::sharedInstance()->friendManager()->synchronizeFriends();
        AddressBook::setAsker([](std::function<void(bool)> answer) { answer(true); });
    }
    void TearDown() override {
        AddressBook::setAsker(nullptr);
        AddressBook::setAuthorizationStatus(platform::device::AuthorizationStatus::NotDetermined);
        ShipScreenTest::TearDown();
    }
    static void writeCards(const std::string& text) {
        std::filesystem::create_directories(AddressBook::defaultFolder());
        std::ofstream(AddressBook::defaultFolder() / "people.vcf") << text;
    }
    static std::string card(const std::string& name, const std::vector<std::string>& phones) {
        std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\n";
        for (const auto& p : phones) {
            out += "TEL;TYPE=CELL:" + p + "\r\n";
        }
        return out + "END:VCARD\r\n";
    }
    bool setOwnPhone(const std::string& phone) {
        // The own profile to change, as the account's set-up fetches it.
        auto accounts = CorvexManager::sharedInstance()->accountManager();
        accounts->synchronizeAccountInfo();
        if (!harness.pumpUntil(
                [&] {
                    auto info = accounts->accountInfo();
                    return info && !info->property("identifier").isNull();
                },
                20)) {
            return false;
        }
        std::atomic<int> done{0};
        accounts->updateInfoUsingBlock(
            [phone](const std::shared_ptr<CVXUserInfo>& info) {
                info->setProperty("phone", CVXValue(phone));
            },
            [&](const CVXStatusInfo& status) { done = status.isError() ? 2 : 1; });
        return testsupport::waitUntil([&] { return done != 0; }) && done == 1;
    }
    std::shared_ptr<CVXFriend> friendOfA(const std::string& address) {
        return CorvexManager::sharedInstance()->friendManager()->friendInListWithIdentifier(
            address);
    }
    UIButton* buttonTitled(UIView& root, const std::string& title) {
        for (const auto& v : root.subviews()) {
            if (auto* b = dynamic_cast<UIButton*>(v.get())) {
                if (b->currentTitle() == title) {
                    return b;
                }
            }
            if (auto* found = buttonTitled(*v, title)) {
                return found;
            }
        }
        return nullptr;
    }
};

TEST_F(FriendsShip, AskFromThePhoneBookAcceptFromTheListAndEndByTheBlackList) {
    Passenger b(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger);
    ASSERT_TRUE(b.loggedIn);
    ASSERT_TRUE(b.updateProfile([](CVXUserInfo& info) {
        info.setProperty("nickname", CVXValue(kOddName));
        info.setProperty("phone", CVXValue("13800000002"));
    }));
    ASSERT_TRUE(setOwnPhone("13800000001"));
    const std::string a = std::string(LocalShip::kPassenger) + "@ship.local";
    // B with dashes; A's own number on two cards; a stranger's number; a card
    // without any number.
    writeCards(card("船友B", {"138-0000-0002"}) + card("我", {"13800000001"}) +
               card("我的另一张", {"138-0000-0001"}) + card("路人", {"999"}) + card("空", {}));

    // The add menu, from the Messages tab's quick menu, then the phone book.
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(UINavigationController::withRoot(root));
    auto menu = std::dynamic_pointer_cast<CVXAddFriendsViewController>(
        c_nextStoryBoard(*root, "Friend", "AddFriendsViewController"));
    UIViewController::finishTransitions();
    ASSERT_NE(menu, nullptr);
    platform::host::HeadlessHost::snapshot(*window, "friends-add-menu");
    auto* phoneBook = buttonTitled(*menu->view(), "");
    ASSERT_NE(phoneBook, nullptr);
    harness.tap(*phoneBook);
    UIViewController::finishTransitions();
    auto finder = std::dynamic_pointer_cast<CVXPhoneListTableViewController>(
        harness.topViewController()->shared_from_this());
    ASSERT_NE(finder, nullptr);
    ASSERT_TRUE(harness.pumpUntil([&] { return finder->bookList() != nullptr; }, 20));
    // Only B: the own number's two cards are gone, the stranger matched none.
    ASSERT_EQ(finder->bookList()->size(), 1u);
    auto row = std::dynamic_pointer_cast<CVXPhoneListTableViewCell>(
        finder->tableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->titleLabel->text(), "船友B");
    EXPECT_TRUE(row->addButton->isEnabled());
    platform::host::HeadlessHost::snapshot(*window, "friends-finder");

    // The form: a reason, the cabin switch off (no grant stored), send.
    harness.tap(*row->addButton);
    UIViewController::finishTransitions();
    auto form = std::dynamic_pointer_cast<CVXCheckFriendsViewController>(
        harness.topViewController()->shared_from_this());
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->cabinVisibleSwitch->isOn());
    EXPECT_EQ(form->backDeep(), 2);
    typeInto(*form->contentTextField, kOddReason);
    EXPECT_EQ(form->deleteButton->alpha(), 1);
    platform::host::HeadlessHost::snapshot(*window, "friends-form");
    harness.tap(*form->sendButton);
    ASSERT_TRUE(harness.pumpUntil([&] { return harness.topViewController() == finder.get(); }, 20));
    EXPECT_EQ(row->addButton->currentTitle(), "等待确认");

    // B sees the request with its reason and agrees.
    std::shared_ptr<CVXFriendApply> request;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        auto list = b.container->friendApplyManager()->friendApplys();
        request = list.empty() ? nullptr : list.front();
        return request != nullptr;
    }));
    EXPECT_EQ(request->reason(), kOddReason);
    ASSERT_FALSE(b.container->friendApplyManager()->agreeUserApply(a).isError());
    ASSERT_TRUE(harness.pumpUntil([&] { return friendOfA(b.address) != nullptr; }, 20));
    // A's grant went out hidden.
    auto grant = friendOfA(b.address)->permissionSettingInfoforUser(true);
    ASSERT_NE(grant, nullptr);
    EXPECT_FALSE(grant->property("cabinvisible").toBool());

    // B ends it and asks A again: A's badge counts one.
    ASSERT_FALSE(b.container->friendManager()->friendInListWithIdentifier(a)->remove().isError());
    ASSERT_TRUE(harness.pumpUntil([&] { return friendOfA(b.address) == nullptr; }, 20));
    b.container->friendApplyManager()->applyAddUser(a, kOddReason, nullptr);
    auto applys = CorvexManager::sharedInstance()->friendApplyManager();
    ASSERT_TRUE(harness.pumpUntil([&] { return applys->unreadApplyCount() == 1; }, 20));
    auto contacts = std::dynamic_pointer_cast<CVXFriendListViewController>(
        c_storyBoard(*root, "Friend", "friendListViewController"));
    window->setRootViewController(UINavigationController::withRoot(contacts));
    harness.advance(0.5);
    auto zero = std::dynamic_pointer_cast<CVXFriendListTableViewCellZero>(
        contacts->tableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->badgeLabel().text(), "1");

    // The list: the count stays 0 while it is open; the row shows B's name
    // and reason as typed.
    harness.selectRow(contacts->tableView(), IndexPath::forRow(0, 0));
    UIViewController::finishTransitions();
    auto requests = std::dynamic_pointer_cast<CVXNewFriendsTableViewController>(
        harness.topViewController()->shared_from_this());
    ASSERT_NE(requests, nullptr);
    ASSERT_TRUE(harness.pumpUntil([&] { return applys->unreadApplyCount() == 0; }, 10));
    ASSERT_TRUE(harness.pumpUntil(
        [&] {
            auto cell = std::dynamic_pointer_cast<CVXNewFriendsListTableViewCell>(
                requests->tableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
            return cell && cell->titleLabel->text() == kOddName;
        },
        20));
    auto cell = std::dynamic_pointer_cast<CVXNewFriendsListTableViewCell>(
        requests->tableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    EXPECT_EQ(cell->contentLabel->text(), kOddReason);
    EXPECT_EQ(cell->acceptButton->currentTitle(), "接受");
    platform::host::HeadlessHost::snapshot(*window, "friends-requests");
    // Not yet agreed: the row opens the profile as a request to answer.
    harness.selectRow(requests->tableView(), IndexPath::forRow(0, 0));
    UIViewController::finishTransitions();
    auto asking = dynamic_cast<CVXFriendDetailTableViewController*>(harness.topViewController());
    ASSERT_NE(asking, nullptr);
    EXPECT_EQ(asking->viewState(), CVXFriendDetailViewStateApply);
    requests->navigationController()->popViewControllerAnimated(false);
    UIViewController::finishTransitions();
    harness.tap(*cell->acceptButton);
    ASSERT_TRUE(harness.pumpUntil(
        [&] {
            auto top = std::dynamic_pointer_cast<CVXNewFriendsListTableViewCell>(
                requests->tableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
            return top && top->acceptButton->currentTitle() == "已接受" &&
                   !top->acceptButton->isEnabled();
        },
        20));
    ASSERT_TRUE(harness.pumpUntil(
        [&] {
            return friendOfA(b.address) != nullptr &&
                   b.container->friendManager()->friendInListWithIdentifier(a) != nullptr;
        },
        20));
    EXPECT_EQ(applys->unreadApplyCount(), 0);
    platform::host::HeadlessHost::snapshot(*window, "friends-requests-accepted");

    // Agreed: the row opens his profile as a friend's; its top row opens
    // his settings, where the announcements go off for him alone.
    auto f = friendOfA(b.address);
    harness.selectRow(requests->tableView(), IndexPath::forRow(0, 0));
    UIViewController::finishTransitions();
    auto profile = std::dynamic_pointer_cast<CVXFriendDetailTableViewController>(
        harness.topViewController()->shared_from_this());
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->viewState(), CVXFriendDetailViewStateFriend);
    // B is on line: his profile shows no 离线 mark.
    EXPECT_TRUE(settled([&] { return profile->statusLabel->isHidden(); }, 10));
    harness.selectRow(profile->tableView(), IndexPath::forRow(0, 0));
    UIViewController::finishTransitions();
    auto settings = std::dynamic_pointer_cast<CVXFriendSettingTableViewController>(
        harness.topViewController()->shared_from_this());
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->friendObject(), f);
    EXPECT_FALSE(settings->canCabinLookedSwitch->isOn());
    EXPECT_FALSE(settings->blackListSwitch->isOn());
    platform::host::HeadlessHost::snapshot(*window, "friends-settings");
    const bool announced = settings->messageNewSwitch->isOn();
    harness.tap(*settings->messageNewSwitch);
    auto stored = f->notifySettingInfo();
    EXPECT_EQ(stored->property("enableMessageNotify").toBool(), !announced);
    auto someoneElse =
        CorvexManager::sharedInstance()->settingManager()->notifySettingInfoForTarget(
            CVXInteractionTarget(kCVXTargetTypeUser, "somebody@ship.local"));
    EXPECT_NE(someoneElse->property("enableMessageNotify").toBool(), !announced);

    // The black list, confirmed: the friendship ends on both sides and A's
    // screens return to the root.
    harness.tap(*settings->blackListSwitch);
    EXPECT_EQ(alertMessage(), "确定要加入黑名单吗?");
    ASSERT_TRUE(harness.pressAlertButton("确定"));
    ASSERT_TRUE(
        harness.pumpUntil([&] { return harness.topViewController() == contacts.get(); }, 20));
    ASSERT_TRUE(harness.pumpUntil(
        [&] {
            return friendOfA(b.address) == nullptr &&
                   b.container->friendManager()->friendInListWithIdentifier(a) == nullptr;
        },
        20));
    EXPECT_TRUE(f->isInBlacklist());
}

}  // namespace
