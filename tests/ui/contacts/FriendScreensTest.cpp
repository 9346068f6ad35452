// The friend screens one behaviour at a time, on the local ship: where the
// request form returns, its default reason, clear button and cabin choice,
// a failed request; the settings' black list asked, cancelled and switched
// off, a failed removal; the finder's cards, a refusal, two cards of one
// passenger and a friend; the add menu's entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "modules/account/CVXAccountManager.h"
#include "modules/friends/CVXFriend.h"
#include "modules/friends/CVXFriendApply.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "platform/device/AddressBook.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/TextInput.h"
#include "tests/support/ShipPassenger.h"
#include "tests/ui/SecondPassenger.h"
#include "tests/ui/ShipScreenTest.h"
#include "ui/contacts/CVXAddFriendsViewController.h"
#include "ui/contacts/CVXCheckFriendsViewController.h"
#include "ui/contacts/CVXFriendSettingTableViewController.h"
#include "ui/contacts/CVXNewFriendsTableViewController.h"
#include "ui/contacts/CVXPhoneListTableViewController.h"
#include "ui/personal/CVXQRCodeViewController.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace {

using platform::device::AddressBook;
using platform::device::AddressBookPerson;
using platform::uikit::IndexPath;
using Passenger = screentests::SecondPassenger;
using screentests::ShipScreenTest;
using testsupport::LocalShip;

// The login alone is not an identifier: the managers look people up by login plus the ship's
// domain, so both are joined here once.
const std::string kB = std::string(LocalShip::kOtherPassenger) + "@ship.local";

// Stands in for the screen behind the form and keeps each user it is told about. The tests wait
// for the list to fill as the sign that a request went out, and check that it stays empty after a
// failure.
struct Sent : CVXCheckFriendsViewControllerDeleagate {
    std::vector<std::shared_ptr<CVXUser>> users;
    void addFriendState(const std::shared_ptr<CVXUser>& user) override { users.push_back(user); }
};

// The helpers build a stack directly, without walking through the menus, and return the screen on
// top. Each call gives the window a new root, so one test can open several stacks in turn.
class FriendScreens : public ShipScreenTest {
protected:
    // The asker and the status belong to AddressBook as a whole, not to one test. An asker left
    // behind could hold references to a finished test's locals, such as the counter in the refusal
    // test, and a remembered answer would keep the next test from being asked.
    void TearDown() override {
        AddressBook::setAsker(nullptr);
        AddressBook::setAuthorizationStatus(platform::device::AuthorizationStatus::NotDetermined);
        ShipScreenTest::TearDown();
    }
    // A passenger who is not on board this time.
    std::shared_ptr<CVXUser> userC() {
        return CorvexManager::sharedInstance()->userManager()->userForIdentifier(
            "10000009@ship.local");
    }
    std::shared_ptr<CVXUser> userB() {
        return CorvexManager::sharedInstance()->userManager()->userForIdentifier(kB);
    }
    // A stack of plain screens under a form for `user`.
    std::shared_ptr<CVXCheckFriendsViewController> formOver(
        std::vector<std::shared_ptr<UIViewController>> below, long backDeep,
        std::shared_ptr<CVXUser> user) {
        // `below` must hold at least one screen, since front() of an empty vector is undefined.
        // Its first entry becomes the root and the others follow in order, so an index into
        // `below` is also an index into the stack, with the form one past the last.
        auto nav = UINavigationController::withRoot(below.front());
        window->setRootViewController(nav);
        for (size_t i = 1; i < below.size(); ++i) {
            nav->pushViewController(below[i], false);
        }
        auto form = std::dynamic_pointer_cast<CVXCheckFriendsViewController>(
            UIStoryboard::storyboardWithName("Friend")->instantiateViewControllerWithIdentifier(
                "CheckFriendViewController"));
        // User and depth are set before the push, so the form already has them whenever its view
        // loads.
        form->setUser(std::move(user));
        form->setBackDeep(backDeep);
        nav->pushViewController(form, false);
        UIViewController::finishTransitions();
        return form;
    }
    // Makes a new settings screen on each call, so its switches show what the friend holds and not
    // what an earlier screen was left at. A null friend is allowed; the black list test opens one
    // that way.
    std::shared_ptr<CVXFriendSettingTableViewController> settingsFor(std::shared_ptr<CVXFriend> f) {
        auto root = std::make_shared<UIViewController>();
        auto nav = UINavigationController::withRoot(root);
        window->setRootViewController(nav);
        auto settings = std::dynamic_pointer_cast<CVXFriendSettingTableViewController>(
            UIStoryboard::storyboardWithName("Friend")->instantiateViewControllerWithIdentifier(
                "FriendSettingTableViewController"));
        settings->setFriend(std::move(f));
        nav->pushViewController(settings, false);
        UIViewController::finishTransitions();
        return settings;
    }
    // Opening the finder is enough to start its work: the tests call nothing more and just wait
    // for bookList() to stop being null. Cards and asker must therefore be in place before this
    // call.
    std::shared_ptr<CVXPhoneListTableViewController> openFinder() {
        auto root = std::make_shared<UIViewController>();
        window->setRootViewController(UINavigationController::withRoot(root));
        auto finder = std::dynamic_pointer_cast<CVXPhoneListTableViewController>(
            c_nextStoryBoard(*root, "Friend", "PhoneListTableViewController"));
        UIViewController::finishTransitions();
        return finder;
    }
    static void writeCards(const std::string& text) {
        // The folder may not exist yet, and a stream cannot create it. The unnamed stream closes
        // at the end of its statement, so the whole text is on disk before a finder opens; a
        // second call replaces the first text.
        std::filesystem::create_directories(AddressBook::defaultFolder());
        std::ofstream(AddressBook::defaultFolder() / "people.vcf") << text;
    }
    // Gives null when there is no such row or the cell is of another type. Callers use the result
    // unchecked, so they assert the size of the list first.
    std::shared_ptr<CVXPhoneListTableViewCell> finderRow(CVXPhoneListTableViewController& finder,
                                                         int row) {
        return std::dynamic_pointer_cast<CVXPhoneListTableViewCell>(
            finder.tableView().cellForRowAtIndexPath(IndexPath::forRow(row, 0)));
    }
};

TEST_F(FriendScreens, TheFormReturnsWhereItsOpenerAsksOnceTheToastIsOver) {
    logInDirectly();
    struct Case {
        const char* what;
        size_t below;
        // Counted from the top with the form included: the return lands on index stack size minus
        // depth. Three screens and the form make four, so depth 3 gives index 1 and depth 2 gives
        // index 2.
        long backDeep;
        bool scanner;
        // Index into `below` of the screen that must be on top after the return.
        size_t expectedTop;
    };
    // The last three rows leave the plain count. A scanner at the landing place is passed over, so
    // 4 - 3 = 1 becomes 0; depth 5 on a stack of three would be -2 and ends at the root; depth 0
    // also goes to the root.
    const Case cases[] = {
        {"contacts → profile → form", 3, 3, false, 1},
        {"finder → form", 3, 2, false, 2},
        {"scanner → profile → form", 3, 3, true, 0},
        {"a depth past the stack", 2, 5, false, 0},
        {"no depth", 2, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<UIViewController>> below;
        // The scanner sits at index 1, exactly where depth 3 would land on a stack of four, so the
        // case fails if the form does not step past it.
        for (size_t i = 0; i < c.below; ++i) {
            below.push_back(c.scanner && i == 1 ? std::make_shared<CVXQRCodeViewController>()
                                                : std::make_shared<UIViewController>());
        }
        auto form = formOver(below, c.backDeep, userC());
        auto sent = std::make_shared<Sent>();
        form->setDelegate(sent);
        harness.tap(*form->sendButton);
        ASSERT_TRUE(harness.pumpUntil([&] { return !sent->users.empty(); }, 10));
        // Told at once; the form stays while the toast shows.
        EXPECT_EQ(sent->users.front(), userC());
        EXPECT_EQ(harness.topViewController(), form.get());
        ASSERT_TRUE(harness.pumpUntil(
            [&] { return harness.topViewController() == below[c.expectedTop].get(); }, 10));
    }

    // Closed while the toast shows: the return does nothing.
    std::vector<std::shared_ptr<UIViewController>> below{std::make_shared<UIViewController>(),
                                                         std::make_shared<UIViewController>()};
    // Depth 2 on a stack of three points at index 1. Once the form is popped by hand the stack has
    // two screens, and a return that still ran would count down to index 0, which the last check
    // would notice.
    auto form = formOver(below, 2, userC());
    auto sent = std::make_shared<Sent>();
    form->setDelegate(sent);
    harness.tap(*form->sendButton);
    ASSERT_TRUE(harness.pumpUntil([&] { return !sent->users.empty(); }, 10));
    form->navigationController()->popViewControllerAnimated(false);
    UIViewController::finishTransitions();
    // Drops the test's own reference, so the form is free to go away while its return is still
    // pending.
    form.reset();
    // The condition never holds, so this just runs the loop until the toast's time is over, with
    // half a second to spare.
    harness.pumpUntil([] { return false; }, CVXCheckFriendsViewController::kToastSeconds + 0.5);
    EXPECT_EQ(harness.topViewController(), below[1].get());
}

TEST_F(FriendScreens, AnEmptyReasonSendsTheDefaultAndTheCabinChoiceIsStoredOnlyOnceSent) {
    logInDirectly();
    // B is logged in on a second session, so the test can read the request as it arrives on his
    // side.
    Passenger b(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger);
    ASSERT_TRUE(b.loggedIn);
    // The settings name B by his login name, which his profile tells.
    auto info = userB()->info();
    info->synchronize();
    ASSERT_TRUE(harness.pumpUntil([&] { return info->storedObject() != nullptr; }, 10));
    auto form = formOver({std::make_shared<UIViewController>()}, 1, userB());
    // No grant stored: the switch starts off. Turning it without sending
    // stores nothing.
    EXPECT_FALSE(form->cabinVisibleSwitch->isOn());
    // On, off, on: an odd number of taps ends at on, and each change is a chance for a grant to be
    // stored too early.
    harness.tap(*form->cabinVisibleSwitch);
    harness.tap(*form->cabinVisibleSwitch);
    harness.tap(*form->cabinVisibleSwitch);
    EXPECT_TRUE(form->cabinVisibleSwitch->isOn());
    // Gives a stray write time to arrive; checked at once, the grant could look untouched merely
    // because nothing had run yet.
    harness.pumpUntil([] { return false; }, 0.5);
    auto grant = userB()->permissionSettingInfoforUser(true);
    EXPECT_FALSE(grant->property("cabinvisible").toBool());

    harness.tap(*form->sendButton);
    std::shared_ptr<CVXFriendApply> request;
    ASSERT_TRUE(harness.pumpUntil(
        [&] {
            // The list is empty until the request reaches B. The first entry is kept outside the
            // lambda for the checks that follow.
            auto list = b.container->friendApplyManager()->friendApplys();
            request = list.empty() ? nullptr : list.front();
            return request != nullptr;
        },
        20));
    EXPECT_EQ(request->reason(),
              platform::foundation::localizedString("STR_APPLY_ADD_FRIEND_REASON"));
    // If the lookup gave back the key for want of a text, the check above would compare the key
    // with itself and pass. This one makes sure that a real sentence was sent.
    EXPECT_NE(request->reason(), "STR_APPLY_ADD_FRIEND_REASON");
    ASSERT_TRUE(harness.pumpUntil(
        [&] {
            // Fetched again on each round, because the grant is stored some time after the request
            // is seen on B's side; a null grant counts as not yet there.
            auto g = userB()->permissionSettingInfoforUser(true);
            return g && g->property("cabinvisible").toBool();
        },
        20));
}

TEST_F(FriendScreens, TheClearButtonShowsWithTextStaysWhenTypedAwayAndClears) {
    auto form = formOver({std::make_shared<UIViewController>()}, 1, userB());
    // The form takes the focus by itself, which is why the typing below needs no tap on the field
    // first.
    EXPECT_TRUE(form->contentTextField->isFirstResponder());
    EXPECT_EQ(form->deleteButton->alpha(), 0);
    harness.type("a");
    EXPECT_EQ(form->deleteButton->alpha(), 1);
    harness.pressKey(platform::uikit::EditKey::Backspace);
    EXPECT_EQ(form->contentTextField->text(), "");
    // Emptying the field by keyboard leaves the button visible; in this test it goes back to alpha
    // 0 when it is pressed itself.
    EXPECT_EQ(form->deleteButton->alpha(), 1);
    harness.type("再来");
    harness.tap(*form->deleteButton);
    EXPECT_EQ(form->contentTextField->text(), "");
    EXPECT_EQ(form->deleteButton->alpha(), 0);
}

TEST_F(FriendScreens, AFailedRequestShowsTheErrorAndKeepsTheForm) {
    logInDirectly();
    // A request without an address cannot go out.
    auto nobody = CorvexManager::sharedInstance()->userManager()->userForIdentifier("");
    auto below = std::make_shared<UIViewController>();
    // With two screens below, depth 2 would return to index 1. A form that left in spite of the
    // error would thus show another screen on top.
    auto form = formOver({below, std::make_shared<UIViewController>()}, 2, nobody);
    auto sent = std::make_shared<Sent>();
    form->setDelegate(sent);
    harness.tap(*form->sendButton);
    ASSERT_TRUE(harness.pumpUntil([&] { return !alertMessage().empty(); }, 10));
    EXPECT_EQ(alertMessage(), platform::foundation::localizedString("ERROR_REQUEST_ERROR"));
    closeAlert();
    // Waits as long as a successful request would take to leave the form, so that a late return is
    // caught too.
    harness.pumpUntil([] { return false; }, CVXCheckFriendsViewController::kToastSeconds + 0.5);
    EXPECT_EQ(harness.topViewController(), form.get());
    EXPECT_TRUE(sent->users.empty());
}

TEST_F(FriendScreens, TheBlackListAsksCancelTurnsItOffAndOffLeavesTheListAlone) {
    logInDirectly();
    auto f = CorvexManager::sharedInstance()->friendManager()->friendForIdentifier(kB);
    auto settings = settingsFor(f);
    EXPECT_FALSE(settings->blackListSwitch->isOn());
    // Turning the switch on opens the question and stores nothing yet; the friend changes with the
    // confirming button.
    harness.tap(*settings->blackListSwitch);
    EXPECT_EQ(alertMessage(), "确定要加入黑名单吗?");
    ASSERT_TRUE(harness.pressAlertButton("取消"));
    EXPECT_FALSE(settings->blackListSwitch->isOn());
    EXPECT_FALSE(f->isInBlacklist());

    harness.tap(*settings->blackListSwitch);
    ASSERT_TRUE(harness.pressAlertButton("确定"));
    EXPECT_TRUE(f->isInBlacklist());
    // Off changes nothing; the screen opened again shows it on.
    harness.tap(*settings->blackListSwitch);
    EXPECT_FALSE(settings->blackListSwitch->isOn());
    EXPECT_TRUE(alertMessage().empty());
    EXPECT_TRUE(f->isInBlacklist());
    // A second screen for the same friend reads his stored state, so its switch is on although the
    // first screen's was just turned off.
    settings = settingsFor(f);
    EXPECT_TRUE(settings->blackListSwitch->isOn());
    // The switch does not take B off the list, as shown above, so the test does it through the
    // friend itself.
    f->removeFromBlacklist();

    // Opened without a friend: nothing to change.
    settings = settingsFor(nullptr);
    EXPECT_FALSE(settings->messageNewSwitch->isEnabled());
    EXPECT_FALSE(settings->deleteButton->isEnabled());
    // Called directly, since a disabled button takes no taps; without a friend the action must
    // leave the screen where it is.
    settings->deleteButtonAction();
    EXPECT_EQ(harness.topViewController(), settings.get());
}

TEST_F(FriendScreens, AFailedRemovalShowsItsTextAndStays) {
    // Not logged in: the server cannot be asked.
    auto f = CorvexManager::sharedInstance()->friendManager()->friendForIdentifier(kB);
    auto settings = settingsFor(f);
    harness.tap(*settings->deleteButton);
    ASSERT_TRUE(harness.pumpUntil([&] { return !alertMessage().empty(); }, 10));
    closeAlert();
    // The alert alone does not prove that the screen stays; a return set off by the removal could
    // still follow it.
    harness.pumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(harness.topViewController(), settings.get());
}

// The conversion works on plain values, so this test needs neither the ship nor a window.
TEST(CVXPhoneListTableViewController, CardsBecomeRecordsWithoutDashesAndWithoutEmptyOnes) {
    // Each person has a full name, a given name, a family name and the numbers. The full name
    // wins; without it the given and family names are joined by a blank, and a missing one leaves
    // no blank behind, as with Anna. Nobody has no number and is dropped, so four people give
    // three records.
    std::vector<AddressBookPerson> people{
        {"张 三", "三", "张", {"138-0013-8000", "+86 10 6552 0000", "(0)8-1"}},
        {"", "John", "Smith", {"555-0100"}},
        {"", "Anna", "", {"1"}},
        {"Nobody", "", "", {}},
    };
    auto records = CVXPhoneRecordsFromPeople(people);
    ASSERT_EQ(records.size(), 3u);
    // Dashes go, while plus signs, blanks and brackets stay: "(0)8-1" becomes "(0)81", and "+86 10
    // 6552 0000" is unchanged.
    EXPECT_EQ(records[0]->name(), "张 三");
    EXPECT_EQ(records[0]->phones(),
              (std::vector<std::string>{"13800138000", "+86 10 6552 0000", "(0)81"}));
    EXPECT_EQ(records[1]->name(), "John Smith");
    EXPECT_EQ(records[2]->name(), "Anna");
}

TEST_F(FriendScreens, ARefusedAddressBookIsNeitherReadNorSent) {
    logInDirectly();
    writeCards("BEGIN:VCARD\r\nFN:B\r\nTEL:13800000002\r\nEND:VCARD\r\n");
    int asked = 0;
    // Answers at once and counts the questions. It refers to a local of this test, which holds
    // because TearDown clears the asker.
    AddressBook::setAsker([&](std::function<void(bool)> answer) {
        ++asked;
        answer(false);
    });
    auto finder = openFinder();
    // Null means that the finder is still at work, while an empty list is a finished result.
    // Waiting for non-null keeps the two apart.
    ASSERT_TRUE(harness.pumpUntil([&] { return finder->bookList() != nullptr; }, 10));
    EXPECT_TRUE(finder->bookList()->empty());
    EXPECT_EQ(finder->tableView().numberOfRowsInSection(0), 0);
    EXPECT_EQ(asked, 1);
    // Asked once: the refusal is remembered.
    finder = openFinder();
    ASSERT_TRUE(harness.pumpUntil([&] { return finder->bookList() != nullptr; }, 10));
    EXPECT_EQ(asked, 1);
}

TEST_F(FriendScreens, TwoCardsOfOnePassengerAreListedAFriendCannotBeAskedAndMarksStay) {
    logInDirectly();
    // The server pushes roster changes to a session that has read its roster. Without this, A
    // might never learn below that B has become a friend.
    CorvexManager::sharedInstance()->friendManager()->synchronizeFriends();
    Passenger b(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger);
    ASSERT_TRUE(b.loggedIn);
    ASSERT_TRUE(b.updateProfile(
        [](CVXUserInfo& info) { info.setProperty("phone", CVXValue("13800000002")); }));
    // The first card loses its dashes and becomes 13800000002, the second has that form already,
    // and both match B's profile. Two cards of one passenger stay two rows, each under its own
    // card's name and in the order of the file.
    writeCards(
        "BEGIN:VCARD\r\nFN:B at home\r\nTEL:138-0000-0002\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:B at sea\r\nTEL:13800000002\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:B with blanks\r\nTEL:138 0000 0002\r\nEND:VCARD\r\n");
    AddressBook::setAsker([](std::function<void(bool)> answer) { answer(true); });
    auto finder = openFinder();
    ASSERT_TRUE(harness.pumpUntil([&] { return finder->bookList() != nullptr; }, 20));
    // Blanks stay: that card matches nobody.
    ASSERT_EQ(finder->bookList()->size(), 2u);
    EXPECT_EQ(finderRow(*finder, 0)->titleLabel->text(), "B at home");
    EXPECT_EQ(finderRow(*finder, 1)->titleLabel->text(), "B at sea");
    EXPECT_TRUE(finderRow(*finder, 0)->addButton->isEnabled());

    // Asked: the visible first row is marked, and the mark survives a reload.
    finder->addFriendState(userB());
    // The finder was told directly here, as the form tells its delegate; no request has gone out
    // yet, so the title comes from that call alone.
    EXPECT_EQ(finderRow(*finder, 0)->addButton->currentTitle(), "等待确认");
    // A reload sets the rows up again, so the mark has to come from something the finder keeps and
    // not from the old button's title.
    finder->tableView().reloadData();
    EXPECT_EQ(finderRow(*finder, 0)->addButton->currentTitle(), "等待确认");

    // Once a friend, he cannot be asked again.
    auto applys = CorvexManager::sharedInstance()->friendApplyManager();
    applys->applyAddUser(kB, "hi", nullptr);
    const std::string a = std::string(LocalShip::kPassenger) + "@ship.local";
    // B can agree to a request only after it has reached him, so the test waits for it first.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return b.container->friendApplyManager()->friendApplys().size() == 1; }));
    ASSERT_FALSE(b.container->friendApplyManager()->agreeUserApply(a).isError());
    // The agreement happens in B's session and reaches A later by way of the server; a finder
    // opened before that would still take B for a stranger.
    ASSERT_TRUE(harness.pumpUntil([&] { return userB()->isFriend(); }, 20));
    // A new finder carries no mark from the first one, so the disabled buttons below come from the
    // friendship. Both rows are checked because both cards lead to the same passenger.
    finder = openFinder();
    ASSERT_TRUE(harness.pumpUntil([&] { return finder->bookList() != nullptr; }, 20));
    ASSERT_EQ(finder->bookList()->size(), 2u);
    EXPECT_FALSE(finderRow(*finder, 0)->addButton->isEnabled());
    EXPECT_FALSE(finderRow(*finder, 1)->addButton->isEnabled());
}

TEST_F(FriendScreens, TheAddMenusEntriesOpenTheScenesTheirTextsName) {
    // One entry of the menu: the text to look for, the scene it must open, and whether that scene
    // is presented over the menu or pushed onto its stack.
    struct Case {
        const char* entry;
        const char* storyboard;
        const char* scene;
        bool presented;
        int64_t tag;  // the entry's button, as the scene's readers know it
    };
    const Case cases[] = {
        {"扫一扫", "Individual", "QRCodeViewController", false, 200},
        {"查找群", "Group", "SearchGroupTableViewController", false, 202},
        {"发起群聊", "Group", "LaunchGroupTableViewController", true, 203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Each entry starts from a new root and menu, so a scene opened by the entry before cannot
        // cover this one.
        auto root = std::make_shared<UIViewController>();
        window->setRootViewController(UINavigationController::withRoot(root));
        auto menu = std::dynamic_pointer_cast<CVXAddFriendsViewController>(
            c_nextStoryBoard(*root, "Friend", "AddFriendsViewController"));
        UIViewController::finishTransitions();
        // A finger on the entry's text.
        UILabel* text = nullptr;
        for (const auto& sub : menu->shipCabinView->subviews()) {
            if (auto* label = dynamic_cast<UILabel*>(sub.get());
                label && label->text() == c.entry) {
                text = label;
            }
        }
        ASSERT_NE(text, nullptr);
        // The label's frame is taken out of its parent's coordinates, since the tap needs a point
        // that does not depend on where the menu nests its views.
        const auto frame = text->convertRectToView(text->bounds(), nullptr);
        const CGPoint middle{frame.origin.x + frame.size.width / 2,
                             frame.origin.y + frame.size.height / 2};
        // Asks which view would really receive a touch at the middle of the text. A label placed
        // over its button and taking the touch itself would make the cast null.
        auto* under = dynamic_cast<UIButton*>(
            window->hitTest(window->convertPointFromView(middle, nullptr), nullptr));
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->tag(), c.tag);
        harness.tapAt(middle);
        UIViewController::finishTransitions();
        auto* shown = harness.topViewController();
        ASSERT_NE(shown, menu.get());
        // Tells the two ways of opening apart: a pushed scene also becomes the top screen, but
        // leaves the presented one null.
        EXPECT_EQ(c.presented, menu->navigationController()->presentedViewController() != nullptr);
        // The scene itself, or its stand-in named after it.
        if (platform::uikit::Storyboard::hasScene(c.storyboard, c.scene)) {
            // Asserted first, because the next line goes through the pointer.
            ASSERT_TRUE(shown->storyboard());
            EXPECT_EQ(shown->storyboard()->name(), c.storyboard);
            EXPECT_EQ(shown->sceneIdentifier(), c.scene);
        } else {
            EXPECT_EQ(shown->title(), c.scene);
        }
        // A real scene without its module here (the group list) says so in
        // an alert, which would take the next entry's tap.
        if (harness.pumpUntil([&] { return !alertMessage().empty(); }, 1)) {
            ASSERT_TRUE(harness.pressAlertButton("确定"));
        }
    }
    // Any other tag: nothing.
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(UINavigationController::withRoot(root));
    auto menu = std::dynamic_pointer_cast<CVXAddFriendsViewController>(
        c_nextStoryBoard(*root, "Friend", "AddFriendsViewController"));
    UIViewController::finishTransitions();
    auto other = UIButton::buttonWithType(UIButtonType::Custom);
    // 201 lies between the tags used by the entries above and belongs to none of them. The button
    // is in no view, so the action is called by hand.
    other->setTag(201);
    menu->addFriendsMethodButtonAction(*other);
    UIViewController::finishTransitions();
    EXPECT_EQ(harness.topViewController(), menu.get());
}

}  // namespace

namespace {

// The cell is filled from a hand-made request, without ship or table, so each case sets just the
// values it is about.
TEST(CVXNewFriendsListTableViewCell, ShowsTheReasonAsSentAndTheAcceptButtonByAgreement) {
    struct Case {
        const char* what;
        // No value means that the property is never set, which is different from an empty reason:
        // the first shows the standard sentence, the second shows nothing.
        std::optional<std::string> reason;
        bool agreed;
        std::string shown;
        std::string button;
    };
    const Case cases[] = {
        {"no reason", std::nullopt, false, "请求添加你为好友", "接受"},
        {"an empty reason", "", false, "", "接受"},
        {"a pattern-like reason", "%@%n<b>x</b>", false, "%@%n<b>x</b>", "接受"},
        {"agreed", "hi", true, "hi", "已接受"},
    };
    // One cell serves all the cases, as a table reuses its cells, so each filling must replace the
    // text left by the one before.
    CVXNewFriendsListTableViewCell cell(platform::uikit::TableViewCellStyle::Default, "c");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto info = CVXExpandoObject::expando();
        info->setProperty("identifier", CVXValue(kB));
        if (c.reason) {
            info->setProperty("reason", CVXValue(*c.reason));
        }
        info->setProperty("agreed", CVXValue(c.agreed));
        // The request gets no manager and an expired provider; showing it must work from its
        // stored properties alone.
        cell.configureForObject(
            std::make_shared<CVXFriendApply>(info, nullptr, std::weak_ptr<CVXManagerProvider>()),
            IndexPath::forRow(3, 0));
        EXPECT_EQ(cell.contentLabel->text(), c.shown);
        EXPECT_EQ(cell.acceptButton->currentTitle(), c.button);
        EXPECT_EQ(cell.acceptButton->isEnabled(), !c.agreed);
        EXPECT_EQ(cell.acceptButton->layer().borderWidth(), c.agreed ? 0 : 1);
        // The tag carries the row, here 3 from the index path.
        EXPECT_EQ(cell.acceptButton->tag(), 3);
    }
    // A null request changes nothing.
    cell.configureForObject(nullptr, IndexPath::forRow(0, 0));
    // Row 0 was passed with the null request, so a cell that had gone on regardless would now have
    // tag 0.
    EXPECT_EQ(cell.acceptButton->tag(), 3);
}

}  // namespace
