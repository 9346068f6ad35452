// The contacts screen's book and rebuilds, the profile of a friend request,
// and the group header's frames, without a ship: names come from a
// stand-in descriptor provider.
#include <gtest/gtest.h>

#include <thread>

#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "modules/friends/CVXFriend.h"
#include "modules/friends/CVXFriendApply.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "tests/support/TestSupport.h"
#include "ui/contacts/CVXContactsBook.h"
#include "ui/contacts/CVXFriendDetailTableViewController.h"
#include "ui/contacts/CVXFriendListViewController.h"
#include "ui/contacts/widgets/CVXGroupDescriptView.h"

namespace {

using platform::uikit::Harness;
using platform::uikit::IndexPath;

// A roster item that carries nothing but its identifier. The book test stores each entry's display
// name there, so the name can be read back from the item wherever the book has filed it.
std::shared_ptr<CVXRosterItem> rosterItem(const std::string& identifier) {
    auto info = CVXExpandoObject::expando();
    info->setProperty("identifier", CVXValue(identifier));
    return std::make_shared<CVXRosterItem>(info, nullptr);
}

// The entries go in unsorted and the book is then read back by section title. The telephone entry
// "8000" turns up in none of the lists compared here, not even in the services section, which
// stays empty.
TEST(CVXContactsBook, SectionsByKindAndInitialInTheNameOrder) {
    // A name of 20000 letters must be filed by its first letter like a short one, and come back
    // whole.
    const std::string huge(20000, 'q');
    struct Entry {
        CVXFourCC kind;
        std::string name;
    };
    // The Chinese names check filing by the Latin initial of their reading: 安迪 goes under A, and
    // 张三 is the one entry that can bring a Z section about. The empty name, the digit, the markup
    // and the emoji have no such initial and end in "#".
    const Entry entries[] = {
        {kCVXTargetTypeUser, "bob"},       {kCVXTargetTypeUser, "安迪"},
        {kCVXTargetTypeUser, "Andy"},      {kCVXTargetTypeUser, "Alice"},
        {kCVXTargetTypeUser, "7seas"},     {kCVXTargetTypeUser, ""},
        {kCVXTargetTypeUser, "张三"},      {kCVXTargetTypeUser, "<b>%@%n"},
        {kCVXTargetTypeUser, "😀"},         {kCVXTargetTypeUser, huge},
        {kCVXTargetTypeGroup, "Lido"},     {kCVXTargetTypeGroup, "deck"},
        {kCVXTargetTypeTelephone, "8000"},
    };
    std::vector<CVXContactEntry> list;
    for (const auto& e : entries) {
        list.push_back({rosterItem(e.name), e.kind, e.name});
    }
    auto book = CVXBuildContacts(list);
    // Looks a section up by its title first, then reads its items. A null item list is read as an
    // empty one, so a missing section fails the comparison and does not crash the test.
    auto names = [&](const std::string& section) {
        std::vector<std::string> out;
        const auto* items = book->objectsAtSectionIndex(book->sectionIndexForSection(section));
        for (const auto& item : items ? *items : CVXRosterManager::Items{}) {
            out.push_back(item->rosterItemInfo()->property("identifier").toString());
        }
        return out;
    };
    // The two fixed sections lead, the letters follow in order, and "#" comes last. A letter
    // without a user has no section, so B is followed at once by Q.
    EXPECT_EQ(book->allSections(),
              (std::vector<std::string>{"服务", "群", "A", "B", "Q", "Z", "#"}));
    EXPECT_TRUE(names("服务").empty());
    // Case is ignored in the order: by plain bytes "Lido" would come before "deck", since capitals
    // have the lower codes.
    EXPECT_EQ(names("群"), (std::vector<std::string>{"deck", "Lido"}));
    // Within a letter the names in Latin script precede the Chinese ones: 安迪 follows Andy although
    // it was entered before it.
    EXPECT_EQ(names("A"), (std::vector<std::string>{"Alice", "Andy", "安迪"}));
    EXPECT_EQ(names("Q"), std::vector<std::string>{huge});
    EXPECT_EQ(names("#"), (std::vector<std::string>{"", "7seas", "<b>%@%n", "😀"}));
    // Four friends are two rows; the second shows one tile.
    EXPECT_EQ(book->objectsAtSectionIndex(book->sectionIndexForSection("#"), 3, 3).size(), 1u);

    // Nothing at all still gives the two first sections.
    EXPECT_EQ(CVXBuildContacts({})->allSections(), (std::vector<std::string>{"服务", "群"}));
}

// Names for users by identifier, as the user module would give them.
struct Names : CVXDescriptorProvider {
    std::map<std::string, std::string> names;
    // An unknown identifier gives no value, which callers can tell apart from a name that is known
    // but empty.
    std::optional<std::string> nameForIdentifier(const std::string& id) override {
        auto it = names.find(id);
        return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    CVXImageRef avatarForIdentifier(const std::string&) override { return nullptr; }
    CVXImageRef defaultAvatar() override { return nullptr; }
};

// Puts the contacts screens on a window with a virtual clock and its own source of user names. The
// descriptor facade and the default cache are shared by the whole process, so the cache is emptied
// at both ends of a test; names left in it would otherwise reach the next one.
struct ContactsScreens : ::testing::Test {
    // Declared first, so the virtual clock is in place before the window and the harness are built
    // and goes away after them.
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<Names> names = std::make_shared<Names>();
    ContactsScreens() {
        window->makeKeyAndVisible();
        (void)CVXDescriptorFacade::facade()->registerProvider(names, kCVXTargetTypeUser);
        CVXCache::defaultCache().removeAllObjects();
    }
    // The screens leave the window first, then the cached names go, and whatever transition the
    // removal began is run to its end while the clock, window and harness still exist.
    ~ContactsScreens() override {
        window->setRootViewController(nullptr);
        CVXCache::defaultCache().removeAllObjects();
        UIViewController::finishTransitions();
    }
    // The cast yields null when the storyboard scene is of another class than the test expects.
    template <class T>
    std::shared_ptr<T> scene(const std::string& board, const std::string& id) {
        return std::dynamic_pointer_cast<T>(
            UIStoryboard::storyboardWithName(board)->instantiateViewControllerWithIdentifier(id));
    }
    // Polls until the condition holds. Each round gives other threads 2 ms of real time and then
    // moves the virtual clock by 0.02 s, because a rebuild needs both: work done elsewhere and
    // timers that run out.
    bool settle(const std::function<bool()>& done) {
        return testsupport::waitUntil([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            harness.advance(0.02);
            return done();
        });
    }
    // Waits in real time, the virtual clock standing, until the list has
    // armed the wait of `n` rebuild requests: the bus hands each event over
    // on a thread of its own, so one still on its way when the clock moved
    // would start a rebuild of its own.
    bool requested(const CVXFriendListViewController& list, size_t n) {
        return testsupport::waitUntil([&] {
            // Runs what is queued for the main thread without moving the clock, so a request can
            // be counted while the wait it armed cannot run out.
            platform::dispatch::drainMainQueue();
            return list.rebuildRequestCount() >= n;
        });
    }
};

// Five events arrive 0.04 s apart, each one counted as a request before the clock moves. Together
// they may add just one rebuild to the first one made when the list appeared, so the count goes
// from 1 to 2.
TEST_F(ContactsScreens, ABurstOfRosterEventsCausesOneRebuildAndTheOverlayGoes) {
    auto list = scene<CVXFriendListViewController>("Friend", "friendListViewController");
    window->setRootViewController(UINavigationController::withRoot(list));
    ASSERT_TRUE(settle([&] { return list->rebuildCount() == 1; }));
    // The bar is on the window while the list shows.
    EXPECT_EQ(list->edgeListView()->superview(), window.get());

    auto bus = CVXEventBus::sharedInstance();
    // Taken after the first build has ended. The loop counts from this number, so it does not
    // matter how many requests the opening of the screen made.
    const size_t requests = list->rebuildRequestCount();
    for (size_t i = 0; i < 5; ++i) {
        // Even rounds send DescriptorUpdated and odd ones RosterChanged, three and two in all,
        // which shows that both kinds feed the same wait.
        bus->publishEvent(i % 2 ? CVXEvent::RosterChanged : CVXEvent::DescriptorUpdated);
        ASSERT_TRUE(requested(*list, requests + i + 1));
        harness.advance(0.04);
    }
    ASSERT_TRUE(settle([&] { return list->rebuildCount() == 2; }));
    // The loop above stops as soon as the count reaches 2. This extra second lets any timer still
    // pending fire, so that a surplus rebuild would show up as 3.
    harness.advance(1);
    EXPECT_EQ(list->rebuildCount(), 2u);
    // No progress overlay is left on the window.
    for (const auto& v : window->subviews()) {
        EXPECT_EQ(dynamic_cast<platform::uikit::ProgressOverlay*>(v.get()), nullptr);
    }
    // With no entries the table is the requests row and two empty sections,
    // and no index title scrolls.
    auto& table = list->tableView();
    EXPECT_EQ(table.numberOfSections(), 3);
    // Table sections run one ahead of the book's, because section 0 holds the requests row.
    // Section 1 is therefore 服务, the book's section 0.
    EXPECT_EQ(table.numberOfRowsInSection(1), 0);
    // Calls the bar's delegate method directly, as a finger on 服务 would. That section has no row
    // to scroll to, so the table must stay at its resting place, where the offset is the negative
    // top inset.
    list->edgeListView(*list->edgeListView(), "服务", 0);
    EXPECT_EQ(table.contentOffset().y, -table.contentInset().top);
    platform::host::HeadlessHost::snapshot(*window, "contacts-empty");
}

// Follows the data from the roster source through the rebuild to the book, and then uses both ways
// in: the index bar and a tile. The roster has 26 * 3 + 1 = 79 friends, enough for every letter to
// have a section and for the table to scroll.
TEST_F(ContactsScreens, TheIndexBarJumpsToALetterAndATileOpensItsFriend) {
    // Three friends under every letter, four under "D".
    CVXRosterManager::Items roster;
    auto add = [&](const std::string& name) {
        std::string id = "f" + std::to_string(roster.size()) + "@ship.local";
        names->names[id] = name;
        auto info = CVXExpandoObject::expando();
        info->setProperty("identifier", CVXValue(id));
        info->setProperty("type", CVXValue(uint64_t(CVXMakeFourCC("user"))));
        roster.push_back(std::make_shared<CVXRosterItem>(
            info, std::make_shared<CVXFriend>(id, nullptr, std::weak_ptr<CVXManagerProvider>())));
    };
    for (char c = 'A'; c <= 'Z'; ++c) {
        for (int i = 0; i < 3; ++i) {
            // Gives "Aaname", "Abname" and "Acname" for A, and so on up to "Zcname".
            add(std::string(1, c) + std::string(1, char('a' + i)) + "name");
        }
    }
    // Sorts after Daname, Dbname and Dcname, so it is the fourth friend under D and opens that
    // section's second row.
    add("Dzname");
    auto list = scene<CVXFriendListViewController>("Friend", "friendListViewController");
    // Set before the window shows the list, so that the first rebuild reads this roster. The
    // lambda holds its own copy and does not depend on the local vector.
    list->setRosterSource([roster] { return roster; });
    window->setRootViewController(UINavigationController::withRoot(list));
    ASSERT_TRUE(settle([&] { return list->rebuildCount() == 1; }));
    auto& table = list->tableView();
    auto book = list->contactsArray();

    // A finger on "K" (item 12 of the bar): K's first row shows at the top, under
    // the bars and the section's 38-point header.
    auto* bar = list->edgeListView().get();
    // Item 12 because 服务 and 群 are items 0 and 1 and A is item 2, so K is 2 + 10. Twelve steps of
    // item height plus gap lead to its upper edge, and 5 points more land inside it. The null view
    // asks for window coordinates, which the harness taps in.
    CGPoint k = bar->convertPointToView(
        {15, bar->edgeTop() + 12 * (bar->edgeItemHeight() + bar->edgeSpace()) + 5}, nullptr);
    harness.tapAt(k);
    // K is section 12 of the book, hence 13 in the table, after the requests row.
    int kSection = int(book->sectionIndexForSection("K")) + 1;
    // The row's rectangle is in content coordinates; taking off the scroll offset gives its
    // distance from the top of the table as seen on screen.
    double top = table.rectForRowAtIndexPath(IndexPath::forRow(0, kSection)).origin.y -
                 table.contentOffset().y;
    EXPECT_EQ(top, table.contentInset().top + 38);

    // "D" has two rows; the second shows one tile, which opens the fourth friend.
    int dSection = int(book->sectionIndexForSection("D")) + 1;
    // Three tiles to a row: four friends need two rows. It is an assertion because the lines below
    // address row 1.
    ASSERT_EQ(table.numberOfRowsInSection(dSection), 2);
    IndexPath second = IndexPath::forRow(1, dSection);
    // A table hands out cells only for rows on screen, so the row is scrolled into view and laid
    // out before its cell is asked for.
    table.scrollToRowAtIndexPath(second, platform::uikit::TableViewScrollPosition::Middle, false);
    table.layoutIfNeeded();
    auto cell =
        std::dynamic_pointer_cast<CVXFriendListTableViewCell>(table.cellForRowAtIndexPath(second));
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->tile(0).isHidden());
    EXPECT_TRUE(cell->tile(1).isHidden() && cell->tile(2).isHidden());
    EXPECT_TRUE(cell->sectionView().isHidden());
    EXPECT_EQ(cell->tileName(0).text(), "Dzname");
    harness.tap(cell->tileButton(0));
    // The push has to be over before the top controller is read, or the list could still be the
    // one found.
    UIViewController::finishTransitions();
    harness.advance(0.5);
    auto* profile = dynamic_cast<CVXFriendDetailTableViewController*>(harness.topViewController());
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->detailItemType(), CVXFriendDetailItemTypeFriend);
    EXPECT_EQ(profile->displayNameLabel->text(), "Dzname");
    // The bar leaves the window with the list.
    EXPECT_EQ(list->edgeListView()->superview(), nullptr);
}

// Each case opens a fresh profile for the same applicant. Without a reason the page makes up a
// greeting from the name; with one it shows the reason as written. Accepting then fails, and the
// page must stay as it was, ready to be answered again.
TEST_F(ContactsScreens, AFriendRequestStaysToAnswerWhenTheAcceptanceFails) {
    // Format signs and markup in a name must appear as typed, neither filled in nor interpreted.
    names->names["mallory@ship.local"] = "%@%n<b>";
    struct Case {
        std::string reason;
        std::string shown;
    };
    // The name in the greeting stands between U+2068 and U+2069, which isolate its writing
    // direction, so a right-to-left name cannot reorder the sentence around it.
    const Case cases[] = {
        {"", "您好，我是\u2068%@%n<b>\u2069，能交个朋友吗？"},
        {"在甲板上见过", "在甲板上见过"},
    };
    for (const auto& c : cases) {
        auto info = CVXExpandoObject::expando();
        info->setProperty("identifier", CVXValue("mallory@ship.local"));
        info->setProperty("reason", CVXValue(c.reason));
        // No module behind it: the acceptance fails as a refused one would.
        auto apply =
            std::make_shared<CVXFriendApply>(info, nullptr, std::weak_ptr<CVXManagerProvider>());
        auto profile =
            scene<CVXFriendDetailTableViewController>("Friend", "FriendDetailTableViewController");
        profile->setDetailItemType(CVXFriendDetailItemTypeApply);
        profile->setDetailItem(apply);
        window->setRootViewController(UINavigationController::withRoot(profile));
        harness.advance(0.5);
        EXPECT_EQ(profile->speakerLabel->text(), c.shown);
        EXPECT_EQ(profile->checkButton->titleForState(platform::uikit::ControlStateNormal),
                  "通过验证");
        // The cabin number is masked for someone who is not yet a friend.
        EXPECT_EQ(profile->cabinNumberLabel->text(), "***");
        auto& table = profile->tableView();
        EXPECT_EQ(table.numberOfRowsInSection(0), 2);
        EXPECT_EQ(table.numberOfRowsInSection(2), 1);
        // Counted again after the failed acceptance: the failure must not add rows here.
        EXPECT_EQ(table.numberOfRowsInSection(3), 0);
        if (c.reason.empty()) {
            platform::host::HeadlessHost::snapshot(*window, "profile-request");
        }

        harness.tap(*profile->checkButton);
        // The refusal may come back later and from another thread, so the alert is waited for, not
        // expected at once.
        ASSERT_TRUE(settle([&] { return harness.shownAlert() != nullptr; }));
        EXPECT_EQ(profile->viewState(), CVXFriendDetailViewStateApply);
        EXPECT_FALSE(profile->isShowSpeaker());
        EXPECT_EQ(table.numberOfRowsInSection(3), 0);
        // The alert is closed here because the next case waits for any alert at all; one left over
        // would end that wait before its own acceptance had failed.
        harness.pressAlertButton(harness.shownAlert()->buttonTitles().front());
        // Row 0 opens nothing: there is no friend yet.
        harness.selectRow(table, IndexPath::forRow(0, 0));
        EXPECT_EQ(harness.topViewController(), profile.get());
    }
}

// One group header is filled again and again, so each fill has to replace the flag text, widths
// and heights of the last. A second header covers the public account.
TEST(CVXGroupDescriptView, FramesFollowTheFlagAndDescription) {
    auto header = CVXGroupDescriptView::create({0, 0, 320, 75});
    header->setStatus(kCVXDescriptStatusGroup);
    // The first fill keeps the initial flag text, so its width too.
    header->bindControlViewDataImage(nullptr, "Lido", CVXGroupDescriptView::p_openness(0), "");
    EXPECT_EQ(header->flagLabel().frame().size.width, 54);
    EXPECT_EQ(header->contentLabel().frame().size.height, 15);
    EXPECT_FLOAT_EQ(header->heights(), 85);
    EXPECT_EQ(header->viewBackground().frame().size.height, 85);

    // The numbers 1 to 3 become the flag texts for approval needed, private group and public
    // group. Their lengths differ, so the flag's width must be measured anew on each round.
    for (uint64_t openness : {1u, 2u, 3u}) {
        header->bindControlViewDataImage(nullptr, "Lido",
                                         CVXGroupDescriptView::p_openness(openness),
                                         "A long description that takes more than one line "
                                         "in the twelve-point font of the header.");
        double width = header->flagLabel().frame().size.width;
        EXPECT_EQ(header->flagLabel().text(), openness == 1   ? "需要审核"
                                              : openness == 2 ? "私有群"
                                                              : "公开群");
        EXPECT_GT(width, 10);
        // A copy of the frame, so the second fill cannot alter what it is compared with.
        auto before = header->contentLabel().frame();
        // The same data again leaves every frame as it was.
        header->bindControlViewDataImage(nullptr, "Lido", header->flagLabel().text(),
                                         header->contentLabel().text());
        EXPECT_EQ(header->flagLabel().frame().size.width, width);
        EXPECT_EQ(header->contentLabel().frame(), before);
        // 85 was the height with an empty description; a text of several lines must make the
        // header taller than that.
        EXPECT_GT(header->heights(), 85);
    }

    // A public account's description keeps the label's first height.
    auto account = CVXGroupDescriptView::create({0, 0, 320, 75});
    // The status is set before the data is filled in. With null data this header is 90 points high
    // and its flag keeps the initial width of 54.
    account->setStatus(kCVXDescriptStatusPublic);
    account->initViewData(nullptr);
    EXPECT_FLOAT_EQ(account->heights(), 90);
    EXPECT_EQ(account->flagLabel().frame().size.width, 54);
}

}  // namespace
