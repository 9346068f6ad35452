// The desktop window under real X input (xdotool on a virtual display): a
// picker keyboard shows at the bottom and turns under a mouse drag, keys
// move the caret and copy and paste through the clipboard, Tab moves on, the
// wheel scrolls the view under the pointer, a tab that disables itself on
// touch-down is drawn in its chosen look, the status bar shows over the
// navigation bar's colour, and windows of their own show by level and take
// the clicks on top of them.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/host/WindowHost.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/support/HostInput.h"
#include "tests/support/PickerWords.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

namespace {

using namespace platform::uikit;
using platform::host::WindowHost;

using Words = testsupport::PickerWords;

class WindowInput : public testsupport::WindowHostSuite {
protected:
    std::shared_ptr<Window> open(const std::shared_ptr<ViewController>& root) {
        auto window = Window::create({0, 0, 320, 568});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        host = WindowHost::open(window, "corvex-input-test");
        return window;
    }
};

TEST_F(WindowInput, APickerKeyboardTurnsUnderTheMouseAndKeysEditThroughTheClipboard) {
    auto root = std::make_shared<ViewController>();
    auto words = std::make_shared<Words>();
    auto picker = PickerView::create({0, 0, 320, 216});
    picker->setDataSource(words);
    picker->setDelegate(words);
    auto chosen = TextField::create({10, 80, 300, 31});
    chosen->setInputView(picker);
    auto typed = TextField::create({10, 130, 300, 31});
    root->view()->addSubview(chosen);
    root->view()->addSubview(typed);
    auto window = open(root);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(iterateUntil([&] { return host->drawCount() > 0; }));

    xdo("mousemove --sync @160,95 click 1");
    ASSERT_TRUE(iterateUntil([&] { return picker->window() == window.get(); }));
    // The picker fills the keyboard's place at the bottom of the window;
    // a drag of two rows (32 points each) up turns it to row 2.
    const int mid = 568 - 108;
    xdo("mousemove --sync @160," + std::to_string(mid) + " mousedown 1");
    xdo("mousemove --sync @160," + std::to_string(mid - 30));
    xdo("mousemove --sync @160," + std::to_string(mid - 64) + " mouseup 1");
    EXPECT_TRUE(iterateUntil([&] { return !words->selected.empty(); }));
    EXPECT_EQ(words->selected, (std::vector<std::pair<int, int>>{{2, 0}}));

    xdo("mousemove --sync @160,145 click 1");
    ASSERT_TRUE(iterateUntil([&] { return typed->isFirstResponder(); }));
    EXPECT_EQ(picker->window(), nullptr) << "the picker goes with its field";
    xdo("type --delay 15 hello");
    xdo("key --delay 15 Home shift+Right shift+Right ctrl+c End ctrl+v");
    EXPECT_TRUE(iterateUntil([&] { return typed->text() == "hellohe"; })) << typed->text();
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "he") << "copied to the clipboard";
    xdo("key --delay 15 ctrl+a BackSpace");
    EXPECT_TRUE(iterateUntil([&] { return typed->text().empty(); })) << typed->text();

    xdo("key Tab");
    EXPECT_TRUE(iterateUntil([&] { return chosen->isFirstResponder(); }));
    EXPECT_EQ(picker->window(), window.get());
}

// An alert over a field that has the keyboard takes Return and Escape: a
// person is never left with an alert the keys cannot close. Return presses
// the button that does not cancel, Escape the one that does; the field
// under it keeps its text.
TEST_F(WindowInput, ReturnAndEscapeAnswerTheAlertOnTopBeforeTheFieldUnderIt) {
    auto root = std::make_shared<ViewController>();
    auto typed = TextField::create({10, 80, 300, 31});
    root->view()->addSubview(typed);
    open(root);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(iterateUntil([&] { return host->drawCount() > 0; }));
    xdo("mousemove --sync @160,95 click 1");
    ASSERT_TRUE(iterateUntil([&] { return typed->isFirstResponder(); }));
    xdo("type --delay 15 hi");
    ASSERT_TRUE(iterateUntil([&] { return typed->text() == "hi"; }));

    std::vector<long> pressed;
    auto alert = AlertView::create("title", "message", {}, std::string("取消"), {"确定"});
    alert->setHandler([&](AlertView&, long index) { pressed.push_back(index); });
    alert->show();
    ASSERT_TRUE(iterateUntil([&] { return !ShownAlert::shown().empty(); }));
    xdo("key Return");
    ASSERT_TRUE(iterateUntil([&] { return ShownAlert::shown().empty(); }));
    EXPECT_EQ(pressed, (std::vector<long>{alert->firstOtherButtonIndex()}));

    std::vector<std::string> ran;
    auto controller =
        AlertController::alertControllerWithTitle("title", "message", AlertControllerStyle::Alert);
    for (auto [title, style] : {std::pair{"取消", AlertActionStyle::Cancel},
                                std::pair{"确定", AlertActionStyle::Default}}) {
        controller->addAction(AlertAction::actionWithTitle(
            title, style, [&](AlertAction& a) { ran.push_back(a.title()); }));
    }
    root->presentViewController(controller, false);
    ASSERT_TRUE(iterateUntil([&] { return !ShownAlert::shown().empty(); }));
    xdo("key Escape");
    ASSERT_TRUE(iterateUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"取消"}));
    EXPECT_TRUE(ShownAlert::shown().empty());
    EXPECT_EQ(typed->text(), "hi") << "the keys went to the alerts alone";
}

TEST_F(WindowInput, TheWheelScrollsAndAChosenTabAndTheStatusBarAreDrawn) {
    auto content = std::make_shared<ViewController>();
    auto nav = NavigationController::withRoot(content);
    nav->navigationBar().look().barTintColor = Color::rgba(0, 0.5, 0);
    struct Scrolls : ScrollViewDelegate {
        int count = 0;
        void scrollViewDidScroll(ScrollView&) override { ++count; }
    };
    auto scrolls = std::make_shared<Scrolls>();
    auto scroll = ScrollView::create({0, 100, 320, 300});
    scroll->setContentSize({320, 3000});
    scroll->setDelegate(scrolls);
    content->view()->addSubview(scroll);
    auto tab = Button::buttonWithType(ButtonType::Custom);
    tab->setFrame({0, 519, 80, 49});
    tab->setBackgroundColor(Color::whiteColor());
    tab->setTitle("■■■", ControlStateNormal);
    tab->setTitleColor(Color::white(0.6), ControlStateNormal);
    tab->setTitleColor(Color::rgba(0, 0, 1), ControlStateDisabled);
    tab->addHandler([](Control& c, uint32_t) { c.setEnabled(false); }, ControlEventTouchDown);
    content->view()->addSubview(tab);
    Application::sharedApplication().setStatusBarStyle(1);
    open(nav);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(iterateUntil([&] { return host->displayedPixel(5, 40) == 0x008000u; }));
    EXPECT_EQ(host->displayedPixel(5, 10), 0x008000u) << "the bar's colour behind the status bar";

    xdo("mousemove --sync @160,250 click --repeat 3 5");
    EXPECT_TRUE(iterateUntil([&] { return scroll->contentOffset().y >= 80; }))
        << scroll->contentOffset().y;
    EXPECT_GT(scrolls->count, 0);
    double down = scroll->contentOffset().y;
    xdo("click 4");
    EXPECT_TRUE(iterateUntil([&] { return scroll->contentOffset().y < down; }));

    xdo("mousemove --sync @40,543 click 1");
    ASSERT_TRUE(iterateUntil([&] { return !tab->isEnabled(); }));
    auto blueShown = [&] {
        for (int x = 10; x < 70; x += 2) {
            for (int y = 535; y < 552; y += 2) {
                auto p = host->displayedPixel(x, y);
                if (p && (*p & 0xFF) > 0xC0 && (*p >> 8) < 0x4040) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(iterateUntil(blueShown)) << "the chosen tab is drawn in its chosen look";
    Application::sharedApplication().setStatusBarStyle(0);
}

// A window of the application's level over the main one is drawn under the
// status bar; a panel window above the status bar's level covers it, and a
// click lands in the topmost shown window under it, in that window's own
// coordinates. A press and its drag stay with the window they began in.
TEST_F(WindowInput, WindowsOfTheirOwnShowByLevelAndTakeTheClicksOnTop) {
    auto root = std::make_shared<ViewController>();
    root->view()->setBackgroundColor(Color::rgba(0, 0, 1));
    int underTaps = 0, onTopTaps = 0;
    auto button = [](const Rect& frame, const Color& colour, int& taps) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setFrame(frame);
        b->setBackgroundColor(colour);
        b->addHandler([&taps](Control&, uint32_t) { ++taps; }, ControlEventTouchUpInside);
        return b;
    };
    root->view()->addSubview(button({0, 80, 320, 200}, Color::whiteColor(), underTaps));
    auto window = open(root);
    ASSERT_NE(host, nullptr);

    // Shown and hidden from the main queue, as the application does.
    auto setHidden = [](const std::shared_ptr<Window>& w, bool hidden) {
        platform::dispatch::mainQueue()->async([w, hidden] { w->setHidden(hidden); });
    };
    auto band = Window::create({0, 0, 320, 40});
    band->setWindowLevel(Window::kNormalLevel);
    band->setBackgroundColor(Color::rgba(0, 0.5, 0));
    band->setHidden(true);
    setHidden(band, false);
    auto panel = Window::create({20, 0, 280, 300});
    panel->setWindowLevel(Window::kStatusBarLevel + 1);
    panel->setBackgroundColor(Color::rgba(1, 0, 0));
    panel->addSubview(button({40, 100, 120, 50}, Color::rgba(1, 1, 0), onTopTaps));
    panel->setHidden(true);

    // Dark pixels of the status bar's time, in the middle of its band (read
    // from the display in one piece).
    auto timeShows = [&] {
        auto origin = host->screenOrigin();
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(
            gdk_get_default_root_window(), int(origin.x) + 130, int(origin.y) + 4, 60, 12);
        if (!shot) {
            return false;
        }
        const guchar* data = gdk_pixbuf_read_pixels(shot);
        const int stride = gdk_pixbuf_get_rowstride(shot), n = gdk_pixbuf_get_n_channels(shot);
        bool dark = false;
        for (int y = 0; y < 12 && !dark; ++y) {
            for (int x = 0; x < 60 && !dark; ++x) {
                const guchar* p = data + y * stride + x * n;
                dark = p[0] < 0x40 && p[1] < 0x40 && p[2] < 0x40;
            }
        }
        g_object_unref(shot);
        return dark;
    };
    ASSERT_TRUE(iterateUntil([&] { return host->displayedPixel(5, 30) == 0x008000u; }))
        << "the band's window over the main one";
    EXPECT_EQ(host->displayedPixel(160, 150), 0xffffffu);
    EXPECT_TRUE(timeShows()) << "the status bar over a window of the application's level";

    setHidden(panel, false);
    ASSERT_TRUE(iterateUntil([&] { return host->displayedPixel(160, 250) == 0xff0000u; }))
        << "the panel shows over the main window";
    EXPECT_EQ(host->displayedPixel(100, 110), 0xffff00u) << "its button at its own origin";
    EXPECT_EQ(host->displayedPixel(5, 30), 0x008000u);
    EXPECT_EQ(host->displayedPixel(310, 150), 0xffffffu);
    EXPECT_FALSE(timeShows()) << "the panel covers the status bar";

    xdo("mousemove --sync @120,125 click 1");
    EXPECT_TRUE(iterateUntil([&] { return onTopTaps == 1; }));
    xdo("mousemove --sync @200,250 click 1");
    xdo("mousemove --sync @310,150 click 1");
    EXPECT_TRUE(iterateUntil([&] { return underTaps == 1; }))
        << "the panel's background took its click, the main window the one beside";
    EXPECT_EQ(onTopTaps, 1);

    // Pressed on the main window's button and let go over the panel's: the
    // main window's button has the whole touch. (The pointer is there
    // already: a synchronous move to where it is waits for nothing to come.)
    xdo("mousedown 1");
    xdo("mousemove --sync @200,140");
    xdo("mousemove --sync @120,125 mouseup 1");
    EXPECT_TRUE(iterateUntil([&] { return underTaps == 2; }));
    EXPECT_EQ(onTopTaps, 1);

    setHidden(panel, true);
    ASSERT_TRUE(iterateUntil([&] { return host->displayedPixel(160, 250) == 0xffffffu; }));
    xdo("click 1");  // where the drag ended
    EXPECT_TRUE(iterateUntil([&] { return underTaps == 3; }));
    EXPECT_EQ(onTopTaps, 1);
}

}  // namespace
