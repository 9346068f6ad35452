// The screens that start groups, without a ship: the friend picker's
// sections, order and picks, its index bar and closing; the launch screen's
// group names and its way to the create form; the create form's name checks,
// editor rows and logo; the invitation's member filter; the code entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/CVXEvents.h"
#include "modules/friends/CVXFriend.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/log/Log.h"
#include "platform/uikit/Harness.h"
#include "tests/support/TempHome.h"
#include "ui/contacts/CVXCreateGroupTableViewController.h"
#include "ui/contacts/CVXFaceCreateGroupViewController.h"
#include "ui/contacts/CVXGroupMemberSelectedViewController.h"
#include "ui/contacts/CVXLaunchGroupTableViewController.h"

namespace {

using platform::uikit::Harness;
using platform::uikit::IndexPath;

// Each call builds a new object, so two friends with one id share their identifier but not their
// address. The tests use this to show that picks are matched by identifier.
std::shared_ptr<CVXFriend> friendOf(const std::string& id) {
    return std::make_shared<CVXFriend>(id, nullptr, std::weak_ptr<CVXManagerProvider>{});
}

// Without an id, one is derived from the name: named("a") gets "id-a". A friend whose name is
// later changed in place keeps the identifier it was built with.
CVXPickerFriend named(const std::string& name, const std::string& id = "") {
    return {friendOf(id.empty() ? "id-" + name : id), name};
}

// Section keys, and the names of each section in order.
std::vector<std::pair<std::string, std::vector<std::string>>> shown(const CVXLaunchCellManager& m) {
    // A vector of pairs, not a map, so that comparing it checks the order of sections and rows as
    // well as their contents.
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (size_t s = 0; s < m.sectionCount(); ++s) {
        std::vector<std::string> names;
        for (size_t r = 0; r < m.numberOfRowsInSection(s); ++r) {
            // Both indices stay below the counts the manager reports, so the result is
            // dereferenced unchecked. Past those counts objectForIndexPath returns null, as the
            // first test below shows.
            names.push_back(m.objectForIndexPath(IndexPath::forRow(int(r), int(s)))->name);
        }
        out.emplace_back(m.sectionTitle(s), names);
    }
    return out;
}

// Picks are compared by identifier, in the order the manager returns them, so a failure prints
// readable ids instead of pointers.
std::vector<std::string> identifiers(const std::vector<std::shared_ptr<CVXFriend>>& picks) {
    std::vector<std::string> out;
    for (const auto& p : picks) {
        out.push_back(p->identifier());
    }
    return out;
}

TEST(CVXLaunchCellManager, SectionsByInitialLettersFirstHashLast) {
    auto manager = CVXLaunchCellManager::managerWithData(CVXBuildPickerSections(
        {named("张三"), named("Bob"), named("7up"), named("anna"), named("阿明"), named("Ann"),
         named("alice"), named(""), named("<b>%@</b>")}));
    using Shown = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // Case is ignored when sorting: "Ann" comes before "anna" because it is the shorter prefix.
    // Chinese names file under the initial of their romanised form, 阿明 under A after the Latin
    // names and 张三 under Z. An empty name, a leading digit and a leading "<" have no letter and go
    // to "#".
    EXPECT_EQ(shown(*manager), (Shown{{"A", {"alice", "Ann", "anna", "阿明"}},
                                      {"B", {"Bob"}},
                                      {"Z", {"张三"}},
                                      {"#", {"", "7up", "<b>%@</b>"}}}));
    // Letters without friends get no section, so the index counts the sections present: A is 0, B
    // is 1, Z is 2. A letter with none gives kNotFound, not a neighbouring section.
    EXPECT_EQ(manager->sectionIndexForSection("Z"), 2u);
    EXPECT_EQ(manager->sectionIndexForSection("Q"), CVXLaunchCellManager::kNotFound);
    // Section 1 holds Bob alone, so row 1 is one past its end, and section 9 is past the four that
    // exist. Both give null instead of failing.
    EXPECT_EQ(manager->objectForIndexPath(IndexPath::forRow(1, 1)), nullptr);
    EXPECT_EQ(manager->objectForIndexPath(IndexPath::forRow(0, 9)), nullptr);
}

TEST(CVXLaunchCellManager, PicksKeepTickOrderAndAManagerWithoutDataPicksNothing) {
    auto a = named("a"), b = named("b"), c = named("c");
    auto manager = CVXLaunchCellManager::managerWithData(CVXBuildPickerSections({a, b, c}));
    // The tick order c, a, b differs from the list order a, b, c, so a manager that returned picks
    // in row order would fail below. Taking a out leaves c, b.
    for (const auto& f : {c, a, b}) {
        manager->selectedItem(f);
    }
    manager->deselectedItem(a.item);
    EXPECT_EQ(identifiers(manager->selectedItems()), (std::vector<std::string>{"id-c", "id-b"}));
    EXPECT_EQ(manager->selectedNames(), (std::vector<std::string>{"c", "b"}));
    // Another object of the same friend is the same pick.
    EXPECT_TRUE(manager->isSelectedItem(friendOf("id-b")));
    EXPECT_FALSE(manager->isSelectedItem(a.item));
    // A null friend is accepted as a question and answered with false.
    EXPECT_FALSE(manager->isSelectedItem(nullptr));
    manager->deselectedAllItems();
    EXPECT_TRUE(manager->selectedItems().empty());

    // A manager made from null data can still be used: it has no sections, and a tick for a friend
    // it doesn't list is ignored.
    auto none = CVXLaunchCellManager::managerWithData(nullptr);
    none->selectedItem(a);
    EXPECT_TRUE(none->selectedItems().empty());
    EXPECT_EQ(none->sectionCount(), 0u);
}

TEST(CVXLaunchGroupTableViewController, TheNameIsThePassengersAndTheFirstFourTicked) {
    using Launch = CVXLaunchGroupTableViewController;
    // The percent signs and tags must come through unchanged, which would fail if a name were ever
    // used as a format string or parsed as markup.
    const std::string markup = "<b>%@%n</b>";
    // A very long name shows that the joined group name isn't cut here; the length limit belongs
    // to the create form's check.
    const std::string huge(3000, 'x');
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> cases = {
        {"小王", {"甲", "乙", "丙", "丁", "戊"}, "小王、甲、乙、丙、丁"},
        {"小王", {"乙"}, "小王、乙"},
        {"小王", {"丙", "甲"}, "小王、丙、甲"},
        {"%@", {markup}, "%@、" + markup},
        {"A", {huge, "B"}, "A、" + huge + "、B"},
    };
    // The user's own name comes first and at most four ticked names follow, joined by "、". In the
    // first case five are ticked, so 戊 is dropped and five names remain in total.
    for (const auto& [own, picked, name] : cases) {
        EXPECT_EQ(Launch::groupName(own, picked), name) << own;
    }
}

// Shared set-up for the screen tests: a window whose root is a navigation controller, a harness
// that drives it, and a friend list the tests can edit. Members are built in the order declared,
// so the window must stay above the harness that takes it.
struct GroupStartScreens : ::testing::Test {
    testsupport::ScopedTempHome home;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<std::vector<CVXPickerFriend>> friends =
        std::make_shared<std::vector<CVXPickerFriend>>();

    // The plain root sits in a navigation controller so that tests can either present from it or
    // push a form onto its stack.
    GroupStartScreens() {
        window->setRootViewController(UINavigationController::withRoot(root));
        window->makeKeyAndVisible();
    }
    // The first responder is reached through a static call, so it is not tied to this fixture.
    // Focus and open alerts are cleared before the window loses its root, so that they don't carry
    // over into the next test.
    ~GroupStartScreens() override {
        if (auto* first = UIResponder::firstResponder()) {
            first->resignFirstResponder();
        }
        while (auto* alert = harness.shownAlert()) {
            // An alert without buttons, or one whose button can't be pressed, would stay up and
            // make this loop endless, so either case leaves it.
            if (alert->buttonTitles().empty() ||
                !harness.pressAlertButton(alert->buttonTitles()[0])) {
                break;
            }
        }
        window->setRootViewController(nullptr);
        UIViewController::finishTransitions();
    }
    // Transitions are finished on both sides of the half second: first those already under way,
    // then those started by work that ran while the clock advanced.
    void settle() {
        UIViewController::finishTransitions();
        harness.advance(0.5);
        UIViewController::finishTransitions();
    }
    // The storyboard's first scene presented, as the quick menu does.
    std::shared_ptr<CVXLaunchGroupTableViewController> presentLaunch() {
        auto nav = std::dynamic_pointer_cast<UINavigationController>(
            UIStoryboard::storyboardWithName("Group")->instantiateInitialViewController());
        auto launch =
            std::dynamic_pointer_cast<CVXLaunchGroupTableViewController>(nav->viewControllers()[0]);
        // The closure holds its own reference to the list, not to the fixture, and copies the
        // contents out when called. Editing *friends therefore has no effect on the picker until
        // it reads its source again.
        auto source = friends;
        launch->setFriendSource([source] { return *source; });
        root->presentViewController(nav, false);
        // A new picker has rebuilt nothing yet, so waiting for a count above 0 means waiting for
        // its first list. Tests that go on to wait for counts 2 and 3 rely on this first one being
        // used up here.
        const size_t before = 0;
        EXPECT_TRUE(harness.pumpUntil([&] {
            UIViewController::finishTransitions();
            return launch->rebuildCount() > before;
        }));
        return launch;
    }
    std::shared_ptr<CVXLaunchGroupTableViewCell> cell(UITableView& table, int row, int section) {
        // Layout must run first, because the table makes its cells while laying out. A row
        // scrolled out of view may have no cell, so scroll to it before calling this.
        table.layoutIfNeeded();
        return std::dynamic_pointer_cast<CVXLaunchGroupTableViewCell>(
            table.cellForRowAtIndexPath(IndexPath::forRow(row, section)));
    }
    // The index bar is a direct subview of the window, not of the picker's view, so it doesn't
    // disappear along with that view. Counting here reveals a bar left behind or added twice.
    size_t barsInWindow() {
        size_t n = 0;
        for (const auto& v : window->subviews()) {
            n += dynamic_cast<CVXEdgeListView*>(v.get()) != nullptr;
        }
        return n;
    }
};

TEST_F(GroupStartScreens, RowAndTickTapsPickInTickOrderAndARebuildKeepsThePicksStillListed) {
    *friends = {named("alice"), named("Bob"), named("张三"), named("Carl")};
    // These names run from "10 deck" to "21 deck" and all start with a digit, so they fill "#"
    // with twelve rows and make the list long enough to scroll.
    for (int i = 0; i < 12; ++i) {
        friends->push_back(named(std::to_string(10 + i) + " deck"));
    }
    auto launch = presentLaunch();
    auto& table = launch->tableView();
    ASSERT_EQ(table.numberOfSections(), 5);  // A B C Z #
    const auto& m = *launch->launchCellManager();
    EXPECT_EQ(m.sectionTitle(3), "Z");
    EXPECT_EQ(barsInWindow(), 1u);
    EXPECT_FALSE(launch->edgeListview()->isHidden());
    // Z by the row, alice by her tick, Bob by the row, then alice again by
    // the row: ticks and picks agree whichever is touched.
    harness.tap(*cell(table, 0, 3));
    harness.tap(*cell(table, 0, 0)->selectedButton);
    harness.tap(*cell(table, 0, 1));
    EXPECT_EQ(launch->launchCellManager()->selectedNames(),
              (std::vector<std::string>{"张三", "alice", "Bob"}));
    EXPECT_TRUE(cell(table, 0, 0)->selectedButton->isSelected());
    // alice was ticked by her button and is unticked here by her row, so both ways change the same
    // pick.
    harness.tap(*cell(table, 0, 0));
    EXPECT_FALSE(cell(table, 0, 0)->selectedButton->isSelected());
    // The first tap unticks Bob and the second ticks him again. He goes back to the end of the
    // order, which is still after 张三.
    harness.tap(*cell(table, 0, 1)->selectedButton);
    harness.tap(*cell(table, 0, 1)->selectedButton);
    EXPECT_EQ(launch->launchCellManager()->selectedNames(),
              (std::vector<std::string>{"张三", "Bob"}));
    EXPECT_TRUE(cell(table, 0, 1)->selectedButton->isSelected());
    // Section 2 is Carl, who was never touched, so his tick must be off even after the taps around
    // him.
    EXPECT_FALSE(cell(table, 0, 2)->selectedButton->isSelected());
    platform::host::HeadlessHost::snapshot(*window, "group-picker");

    // A touch on a title without a section leaves the list; "#" brings it.
    const double top = table.contentOffset().y;
    // The number is the title's place on the bar counted from 0: A is 0, Q is 16, and "#" follows
    // Z at 26. The section is found by title, since sections without friends are missing from the
    // table.
    launch->edgeListView(*launch->edgeListview(), "Q", 16);
    EXPECT_EQ(table.contentOffset().y, top);
    launch->edgeListView(*launch->edgeListview(), "#", 26);
    EXPECT_GT(table.contentOffset().y, top);

    // A friend more and a new name for Bob: the list is read again and the
    // ticks stay, in their order, under the names read now.
    friends->push_back(named("Dora"));
    (*friends)[1].name = "Bobby";
    // Bob's name has changed but his identifier is still "id-Bob", so the rebuilt list can match
    // his old tick to the new row and report it as "Bobby".
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::FriendChanged);
    // The rebuild doesn't have to happen inside publishEvent, so the test pumps until the count
    // reaches 2; the first came from presentLaunch.
    ASSERT_TRUE(harness.pumpUntil([&] { return launch->rebuildCount() == 2; }));
    EXPECT_EQ(launch->launchCellManager()->selectedNames(),
              (std::vector<std::string>{"张三", "Bobby"}));
    // Dora adds a D section, giving A B C D Z #. Bobby stays under B, so section 1 is still his
    // below.
    EXPECT_EQ(table.numberOfSections(), 6);
    // The list was last moved to "#", so it goes back to A to bring the first rows and their cells
    // into view again.
    launch->edgeListView(*launch->edgeListview(), "A", 0);
    EXPECT_FALSE(cell(table, 0, 0)->selectedButton->isSelected());
    EXPECT_TRUE(cell(table, 0, 1)->selectedButton->isSelected());
    // Bob is no friend any more: his tick goes with his row.
    friends->erase(friends->begin() + 1);
    // A different event from the one above, which must lead to a fresh read of the friends too.
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::DescriptorUpdated);
    ASSERT_TRUE(harness.pumpUntil([&] { return launch->rebuildCount() == 3; }));
    EXPECT_EQ(launch->launchCellManager()->selectedNames(), (std::vector<std::string>{"张三"}));
}

TEST_F(GroupStartScreens, TheNoticesCloseThePickerAndItsBarLeavesTheWindow) {
    *friends = {named("alice")};
    // Each round presents a new picker from the same root. Repeating the first notice at the end
    // shows that earlier closings don't stop a later picker from hearing it.
    for (const char* notice :
         {"note.hide.maskviews", CVXLaunchGroupTableViewController::kHideNotice,
          "note.hide.maskviews"}) {
        SCOPED_TRACE(notice);
        auto launch = presentLaunch();
        harness.tap(*cell(launch->tableView(), 0, 0));
        ASSERT_EQ(barsInWindow(), 1u);
        platform::foundation::NotificationCenter::defaultCenter().post(notice);
        ASSERT_TRUE(harness.pumpUntil([&] {
            UIViewController::finishTransitions();
            return root->presentedViewController() == nullptr;
        }));
        // The launch pointer still holds the controller here, so the bar has left through the
        // closing itself and not because the controller was destroyed.
        EXPECT_EQ(barsInWindow(), 0u);
        EXPECT_EQ(launch->edgeListview()->superview(), nullptr);
    }
}

// The wide buttons are pills on the shared button picture, as everywhere.
void expectPill(const UIButton& button) {
    // A radius of half the height makes the ends full half circles: a button 40 high needs 20. If
    // the height changes, the radius has to change with it.
    EXPECT_EQ(button.layer().cornerRadius(), button.frame().size.height / 2);
    // Without clipping, the background picture would keep its square corners and cover the
    // rounding.
    EXPECT_TRUE(button.layer().masksToBounds());
    EXPECT_TRUE(button.backgroundImageForState(platform::uikit::ControlStateNormal));
}

TEST_F(GroupStartScreens, TheCreateButtonLeavesForTheFormWithTheTicksCleared) {
    *friends = {named("alice"), named("Bob")};
    auto launch = presentLaunch();
    expectPill(*launch->createButton);
    harness.tap(*cell(launch->tableView(), 0, 0));
    // A button that isn't one of the picker's own is handed to the shared action. It must neither
    // push a screen nor clear the tick, which shows that the action depends on its sender.
    auto other = UIButton::buttonWithType(UIButtonType::Custom);
    other->setTag(31);
    launch->buttonAction(*other);
    settle();
    EXPECT_EQ(launch->navigationController()->topViewController(), launch.get());
    EXPECT_EQ(launch->launchCellManager()->selectedItems().size(), 1u);

    harness.tap(*launch->createButton);
    settle();
    // The form is pushed on the picker's own navigation controller. If the picker were still on
    // top the cast would give null, and the assertion ends the test before the pointer is used.
    auto* form = dynamic_cast<CVXCreateGroupTableViewController*>(
        launch->navigationController()->topViewController());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(launch->launchCellManager()->selectedItems().empty());
    EXPECT_FALSE(cell(launch->tableView(), 0, 0)->selectedButton->isSelected());
    // The picker's bar is not over the form.
    EXPECT_EQ(barsInWindow(), 0u);
    // With nothing ticked, confirming does nothing.
    launch->confirmButtonAction();
    EXPECT_FALSE(launch->isBusy());
}

TEST(CVXCreateGroupTableViewController, NamesAreCheckedBeforeAnyRequest) {
    using Form = CVXCreateGroupTableViewController;
    // An empty second string means the name is accepted. Length is counted in UTF-16 units, not
    // bytes or characters: 19 letters plus an emoji of two units make 21 and are refused, while
    // twenty Chinese characters, 60 bytes in UTF-8, are exactly 20 and pass. A name of nothing but
    // whitespace counts as empty, yet a leading space before text is allowed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(20, 'n'), ""},
        {std::string(21, 'n'), "群名称长度不可大于20位"},
        {std::string(19, 'n') + "\xF0\x9F\x98\x80", "群名称长度不可大于20位"},  // two units
        {"二十个汉字二十个汉字二十个汉字二十个汉字", ""},
        {"", "群名称不可为空"},
        {" \t\n ", "群名称不可为空"},
        {" Deck", ""},
    };
    for (const auto& [name, refusal] : cases) {
        EXPECT_EQ(Form::nameRefusal(name), refusal) << name;
    }
}

TEST_F(GroupStartScreens, TheFormsRowsOpenTheEditorAndItsTextFillsTheField) {
    auto form = std::dynamic_pointer_cast<CVXCreateGroupTableViewController>(
        UIStoryboard::storyboardWithName("Group")->instantiateViewControllerWithIdentifier(
            "CreateGroupTableViewController"));
    root->navigationController()->pushViewController(form, false);
    settle();
    auto& table = form->tableView();
    // The two fields take no touches themselves; their text is changed through the editor that
    // their rows open.
    EXPECT_FALSE(form->nameTextField->isUserInteractionEnabled());
    EXPECT_FALSE(form->summaryTextField->isUserInteractionEnabled());
    // Blank name: refused before anything else.
    form->createButtonAction();
    EXPECT_EQ(harness.shownAlert() ? harness.shownAlert()->alertMessage() : "", "群名称不可为空");
    harness.pressAlertButton(harness.shownAlert()->buttonTitles()[0]);
    EXPECT_FALSE(form->isBusy());

    struct Row {
        IndexPath ip;
        unsigned state;  // 0: no editor
        std::string title;
    };
    // The description is filled in beforehand and the name left blank, to show that the editor
    // opens with the field's present text instead of always starting empty.
    form->summaryTextField->setText("on deck");
    for (const Row& row :
         {Row{IndexPath::forRow(1, 0), 20, "群名称"}, Row{IndexPath::forRow(2, 0), 30, "群描述"},
          Row{IndexPath::forRow(0, 1), 0, ""}}) {
        form->tableViewDidSelectRowAtIndexPath(table, row.ip);
        settle();
        auto* shown = form->navigationController()->presentedViewController();
        auto* editor = dynamic_cast<CVXGroupSettingViewController*>(shown);
        if (row.state == 0) {
            EXPECT_EQ(shown, nullptr);
            continue;
        }
        ASSERT_NE(editor, nullptr) << row.state;
        EXPECT_EQ(editor->state(), row.state);
        EXPECT_EQ(editor->titleName(), row.title);
        EXPECT_EQ(editor->editText(), row.state == 30 ? "on deck" : "");
        // The editor's callback is called directly with the new text. The leading space and the
        // markup must reach the name field unchanged, so the form may not trim or interpret what
        // it is given.
        form->viewControllerDidEditWithText(*editor, row.state == 20 ? " <b>%@</b>" : "a summary");
        // The editor is closed before the next row is chosen; otherwise the last round, which
        // expects nothing presented, would find the previous one.
        editor->dismissViewControllerAnimated(false);
        settle();
    }
    EXPECT_EQ(form->nameTextField->text(), " <b>%@</b>");
    EXPECT_EQ(form->summaryTextField->text(), "a summary");
}

TEST_F(GroupStartScreens, ASecondPickedLogoReplacesTheFirstAndTheSheetsCancelPicksNothing) {
    auto form = std::dynamic_pointer_cast<CVXCreateGroupTableViewController>(
        UIStoryboard::storyboardWithName("Group")->instantiateViewControllerWithIdentifier(
            "CreateGroupTableViewController"));
    root->navigationController()->pushViewController(form, false);
    settle();
    ASSERT_NE(form->customActionSheet(), nullptr);
    // With an argument list this is the sheet's callback, not the getter of the same name. Index 2
    // is its cancel entry, so no picker appears and no logo is set.
    form->customActionSheet(*form->customActionSheet(), 2);
    settle();
    EXPECT_EQ(form->navigationController()->presentedViewController(), nullptr);
    EXPECT_EQ(form->groupLogo(), nullptr);

    using platform::graphics::Image;
    // The picker is never presented; it is needed as the first argument of the callback, which the
    // test calls itself.
    auto picker = CVXCustomImagePickerController::customImagePickerControllerWithTarget(form);
    form->customImagePickerControllerDidFinishPickingMediaWithImage(
        *picker, Image::filled(0xff0000ff, {1000, 500}));
    ASSERT_NE(form->groupLogo(), nullptr);
    // Logos are scaled down to a width of 400 with their proportions kept: 1000 by 500 becomes 400
    // by 200, and the second, 600 by 1200, becomes 400 by 800. The height isn't limited to 400.
    EXPECT_EQ(form->groupLogo()->bitmap()->height(), 200);
    form->customImagePickerControllerDidFinishPickingMediaWithImage(
        *picker, Image::filled(0x00ff00ff, {600, 1200}));
    EXPECT_EQ(form->groupLogo()->bitmap()->width(), 400);
    EXPECT_EQ(form->groupLogo()->bitmap()->height(), 800);
    // The picture on screen and the stored logo must be the same object, so that a second pick
    // can't update one and leave the other behind.
    EXPECT_EQ(form->headImageView->image(), form->groupLogo());
}

TEST(CVXGroupMemberSelectedViewController, MembersAreLeftOutByTheirExactIdentifiers) {
    const std::vector<CVXPickerFriend> friends = {named("B", "10000002@ship.local"),
                                                  named("C", "10000003@ship.local"),
                                                  named("D", "10000004@ship.local")};
    using Invite = CVXGroupMemberSelectedViewController;
    // Each case pairs the member identifiers with the friends still offered. A member who isn't a
    // friend changes nothing. The third case differs by capitals, by a missing domain and by a
    // leading space, and none of these counts as a match, so all three friends stay.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{}, {"B", "C", "D"}},
        {{"10000001@ship.local", "10000003@ship.local"}, {"B", "D"}},
        {{"10000002@SHIP.LOCAL", "10000003", " 10000004@ship.local"}, {"B", "C", "D"}},
        {{"10000002@ship.local", "10000003@ship.local", "10000004@ship.local"}, {}},
    };
    for (const auto& [members, listed] : cases) {
        std::vector<std::string> names;
        for (const auto& f : Invite::withoutMembers(friends, members)) {
            names.push_back(f.name);
        }
        EXPECT_EQ(names, listed) << members.size();
    }
}

TEST_F(GroupStartScreens, EachCodeFieldHoldsOneCharacterAndTheCodeIsLogged) {
    auto face = std::dynamic_pointer_cast<CVXFaceCreateGroupViewController>(
        UIStoryboard::storyboardWithName("Group")->instantiateViewControllerWithIdentifier(
            "FaceCreateGroupViewController"));
    root->navigationController()->pushViewController(face, false);
    settle();
    // The brackets make an empty field visible, so "[1][][][]" tells a missing character from one
    // in the wrong field.
    auto texts = [&] {
        std::string out;
        for (int64_t tag = 200; tag <= 203; ++tag) {
            out += "[" + face->field(tag)->text() + "]";
        }
        return out;
    };
    // Gives the tag of the field with the keyboard, or 0 when none of the four has it.
    auto focused = [&] {
        for (int64_t tag = 200; tag <= 203; ++tag) {
            if (face->field(tag)->isFirstResponder()) {
                return tag;
            }
        }
        return int64_t(0);
    };
    harness.tap(*face->field(200));
    struct Step {
        std::string keys;  // "\b" deletes
        std::string texts;
        int64_t focus;
    };
    // Focus stays on a field once it is filled and moves when the next character arrives: after
    // "1" it is still 200, and "2" lands in 201. The emoji takes one field although it is two
    // UTF-16 units. With all four full, "4" is ignored. A delete empties the focused field and
    // steps back one, from 203 to 202.
    for (const Step& step : {Step{"1", "[1][][][]", 200}, Step{"2", "[1][2][][]", 201},
                             Step{"甲", "[1][2][甲][]", 202}, Step{"😀", "[1][2][甲][😀]", 203},
                             Step{"4", "[1][2][甲][😀]", 203}, Step{"\b", "[1][2][甲][]", 202},
                             Step{"\b", "[1][2][][]", 201}}) {
        SCOPED_TRACE(step.keys);
        if (step.keys == "\b") {
            // The delete goes to whichever field has focus at that moment, since the previous step
            // may have moved it.
            auto* f = dynamic_cast<UITextField*>(UIResponder::firstResponder());
            ASSERT_NE(f, nullptr);
            f->deleteBackward();
        } else {
            harness.type(step.keys);
        }
        EXPECT_EQ(texts(), step.texts);
        EXPECT_EQ(focused(), step.focus);
    }
    // A paste into an empty field: one character a field.
    face->field(202)->becomeFirstResponder();
    // Field 202 is empty after the deletes, so x stays there and y goes on to 203. No field is
    // left for z, which is dropped.
    face->field(202)->insertText("xyz");
    EXPECT_EQ(texts(), "[1][2][x][y]");
    EXPECT_EQ(focused(), 203);
    // Clearing the last field leaves 1, 2 and x, so the check below covers an incomplete code and
    // would notice a y that was remembered from the paste.
    face->field(203)->setText("");

    namespace log = platform::log;
    const auto file = platform::foundation::FilePaths::library() / "face.log";
    std::error_code error;
    ASSERT_TRUE(log::logToFile(file, error)) << error.message();
    face->confirmButtonAction();
    // The log must be flushed before the file is read, or the line may not be there yet. Output
    // then goes back to standard error so that later tests don't write to this file.
    log::flush();
    log::logToStandardError();
    std::ifstream in(file);
    const std::string logged((std::istreambuf_iterator<char>(in)), {});
    // The fields are joined in order and an empty one adds nothing, which gives "12x".
    EXPECT_NE(logged.find("确定 :12x"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("确定 :12xy"), std::string::npos);
    // Confirming also takes the keyboard away from the code fields.
    EXPECT_EQ(focused(), 0);
    // The button is found by its title among the direct subviews of the screen's view. Moving it
    // into a container would leave this null and stop the test at the assertion below.
    const UIButton* confirm = nullptr;
    for (const auto& v : face->view()->subviews()) {
        auto* b = dynamic_cast<const UIButton*>(v.get());
        if (b && b->titleForState(platform::uikit::ControlStateNormal) == "确定") {
            confirm = b;
        }
    }
    ASSERT_TRUE(confirm);
    expectPill(*confirm);
    platform::host::HeadlessHost::snapshot(*window, "group-code-entry");
}

}  // namespace
