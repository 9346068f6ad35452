// The group screens without a ship: the member grid's cells, order and
// delete mode, the text editor's limits and name checks, the public group
// list's paging (pages from a stand-in search), and the owner page's logo
// size.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "modules/groups/CVXGroup.h"
#include "platform/graphics/Utf16.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/Storyboard.h"
#include "tests/support/TestSupport.h"
#include "ui/contacts/CVXGroupAdminDetailTableViewController.h"
#include "ui/contacts/CVXGroupSettingViewController.h"
#include "ui/contacts/CVXSearchGroupTableViewCell.h"
#include "ui/contacts/CVXSearchGroupTableViewController.h"
#include "ui/contacts/widgets/CVXUserListView.h"
#include "ui/shell/CVXScreenContracts.h"

namespace {

using platform::uikit::Harness;
using platform::uikit::IndexPath;

// The identifier is the name with "id-" before it, so a tap on bob's avatar can be recognised
// later as "id-bob". A member is neither me nor the owner unless the test says so.
CVXUserListMember member(const std::string& name, bool me = false, bool owner = false) {
    CVXUserListMember m;
    m.identifier = "id-" + name;
    m.name = name;
    m.isMe = me;
    m.isOwner = owner;
    return m;
}

// Plain members named "m0" to "m(n-1)", for tests that care only about how many there are.
CVXUserListMembers members(size_t n) {
    CVXUserListMembers out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(member("m" + std::to_string(i)));
    }
    return out;
}

// Writes down what the grid tells its delegate. Every call adds one entry to both lists, so equal
// positions belong to the same call. The mode is read during the call, not after it, which lets a
// test see whether the grid left delete mode before or after telling its delegate.
struct Taps : CVXUserListViewDelegate {
    std::vector<std::string> heard;
    std::vector<bool> editWhenHeard;
    void UserListView(CVXUserListView& grid, int64_t index, const std::string& id) override {
        heard.push_back("avatar " + std::to_string(index) + " " + id);
        editWhenHeard.push_back(grid.isEidt());
    }
    // The badge call differs from the avatar call by the small first letter of its name and by its
    // parameters. The member object is not recorded, only the index.
    void userListView(CVXUserListView& grid, const std::shared_ptr<CVXGroupMember>&,
                      int64_t index) override {
        heard.push_back("badge " + std::to_string(index));
        editWhenHeard.push_back(grid.isEidt());
    }
    void UserListViewAddDelete(CVXUserListView& grid, int64_t index) override {
        heard.push_back("command " + std::to_string(index));
        editWhenHeard.push_back(grid.isEidt());
    }
};

// A window and a harness for the group screens, plus a recorder for grid taps. The teardown takes
// back what a test can leave behind: the keyboard focus, open alerts and the root controller, in
// that order, and ends running transitions last.
struct GroupScreens : ::testing::Test {
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    Harness harness{window};
    GroupScreens() { window->makeKeyAndVisible(); }
    ~GroupScreens() override {
        // The first responder is kept for the process as a whole, so a text field that still has
        // it would carry it into the next test.
        if (auto* first = UIResponder::firstResponder()) {
            first->resignFirstResponder();
        }
        // Closing one alert can bring up another, hence the loop. It gives up on an alert without
        // buttons, or one whose button cannot be pressed, since that alert would keep the loop
        // running for good.
        while (auto* alert = harness.shownAlert()) {
            if (alert->buttonTitles().empty() ||
                !harness.pressAlertButton(alert->buttonTitles()[0])) {
                break;
            }
        }
        window->setRootViewController(nullptr);
        UIViewController::finishTransitions();
    }
    // State, mode and delegate are set before the cells are built from the members, and the frame
    // comes after, because the height depends on the number of rows built. The grid's top lies at
    // 64, which the touch positions in the tests count on.
    std::shared_ptr<CVXUserListView> grid(unsigned state,
                                          const std::optional<CVXUserListMembers>& m,
                                          bool edit = false) {
        auto g = CVXUserListView::create();
        g->setState(state);
        g->setIsEidt(edit);
        g->setDelegate(taps);
        g->p_iniViewFromArray(m);
        g->setFrame({0, 64, 320, g->heights()});
        window->addSubview(g);
        return g;
    }
    template <class T>
    std::shared_ptr<T> scene(const std::string& id) {
        return std::dynamic_pointer_cast<T>(
            UIStoryboard::storyboardWithName("Group")->instantiateViewControllerWithIdentifier(id));
    }
    // An empty string when no alert is shown, so a missing alert fails a comparison and is not a
    // null access.
    std::string alertMessage() const {
        auto* alert = harness.shownAlert();
        return alert ? alert->alertMessage() : std::string();
    }
    std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

// ---------------------------------------------------------------- grid

TEST_F(GroupScreens, GridRowsHeightsAndCellPlaces) {
    struct Case {
        // No value means that the grid gets no list at all, which is not the same as an empty
        // list: the empty one still shows its command cells.
        std::optional<size_t> members;
        unsigned state;
        unsigned rows;
        // Where the add cell sits: row and column; nothing without one.
        std::optional<std::pair<int, int>> add;
    };
    // The state is the number of command cells after the members, four cells to a row. Four
    // members and one command make 5 cells, so 2 rows, with the add cell at row 1, column 0. Three
    // and one make 4, which just fill one row, with the add cell in column 3. Without a list the
    // grid still counts one row.
    const Case cases[] = {
        {0, 2, 1, {{0, 0}}},
        {4, 1, 2, {{1, 0}}},
        {3, 1, 1, {{0, 3}}},
        {7, 0, 2, std::nullopt},
        {std::nullopt, 2, 1, std::nullopt},
    };
    const double column = 320.0 / 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.members.value_or(999)) + " members, state " +
                     std::to_string(c.state));
        auto g = grid(c.state, c.members ? std::optional(members(*c.members)) : std::nullopt);
        EXPECT_EQ(g->rows(), c.rows);
        EXPECT_FLOAT_EQ(g->heights(), 88.0f * float(c.rows));
        if (!c.members) {
            EXPECT_TRUE(g->subviews().empty());  // nothing at all is built
            continue;
        }
        // One subview per cell: four members in state 1 give 5, seven in state 0 give 7.
        EXPECT_EQ(g->subviews().size(), *c.members + (c.add ? c.state : 0));
        if (c.add) {
            auto cell = g->commandButton(0)->superview()->frame();
            EXPECT_DOUBLE_EQ(cell.origin.y, 88.0 * c.add->first);
            // Cells are 75 points wide and centred in columns of 320 / 4 = 80, so the first starts
            // at 2.5 and one in column 3 at 242.5.
            EXPECT_DOUBLE_EQ(cell.origin.x, (column - 75) / 2 + column * c.add->second);
            EXPECT_EQ(g->commandButton(0)->tag(), CVXUserListView::kAddTag);
        } else {
            EXPECT_EQ(g->commandButton(0), nullptr);
        }
        g->removeFromSuperview();
    }
}

TEST_F(GroupScreens, GridOrderIsMeOwnerThenLettersFirstCaseBlind) {
    auto g = grid(1, CVXUserListMembers{member("安"), member("Bob"), member("Zed", false, true),
                                        member("alice"), member("zz", true), member("")});
    std::vector<std::string> order;
    for (const auto& m : g->arrayData()) {
        order.push_back(m.name.value_or("?"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"zz", "Zed", "alice", "Bob", "", "安"}));
    // My own cell is labelled 我 instead of my name, which is "zz" here.
    EXPECT_EQ(g->nameLabel(0)->text(), "我");
    EXPECT_EQ(g->nameLabel(1)->text(), "Zed");
    // The owner's badge shows outside delete mode too; the others' do not.
    EXPECT_FALSE(g->badgeButton(1)->isHidden());
    EXPECT_TRUE(g->badgeButton(2)->isHidden());

    // Many ties in a shuffled list sort the same way every time (a strict
    // weak order): me and the owner lead, equal names stay together.
    CVXUserListMembers many;
    // One in three is "Same", so there are 100 of those and 200 of "same". To a case-blind order
    // all 300 are equal, which is where a faulty comparison would go wrong.
    for (int i = 0; i < 300; ++i) {
        many.push_back(member(i % 3 ? "same" : "Same"));
    }
    many.push_back(member("me", true));
    many.push_back(member("boss", false, true));
    // The fixed seed shuffles the list the same way on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::shuffle(many.begin(), many.end(), random);
    CVXSortUserListMembers(many);
    EXPECT_TRUE(many[0].isMe);
    EXPECT_TRUE(many[1].isOwner);
    // Starts after me and the owner. No member may order before the one ahead of it; equal
    // neighbours pass, since neither is less than the other.
    for (size_t i = 2; i + 1 < many.size(); ++i) {
        EXPECT_FALSE(CVXUserListOrderKey::of(many[i + 1]) < CVXUserListOrderKey::of(many[i]));
    }
}

// State 2 gives an add button, command 0, and a delete button, command 1. The test keeps three
// things apart that do not move together: the grid's mode, the visible badges and the delete
// button's selected state.
TEST_F(GroupScreens, GridDeleteModeFollowsTapsAndBackgroundTouches) {
    // I own the group: my cell first, with the master badge.
    auto g = grid(2, CVXUserListMembers{member("me", true, true), member("bob"), member("cat")});
    // Looks at bob's and cat's badges only. Cell 0 is the owner's, whose badge shows outside
    // delete mode too and would say nothing about the mode.
    auto shown = [&] {
        return std::vector<bool>{!g->badgeButton(1)->isHidden(), !g->badgeButton(2)->isHidden()};
    };
    UIButton& remove = *g->commandButton(1);
    EXPECT_EQ(shown(), (std::vector<bool>{false, false}));
    harness.tap(remove);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(g->isEidt());
    EXPECT_TRUE(remove.isSelected());

    harness.tap(*g->badgeButton(2));
    harness.tap(*g->badgeButton(0));  // the owner's own badge: ignored
    // The numbers the delegate gets are not of one kind: a command reports its button's tag, 30001
    // for delete, a badge reports the plain cell index, and an avatar reports 10001 for cell 1.
    EXPECT_EQ(taps->heard, (std::vector<std::string>{"command 30001", "badge 2"}));

    // A touch on the grid's background ends delete mode, the button stays selected.
    harness.tapAt({300, 64 + 88 + 40});
    // The touch was at x 300, y 192. Five cells leave just one in the second row, which spans y
    // 152 to 240, so column 3 there is bare background.
    EXPECT_EQ(shown(), (std::vector<bool>{false, false}));
    EXPECT_FALSE(g->isEidt());
    EXPECT_TRUE(remove.isSelected());
    // The button goes by its own selected state, not by the grid's mode. It stayed selected when
    // the touch ended the mode, so this tap only undoes the selection.
    harness.tap(remove);  // hides what is hidden, unselects
    EXPECT_EQ(shown(), (std::vector<bool>{false, false}));
    EXPECT_FALSE(remove.isSelected());
    // For the same reason it takes this second tap to bring the badges back.
    harness.tap(remove);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true}));

    // The add cell leaves delete mode before the delegate hears it; badges stay.
    harness.tap(*g->commandButton(0));
    EXPECT_EQ(taps->heard.back(), "command 30000");
    // The mode as it stood inside the call: already off, although the badges are still on screen.
    EXPECT_FALSE(taps->editWhenHeard.back());
    EXPECT_EQ(shown(), (std::vector<bool>{true, true}));

    harness.tap(*g->avatarButton(1));
    EXPECT_EQ(taps->heard.back(), "avatar 10001 id-bob");
}

// Building in delete mode shows the badges but does not select the button. The first tap therefore
// selects it and changes nothing visible, and only the second one hides bob's badge. The owner's
// stays in either case.
TEST_F(GroupScreens, AGridBuiltInDeleteModeShowsEveryBadgeWithItsButtonUnselected) {
    auto g = grid(2, CVXUserListMembers{member("me", true, true), member("bob")}, true);
    EXPECT_FALSE(g->badgeButton(0)->isHidden());
    EXPECT_FALSE(g->badgeButton(1)->isHidden());
    UIButton& remove = *g->commandButton(1);
    EXPECT_FALSE(remove.isSelected());
    harness.tap(remove);  // keeps them shown, selects
    EXPECT_FALSE(g->badgeButton(1)->isHidden());
    EXPECT_TRUE(remove.isSelected());
    harness.tap(remove);
    EXPECT_TRUE(g->badgeButton(1)->isHidden());
    EXPECT_FALSE(g->badgeButton(0)->isHidden());
}

// ---------------------------------------------------------------- editor

struct Edits : CVXGroupSettingViewControllerDelegate {
    // Kept as optionals, so that an empty text handed back can be told from no text at all.
    std::vector<std::optional<std::string>> texts;
    void viewControllerDidEditWithText(CVXGroupSettingViewController&,
                                       const std::optional<std::string>& text) override {
        texts.push_back(text);
    }
};

// There are separate limits: typing stops at 20 for a name and at 100 for a summary, while a long
// paste into the summary is cut at 1000. Lengths are counted in UTF-16 units, in which an emoji is
// two, and neither deleting nor cutting may leave half of one.
TEST_F(GroupScreens, EditorLimitsKeepWholeCharacters) {
    using platform::graphics::utf16Length;
    auto editor = scene<CVXGroupSettingViewController>("GroupSettingViewController");
    // State and text are set before the editor goes on the window, so that they are there when its
    // view is set up and the field takes the focus.
    editor->setState(CVXGroupSettingViewController::kNameState);
    editor->setEditText(std::string(20, 'n'));
    window->setRootViewController(editor);
    UITextField& name = *editor->nickNameTextField;
    ASSERT_TRUE(name.isFirstResponder());
    // The views tagged 20 and 30 both exist in the scene; the state decides which is opaque and
    // which transparent.
    EXPECT_EQ(editor->view()->viewWithTag(20)->alpha(), 1);
    EXPECT_EQ(editor->view()->viewWithTag(30)->alpha(), 0);
    harness.type("x");  // 20: typing does nothing
    EXPECT_EQ(name.text(), std::string(20, 'n'));
    harness.deleteBackward();  // deleting works
    EXPECT_EQ(name.text().size(), 19u);
    name.setText("12345");
    harness.insertText(std::string(30, 'p'));  // a paste below the limit goes in whole
    // 5 + 30 = 35, well over 20. What counts is the length before the insertion, which was below
    // the limit, so the paste is neither refused nor cut.
    EXPECT_EQ(utf16Length(name.text()), 35u);

    // The delete button takes a whole emoji; on an empty field it does nothing.
    name.setText("ab😀");
    UIButton& erase = *dynamic_cast<UIButton*>(editor->view()->viewWithTag(200));
    // The emoji is a pair of UTF-16 units; taking away only the last unit would leave a broken
    // half behind "ab".
    harness.tap(erase);
    EXPECT_EQ(name.text(), "ab");
    // A long press empties the field, where a tap takes one character.
    harness.longPress(erase);
    EXPECT_EQ(name.text(), "");
    harness.tap(erase);
    EXPECT_EQ(name.text(), "");

    auto summaryEditor = scene<CVXGroupSettingViewController>("GroupSettingViewController");
    summaryEditor->setState(CVXGroupSettingViewController::kSummaryState);
    window->setRootViewController(summaryEditor);
    UITextView& summary = *summaryEditor->signatureTextView;
    ASSERT_TRUE(summary.isFirstResponder());
    harness.insertText(std::string(5000, 's'));  // pasted into an empty summary: cut to 1000
    EXPECT_EQ(utf16Length(summary.text()), 1000u);
    // The counter sets the length against the typing limit of 100, so after a paste it can show a
    // number above that limit. The cut at 1000 is a bound of its own.
    EXPECT_EQ(summaryEditor->signatureWordNumber->text(), "1000/100");
    summary.setText(std::string(100, 's'));
    harness.type("t");  // 100: typing does nothing
    EXPECT_EQ(utf16Length(summary.text()), 100u);

    // No cut while a composition is under way; then one that keeps the emoji whole.
    summary.setText(std::string(999, 'a') + "😀" + "b");
    summary.setMarkedText("ni");
    // The delegate method is called by hand, so that the cut is tried at exactly this moment, with
    // marked text present. Cutting then would disturb an input method in the middle of a word.
    summaryEditor->textViewDidChange(summary);
    // 999 letters, 2 units for the emoji and 1 for "b". The marked "ni" is not part of this count.
    EXPECT_EQ(utf16Length(summary.text()), 1002u);
    summary.setMarkedText("");
    summaryEditor->textViewDidChange(summary);
    // A cut at exactly 1000 would fall between the two halves of the emoji, so it moves back to
    // 999 and drops the whole character.
    EXPECT_EQ(summary.text(), std::string(999, 'a'));
}

// A blank name is refused for both user types. The reserved word is refused only for user type 1,
// and anywhere in the name. Spaces and dashes inside it do not hide it: 岚-屿 still counts as 岚屿. A
// letter, a digit or another Chinese character in between makes it a different word, so 岚a屿
// passes.
TEST_F(GroupScreens, EditorNameChecks) {
    struct Case {
        std::string name;
        int64_t usertype;
        std::optional<std::string> refusal;
    };
    // The refusal is the key of a message, not the message itself; no value means that the name is
    // accepted.
    const std::optional<std::string> blank = "ERROR_GROUPNAME_REQUIRED";
    const std::optional<std::string> reserved = "STR_GROUP_NAME_CHECK";
    const Case cases[] = {
        {"  ", 1, blank},
        {"\n\t", 2, blank},
        {"岚屿", 1, reserved},
        {"岚 屿", 1, reserved},
        {"岚-屿", 1, reserved},
        {"我们的岚屿之旅", 1, reserved},
        {"岚a屿", 1, std::nullopt},
        {"岚3屿", 1, std::nullopt},
        {"岚山屿", 1, std::nullopt},
        {"岚屿", 2, std::nullopt},
        {"Deck Five", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CVXGroupSettingViewController::nameRefusal(c.name, c.usertype), c.refusal)
            << "\"" << c.name << "\" usertype " << c.usertype;
    }

    // A refused name keeps the editor open; an empty summary is handed back.
    auto edits = std::make_shared<Edits>();
    auto editor = scene<CVXGroupSettingViewController>("GroupSettingViewController");
    editor->setState(CVXGroupSettingViewController::kNameState);
    editor->setEditText("  ");
    editor->setDelegate(edits);
    window->setRootViewController(editor);
    editor->saveButtonAction();
    EXPECT_EQ(alertMessage(), "群名称不能为空");
    // The delegate heard nothing about the refused name. The same recorder then serves the summary
    // editor, so it has to be empty here for the last check to hold.
    EXPECT_TRUE(edits->texts.empty());

    auto summary = scene<CVXGroupSettingViewController>("GroupSettingViewController");
    summary->setState(CVXGroupSettingViewController::kSummaryState);
    summary->setDelegate(edits);
    window->setRootViewController(summary);
    summary->saveButtonAction();
    // Exactly one call, with an empty string and not a missing value: clearing a summary is a
    // valid edit, unlike clearing a name.
    EXPECT_EQ(edits->texts, (std::vector<std::optional<std::string>>{std::string()}));
}

// ---------------------------------------------------------------- paging

struct Pages {
    // One request of the list, with its callback held back until the test decides how and when to
    // answer.
    struct Asked {
        uint64_t start;
        uint64_t count;
        CVXGroupManager::SearchCallback answer;
    };
    // Requests stay here after they are answered, so the size is the number ever made and each
    // position keeps the range that was asked for.
    std::vector<Asked> asked;
    // The returned function points back to this object, which must therefore outlive the list's
    // use of it. The tests declare it before the list for that reason.
    CVXSearchGroupTableViewController::Search search() {
        return [this](uint64_t start, uint64_t count, CVXGroupManager::SearchCallback cb) {
            asked.push_back({start, count, std::move(cb)});
        };
    }
    // Answers the newest request, so there must be one. Names start again at 群0 on every page,
    // which lets a test work out the page and place of a group from its position in the list.
    void answer(size_t n) {
        CVXSearchGroupTableViewController::Items items;
        for (size_t i = 0; i < n; ++i) {
            auto info = CVXExpandoObject::expando();
            info->setProperty("identifier",
                              CVXValue("g" + std::to_string(i) + "@group.ship.local"));
            info->setProperty("name", CVXValue("群" + std::to_string(i)));
            items.push_back(std::make_shared<CVXGroupSearchResultItem>(info));
        }
        asked.back().answer(CVXStatusInfo(), items);
    }
    // A failure carries no items at all, not an empty page. An empty page would count as a short
    // one and end the paging.
    void fail() { asked.back().answer(CVXStatusInfo::failedWithInfo("网络不给力"), std::nullopt); }
};

// The pages are asked for in turn: 0, 25 (fails), 25 again, 50 and 75, five requests in all. Each
// answer is followed by a short run of the main loop, so that the list has taken it in before the
// next row is shown.
TEST_F(GroupScreens, PublicGroupsPageOneRequestAtATime) {
    Pages pages;
    auto list = scene<CVXSearchGroupTableViewController>("SearchGroupTableViewController");
    list->setSearch(pages.search());
    window->setRootViewController(UINavigationController::withRoot(list));
    auto& table = list->tableView();
    // The condition never holds, so this runs the loop for the full 0.05 s.
    auto settle = [&] { harness.pumpUntil([] { return false; }, 0.05); };
    // Tells the list that its last row is about to appear, as scrolling to the end would. The row
    // count is read anew each time, since it grows with every page; there must be at least one
    // row.
    auto showLast = [&] {
        int rows = table.numberOfRowsInSection(0);
        auto cell = std::make_shared<UITableViewCell>();
        list->tableViewWillDisplayCell(table, *cell, IndexPath::forRow(rows - 1, 0));
    };
    ASSERT_EQ(pages.asked.size(), 1u);
    EXPECT_EQ(pages.asked[0].start, 0u);
    EXPECT_EQ(pages.asked[0].count, 25u);
    // No section exists until the first page has come, so nothing is shown as an empty list while
    // loading.
    EXPECT_EQ(table.numberOfSections(), 0);

    pages.answer(25);
    settle();
    // 25 groups at three to a row: eight full rows and a ninth with one name.
    EXPECT_EQ(table.numberOfRowsInSection(0), 9);
    showLast();  // row 8 asks for the groups from 25
    showLast();  // shown again while that page loads: no second request
    ASSERT_EQ(pages.asked.size(), 2u);
    EXPECT_EQ(pages.asked[1].start, 25u);

    // The failure has to end the loading state without moving the start, or the page would never
    // be asked for again or would be skipped.
    pages.fail();
    settle();
    EXPECT_EQ(alertMessage(), "网络不给力");
    harness.pressAlertButton("确定");
    showLast();  // the failed page is asked again
    ASSERT_EQ(pages.asked.size(), 3u);
    EXPECT_EQ(pages.asked[2].start, 25u);
    pages.answer(25);
    settle();
    showLast();
    pages.answer(25);
    settle();
    EXPECT_EQ(list->groups().size(), 75u);
    // 75 / 3 = 25 rows with no gap in the last one. A full last row must not be taken for the end
    // of the list.
    EXPECT_EQ(table.numberOfRowsInSection(0), 25);
    showLast();  // full rows still ask for more
    ASSERT_EQ(pages.asked.size(), 5u);
    EXPECT_EQ(pages.asked[4].start, 75u);
    pages.answer(0);  // a short page ends the loading for good
    settle();
    // The page brought 0 groups where 25 were asked for, and that shortfall marks the end.
    EXPECT_TRUE(list->lastPage());
    showLast();
    EXPECT_EQ(pages.asked.size(), 5u);
    // Position 30 is the sixth group of the second page, 30 - 25 = 5. The pages' identifiers
    // repeat too, and the list keeps all 75 entries all the same.
    EXPECT_EQ(list->groups()[30]->groupName(), "群5");

    // The grid cells show three names a row.
    auto cell = std::dynamic_pointer_cast<CVXFriendListTableViewCell>(
        list->tableViewCellForRowAtIndexPath(table, IndexPath::forRow(24, 0)));
    ASSERT_TRUE(cell);
    // Row 24, tile 2 is position 24 * 3 + 2 = 74, the last group of the third page: 74 - 50 = 24.
    EXPECT_EQ(cell->tileName(2).text(), "群24");
}

TEST_F(GroupScreens, LeavingWhileAPageLoadsOnlyRemovesTheOverlay) {
    Pages pages;
    auto list = scene<CVXSearchGroupTableViewController>("SearchGroupTableViewController");
    list->setSearch(pages.search());
    window->setRootViewController(UINavigationController::withRoot(list));
    // The overlay lies on the list's own view while the page loads.
    auto shown = list->view();
    // Counts on the view held by the test, which stays alive after the list's last reference here
    // is dropped.
    auto overlays = [&] {
        size_t n = 0;
        for (const auto& v : shown->subviews()) {
            n += dynamic_cast<platform::uikit::ProgressOverlay*>(v.get()) != nullptr;
        }
        return n;
    };
    ASSERT_EQ(overlays(), 1u);
    window->setRootViewController(nullptr);
    // The window gave up its controllers just above, and this drops the test's own reference, so
    // the answer comes when nobody here holds the list any more.
    list.reset();
    pages.answer(3);
    harness.pumpUntil([] { return false; }, 0.05);
    EXPECT_EQ(overlays(), 0u) << "the late answer took the overlay away";
}

TEST_F(GroupScreens, TheListsPlainRowsHaveRoundAvatarsWithALightRim) {
    Pages pages;
    auto list = scene<CVXSearchGroupTableViewController>("SearchGroupTableViewController");
    list->setSearch(pages.search());
    window->setRootViewController(UINavigationController::withRoot(list));
    auto& table = list->tableView();
    // The reuse identifiers are class names as well. The second kind also casts to the first, so
    // both rows share the avatar and the title checked here.
    for (const char* id : {"CVXSearchGroupTableViewCellOne", "CVXSearchGroupTableViewCellTwo"}) {
        auto cell = std::dynamic_pointer_cast<CVXSearchGroupTableViewCellOne>(
            table.dequeueReusableCellWithIdentifier(id));
        ASSERT_TRUE(cell) << id;
        EXPECT_TRUE(platform::uikit::ClassRegistry::isKindOfClass(*cell, id));
        const auto& avatar = *cell->headImageView;
        // A radius of half the height makes a square avatar round.
        EXPECT_EQ(avatar.layer().cornerRadius(), avatar.frame().size.height / 2) << id;
        EXPECT_EQ(avatar.layer().borderWidth(), 1) << id;
        EXPECT_EQ(avatar.layer().borderColor(), UIColor::white(1, 0.8)) << id;
        EXPECT_TRUE(cell->titleLabel->superview()) << id;
    }
    auto two = std::dynamic_pointer_cast<CVXSearchGroupTableViewCellTwo>(
        table.dequeueReusableCellWithIdentifier("CVXSearchGroupTableViewCellTwo"));
    // The phone label belongs to the second kind of row only; having a superview shows that it was
    // placed in the cell and not just created.
    ASSERT_TRUE(two && two->phoneLabel && two->phoneLabel->superview());
    // The first page is still open at this point; answering it lets the list finish loading before
    // the window is taken down.
    pages.answer(0);
    harness.pumpUntil([] { return false; }, 0.05);
}

// ---------------------------------------------------------------- logo

TEST_F(GroupScreens, APickedLogoIsScaledToTwoHundredPointsWide) {
    using platform::graphics::Image;
    // The pixel sizes below depend on this scale: 200 points at scale 2 are 400 pixels.
    ASSERT_EQ(UIScreen::mainScreen().scale(), 2);
    auto wide = CVXGroupAdminDetailTableViewController::logoFromPicked(
        Image::filled(0xff0000ff, {1000, 500}));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->bitmap()->width(), 400);
    // The proportions are kept: 500 * 400 / 1000 = 200.
    EXPECT_EQ(wide->bitmap()->height(), 200);
    auto narrow = CVXGroupAdminDetailTableViewController::logoFromPicked(
        Image::filled(0xff0000ff, {300, 300}));
    ASSERT_TRUE(narrow);
    // 300 pixels are fewer than 400, and a smaller picture is not blown up.
    EXPECT_EQ(narrow->bitmap()->width(), 300);
}

// ---------------------------------------------------------------- pages

// A group's "updated" can reach its page before the group's name has left
// the descriptor cache; the descriptor's own notice that follows must bring
// the new name into the title.
TEST_F(GroupScreens, ARenamedGroupsPageShowsTheNewNameInItsTitle) {
    // Gives the old name until the flag is set. The flag is atomic because a name may be looked up
    // on another thread while the test changes it.
    struct Names : CVXDescriptorProvider {
        std::atomic<bool> renamed{false};
        std::optional<std::string> nameForIdentifier(const std::string&) override {
            return renamed ? "New deck for the evening party by the pool" : "Old deck";
        }
        CVXImageRef avatarForIdentifier(const std::string&) override { return nullptr; }
        CVXImageRef defaultAvatar() override { return nullptr; }
    };
    auto names = std::make_shared<Names>();
    auto facade = CVXDescriptorFacade::facade();
    // The updater is the provider's way to announce a changed name; the test uses it further down
    // to send the descriptor's own notice.
    auto updater = facade->registerProvider(names, kCVXTargetTypeGroup);
    ASSERT_TRUE(updater);
    const std::string id = "deck7@group.ship.local";
    auto group = CVXGroup::create(id, nullptr, {});
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(UINavigationController::withRoot(root));
    auto page = std::dynamic_pointer_cast<CVXGroupAdminDetailTableViewController>(
        CVXPushSceneWithObject(*root, "Group", "GroupAdminDetailTableViewController", group));
    ASSERT_TRUE(page);
    UIViewController::finishTransitions();
    // The group has no members, hence the (0). The marks around the name isolate its writing
    // direction from the count.
    EXPECT_EQ(page->navigationItem().title(), "\u2068Old deck\u2069(0)");

    names->renamed = true;  // the cache still holds the old name
    CVXEventBus::sharedInstance()->publishEvent(
        CVXEvent::GroupChanged, CVXValue::map({{"type", "updated"}, {"group", group}}));
    // Lets the group's event run its course while the cache still has the old name, so that the
    // new title can only be due to the notice sent next.
    harness.pumpUntil([] { return false; }, 0.2);
    // A name as its owner typed it: a line break and a mark that turns what
    // follows it around. The title shows it on one line, set apart from the
    // count, without the mark.
    updater->updateForIdentifier(id, "name",
                                 CVXValue("New deck\nfor the evening party by the pool\u202E"));
    // The line break has become a space and the trailing U+202E, the right-to-left override, is
    // gone.
    const std::string shownName = "New deck for the evening party by the pool";
    EXPECT_TRUE(harness.pumpUntil(
        [&] { return page->navigationItem().title() == "\u2068" + shownName + "\u2069(0)"; }, 5))
        << page->navigationItem().title();
    // Too long for the bar: the name is shortened there, the count and the
    // name's closing mark stay.
    const auto* shown = page->navigationController()->navigationBar().titleLabel();
    // The page's title holds the full name, as just checked; only the label in the bar is
    // shortened.
    ASSERT_TRUE(shown);
    // Had the closing mark been cut off with the end of the name, the count would fall inside the
    // isolated part.
    EXPECT_TRUE(shown->text().ends_with("…\u2069(0)")) << shown->text();
    // With a practically unlimited width the label reports what its text needs on one line. That
    // must fit its bounds, or the label would cut the text itself and lose the count at the end.
    EXPECT_LE(shown->sizeThatFits({1e6, 44}).width, shown->bounds().width());

    // Providers and cache belong to the whole process, so both are emptied to keep this test's
    // names out of the ones that follow.
    facade->removeAllProviders();
    CVXCache::defaultCache().removeAllObjects();
}

}  // namespace
