// Table screens: a static table built by its scene, whose screen hides rows
// by answering smaller counts, and a selection that clears on return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/Harness.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/Switch.h"
#include "platform/uikit/TableViewController.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;

// Notification settings: the sound and vibration rows show only while
// messages are announced at all.
class NotifySettings : public TableViewController {
public:
    NotifySettings() : TableViewController(TableViewStyle::Grouped) {}
    bool announce = true;
    std::shared_ptr<Switch> voiceSwitch;
    std::vector<IndexPath> selected;
    // With announce off, section 0 answers 1 in place of the four rows its scene gave it, so just
    // the first one stays. Section 1 gets the base class's count either way.
    int tableViewNumberOfRowsInSection(TableView& t, int section) override {
        if (section == 0 && !announce) {
            return 1;
        }
        return TableViewController::tableViewNumberOfRowsInSection(t, section);
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        selected.push_back(ip);
    }
};

// The frame's height becomes the row's height: the 60 passed for the last cell of section 0 comes
// back from rectForRowAtIndexPath in the test.
std::shared_ptr<TableViewCell> staticCell(const std::string& text, double height = 44) {
    auto cell = std::make_shared<TableViewCell>();
    cell->setFrame({0, 0, 320, height});
    cell->textLabel().setText(text);
    return cell;
}

// A namespace-scope constant, so the scene is registered before the test asks for it by the same
// two names.
const SceneRegistrar settingsScene(
    "TestSettings", "Notify", Scene::of<NotifySettings>([](NotifySettings& s) {
        auto voice = staticCell("声音");
        // Held by the screen as well as by the cell, so the test can follow this one switch in and
        // out of the window.
        s.voiceSwitch = std::make_shared<Switch>(Rect{250, 6, 51, 31});
        voice->contentView().addSubview(s.voiceSwitch);
        s.addStaticSection(
            {"信息设置",
             std::nullopt,
             {staticCell("新消息通知"), voice, staticCell("振动"), staticCell("勿扰模式", 60)}});
        s.addStaticSection({std::nullopt, std::nullopt, {staticCell("退出登录")}});
    }));

TEST(TableViewController, AStaticSceneWhoseCountsHideRows) {
    testsupport::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 320, 568});
    Harness harness(window);
    auto board = Storyboard::storyboardWithName("TestSettings");
    ASSERT_TRUE(board);
    auto screen = std::dynamic_pointer_cast<NotifySettings>(
        board->instantiateViewControllerWithIdentifier("Notify"));
    ASSERT_TRUE(screen);
    auto nav = NavigationController::withRoot(screen);
    window->setRootViewController(nav);
    harness.advance(1);

    TableView& table = screen->tableView();
    EXPECT_EQ(screen->view().get(), &table);
    ASSERT_TRUE(screen->voiceSwitch);
    // Reads the titles from the cells on screen. All five rows fit in the window, being 4 * 44 +
    // 60 = 236 points high together, so the visible rows are also the whole table.
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& ip : table.indexPathsForVisibleRows()) {
            out.push_back(table.cellForRowAtIndexPath(ip)->textLabel().text());
        }
        return out;
    };
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"新消息通知", "声音", "振动", "勿扰模式", "退出登录"}));
    // The scene's cells themselves, with the heights it gave them.
    EXPECT_TRUE(screen->voiceSwitch->isDescendantOfView(table.cellForRowAtIndexPath({0, 1}).get()));
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 3}).height(), 60);

    screen->announce = false;
    table.reloadData();
    EXPECT_EQ(texts(), (std::vector<std::string>{"新消息通知", "退出登录"}));
    // The hidden row's cell has left the window and taken the switch with it. It is not destroyed:
    // the same switch is back after the next reload.
    EXPECT_FALSE(screen->voiceSwitch->window());
    screen->announce = true;
    table.reloadData();
    EXPECT_TRUE(screen->voiceSwitch->window());

    // Selected through the harness rather than in code, so that the screen's did-select override
    // runs and records the path.
    ASSERT_TRUE(harness.selectRow(table, {1, 0}));
    EXPECT_EQ(screen->selected, (std::vector<IndexPath>{{1, 0}}));
    // Back from a pushed screen, the selection is gone.
    nav->pushViewController(std::make_shared<ViewController>(), false);
    harness.advance(1);
    nav->popViewControllerAnimated(false);
    harness.advance(1);
    // NotifySettings has no code that deselects, so the clearing on return comes from the classes
    // beneath it.
    EXPECT_FALSE(table.indexPathForSelectedRow());
}

}  // namespace
