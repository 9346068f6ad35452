// All passengers on the local ship, reached from the Me tab's header button:
// the list from the REST peer without me, in lettered sections (pinyin for
// Chinese names, "#" last for digits, signs, emoji and empty names), three
// tiles a row, the index bar, the pop-up search by pinyin, a profile opened
// from a tile; and an answer that comes after the screen has gone still
// takes the overlay away.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/host/HeadlessHost.h"
#include "platform/uikit/ProgressOverlay.h"
#include "platform/uikit/Storyboard.h"
#include "tests/ui/ShipScreenTest.h"
#include "ui/contacts/CVXCruiseAllUserTableViewController.h"
#include "ui/contacts/CVXFriendDetailTableViewController.h"
#include "ui/personal/CVXIndividualTableViewController.h"

namespace {

using platform::uikit::IndexPath;
using screentests::ShipScreenTest;

class CruiseUsersShip : public ShipScreenTest {
protected:
    void SetUp() override {
        ShipScreenTest::SetUp();
        int n = 0;
        for (const char* name :
             {"Ben Sailor", "ada", "张三", "李四", "9 lives", "😀 Smile", "", "#x", "Mia 1", "Mia 2",
              "Mia 3", "Mia 4", "Mia 5", "Mia 6", "Mia 7", "Mia 8"}) {
            ASSERT_TRUE(ship->rest.addPassenger(std::to_string(20000001 + n++), "pw", name));
        }
        logInDirectly();
        tab = std::dynamic_pointer_cast<UINavigationController>(
            UIStoryboard::storyboardWithName("Individual")->instantiateInitialViewController());
        ASSERT_TRUE(tab);
        window->setRootViewController(tab);
        harness.advance(0.5);
    }
    // The header's 全部游客, as a finger taps it.
    std::shared_ptr<CVXCruiseAllUserTableViewController> openList() {
        auto me = std::dynamic_pointer_cast<CVXIndividualTableViewController>(
            tab->viewControllers().front());
        auto header = std::dynamic_pointer_cast<CVXIndividualTableViewCellZero>(
            me->tableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
        EXPECT_TRUE(header);
        if (!header) {
            return nullptr;
        }
        harness.tap(*header->allUsersButton);
        settled([&] { return tab->viewControllers().size() == 2; });
        return std::dynamic_pointer_cast<CVXCruiseAllUserTableViewController>(
            tab->viewControllers().back());
    }
    bool overlayShows() const {
        for (const auto& v : window->subviews()) {
            if (dynamic_cast<platform::uikit::ProgressOverlay*>(v.get())) {
                return true;
            }
        }
        return false;
    }
    std::shared_ptr<UINavigationController> tab;
};

TEST_F(CruiseUsersShip, EveryOtherPassengerInLetteredSectionsWithIndexAndSearch) {
    auto list = openList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(settled([&] { return list->resultItemArray() != nullptr; }));
    EXPECT_FALSE(overlayShows());
    auto sections = list->resultItemArray();
    std::vector<std::string> titles;
    std::map<std::string, std::vector<std::string>> names;
    for (size_t s = 0; s < sections->sectionCount(); ++s) {
        titles.push_back(sections->titleAt(s));
        for (const auto& item : sections->itemsAt(s)) {
            names[sections->titleAt(s)].push_back(item->userName());
        }
    }
    // The ship's own passengers (Alice, 三, Bob) among them.
    EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "L", "M", "S", "Z", "#"}));
    EXPECT_EQ(names["L"], (std::vector<std::string>{"李四"}));
    EXPECT_EQ(names["S"], (std::vector<std::string>{"三"}));
    EXPECT_EQ(names["Z"], (std::vector<std::string>{"张三"}));
    // In the order the ship listed them; an empty name shows the login name.
    EXPECT_EQ(names["#"],
              (std::vector<std::string>{"10000002", "9 lives", "😀 Smile", "20000007", "#x"}));
    for (const auto& item : *list->allObjectsArray()) {
        EXPECT_NE(item->userIdentifier(), "10000001@ship.local");
    }

    // Eight in "M": three rows, the last with two tiles.
    const int m = 3;
    ASSERT_EQ(sections->titleAt(m), "M");
    EXPECT_EQ(list->tableView().numberOfRowsInSection(m), 3);
    list->tableView().scrollToRowAtIndexPath(IndexPath::forRow(2, m),
                                             platform::uikit::TableViewScrollPosition::Top, false);
    list->tableView().layoutIfNeeded();
    auto last = std::dynamic_pointer_cast<CVXCruiseUserTableViewCell>(
        list->tableView().cellForRowAtIndexPath(IndexPath::forRow(2, m)));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->nameLabel(1).text(), "Mia 8");
    EXPECT_FALSE(last->button(1).isHidden());
    EXPECT_TRUE(last->button(2).isHidden());

    // The index bar: "Q" has no section and moves nothing; "Z" goes to its section.
    auto& bar = *list->edgeListView();
    EXPECT_EQ(bar.superview(), window.get());
    list->tableView().setContentOffset({0, -64});
    list->edgeListView(bar, "Q", 16);
    EXPECT_EQ(list->tableView().contentOffset().y, -64);
    list->edgeListView(bar, "Z", 25);
    list->tableView().layoutIfNeeded();
    EXPECT_GT(list->tableView().contentOffset().y, 0);
    auto visible = list->tableView().indexPathsForVisibleRows();
    EXPECT_NE(std::find(visible.begin(), visible.end(), IndexPath::forRow(0, 5)), visible.end());
    list->tableView().setContentOffset({0, -64});
    settled([] { return false; }, 0.2);
    (void)platform::host::HeadlessHost::snapshot(*window, "all-passengers");

    // The search: "zhang" in lower case finds 张三 by pinyin; my own name finds nobody.
    auto& search = *list->popSearchView();
    list->searchFriendsButtonAction();
    typeInto(search.searchTextField(), "zhang");
    ASSERT_TRUE(settled([&] { return search.filteredObjects().sectionCount() == 1; }, 5));
    ASSERT_EQ(search.filteredObjects().objectsAtSectionIndex(0)->size(), 1u);
    EXPECT_EQ(search.filteredObjects().objectsAtSectionIndex(0)->at(0)->title, "张三");
    (void)platform::host::HeadlessHost::snapshot(*window, "all-passengers-search");
    EXPECT_TRUE(list->popSearchViewFilterWithKeyword("10000001", 0).empty());
    EXPECT_EQ(list->popSearchViewFilterWithKeyword("MIA", 0).size(), 8u);
    harness.tap(search.cancelButton());
    settled([] { return false; }, 0.5);

    // A tile opens the passenger's profile.
    list->tableView().scrollToRowAtIndexPath(IndexPath::forRow(0, 0),
                                             platform::uikit::TableViewScrollPosition::Top, false);
    list->tableView().layoutIfNeeded();
    auto first = std::dynamic_pointer_cast<CVXCruiseUserTableViewCell>(
        list->tableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_TRUE(first);
    harness.tap(first->button(0));
    ASSERT_TRUE(settled([&] { return tab->viewControllers().size() == 3; }));
    auto* profile =
        dynamic_cast<CVXFriendDetailTableViewController*>(tab->viewControllers().back().get());
    ASSERT_TRUE(profile);
    const std::string tapped = first->nameLabel(0).text();
    EXPECT_TRUE(tapped == "Alice" || tapped == "ada") << tapped;
    EXPECT_TRUE(settled([&] { return profile->displayNameLabel->text() == tapped; }));
    EXPECT_EQ(bar.superview(), nullptr);
}

TEST_F(CruiseUsersShip, AnAnswerAfterTheScreenHasGoneStillTakesTheOverlayAway) {
    ship->rest.setReply("GET", "/user/service/rest/user/searchUser/condition",
                        {200, R"({"Result":{"errorCode":0,"counts":0}})",
                         "application/json; charset=utf-8", false, true});
    auto list = openList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(settled([&] { return ship->rest.heldCount() == 1; }));
    EXPECT_TRUE(overlayShows());
    tab->popViewControllerAnimated(false);
    list.reset();
    settled([] { return false; }, 0.2);
    EXPECT_TRUE(overlayShows());
    ship->rest.releaseHeld();
    EXPECT_TRUE(settled([&] { return !overlayShows(); }));
}

}  // namespace
