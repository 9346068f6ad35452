// What shows over a screen: alerts pressed by title, text-input alerts,
// action sheets, alert controllers, the progress overlay's thread hops, the
// edit menu and the pasteboard.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/ProgressOverlay.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;

// Shows alerts, sheets, progress overlays and the edit menu over a key window and works them
// through a Harness, checking what their delegates, handlers and blocks saw. Every test gets its
// own clock, window and harness, and delayed hides are stepped by advancing the virtual clock.
// Delegate calls are gathered as strings in Clicks, so one comparison covers what was called, with
// which index and in which order. The progress test that runs work on another thread also has to
// wait in real time.
struct Overlays : ::testing::Test {
    // Members are built in this order and destroyed in reverse: the window and harness live wholly
    // under the clock, and the harness is made from the window, so it must stay below it.
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    Overlays() { window->makeKeyAndVisible(); }
};

// One recorder serves both delegates; the two click overloads differ by their first parameter.
// Title and index are stored together, so a title that does not belong to its index shows up in
// the comparison.
struct Clicks : AlertViewDelegate, ActionSheetDelegate {
    std::vector<std::string> seen;
    void clickedButtonAtIndex(AlertView& a, long i) override {
        seen.push_back("click " + a.buttonTitleAtIndex(i) + " " + std::to_string(i));
    }
    // Kept as an entry of its own, so the test can tell that the click comes before the dismissal
    // and that both carry the same index.
    void didDismissWithButtonIndex(AlertView&, long i) override {
        seen.push_back("dismissed " + std::to_string(i));
    }
    void clickedButtonAtIndex(ActionSheet& s, long i) override {
        seen.push_back("sheet " + s.buttonTitleAtIndex(i) + " " + std::to_string(i));
    }
};

TEST_F(Overlays, AlertButtonsArePressedByTitleWithTheCancelButtonFirst) {
    auto clicks = std::make_shared<Clicks>();
    auto alert = AlertView::create("询问", "Leave?", clicks, "否", {"是"});
    alert->setTag(101);
    EXPECT_EQ(harness.shownAlert(), nullptr);
    alert->show();
    platform::host::HeadlessHost::snapshot(*window, "alert-view");
    ASSERT_EQ(harness.shownAlert(), alert.get());
    EXPECT_EQ(alert->superview(), window.get());
    EXPECT_EQ(harness.shownAlert()->buttonTitles(), (std::vector<std::string>{"否", "是"}));
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    // An unknown title is refused and leaves the alert up, or the press on the next line would
    // fail too.
    EXPECT_FALSE(harness.pressAlertButton("Maybe"));
    EXPECT_TRUE(harness.pressAlertButton("是"));
    // Indices run over all the buttons with cancel at 0, so the first other button gives "click 是
    // 1" and then "dismissed 1".
    EXPECT_EQ(clicks->seen, (std::vector<std::string>{"click 是 1", "dismissed 1"}));
    EXPECT_EQ(harness.shownAlert(), nullptr);
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_FALSE(harness.pressAlertButton("是")) << "a dismissed alert takes no press";
}

TEST_F(Overlays, TextInputAlertsHandTheirTextToTheButton) {
    auto alert = AlertView::create("提示", "Why?", {}, "取消", {"确定"});
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    alert->textFieldAtIndex(0)->setPlaceholder("原因");
    std::string got = "unset";
    alert->setHandler([&](AlertView& a, long i) {
        // Index 1 is 确定, since the cancel button takes 0. If the handler never ran for it, got
        // would still read "unset".
        if (i == 1) {
            got = a.textFieldAtIndex(0)->text();
        }
    });
    // The plain style has a single field, at index 0. Index 1 gives null here and a refusal from
    // enterAlertText() below.
    EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
    alert->show();
    EXPECT_FALSE(harness.enterAlertText("x", 1));
    EXPECT_TRUE(harness.enterAlertText("太远了"));
    // A finger on the button does what the harness's press does.
    auto* box = alert->subviews().back().get();
    // Only the box's direct subviews are searched; a button nested deeper would leave this null
    // and stop the test before the tap dereferences it.
    View* ok = nullptr;
    for (const auto& v : box->subviews()) {
        if (auto* b = dynamic_cast<Button*>(v.get()); b && b->currentTitle() == "确定") {
            ok = b;
        }
    }
    ASSERT_NE(ok, nullptr);
    harness.tap(*ok);
    EXPECT_EQ(got, "太远了");
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(Overlays, ActionSheetsPutDestructiveFirstAndCancelLast) {
    auto clicks = std::make_shared<Clicks>();
    auto host = View::create({0, 0, 320, 568});
    window->addSubview(host);
    // Cancel is passed before Delete, but the indices follow the sheet's order: Delete 0, Camera
    // 1, Album 2, Cancel 3.
    auto sheet = ActionSheet::create("Photo", clicks, "Cancel", "Delete", {"Camera", "Album"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    // The sheet ends up in the window rather than in the view it is shown from, which is why the
    // host was added to the window first.
    sheet->showInView(host.get());
    EXPECT_EQ(sheet->superview(), window.get());
    EXPECT_TRUE(harness.pressAlertButton("Album"));
    EXPECT_EQ(clicks->seen, (std::vector<std::string>{"sheet Album 2"}));
}

TEST_F(Overlays, AlertControllersPresentOverTheScreenAndRunTheHandlerAfterClosing) {
    auto base = std::make_shared<ViewController>();
    window->setRootViewController(base);
    std::vector<std::string> ran;
    auto alert =
        AlertController::alertControllerWithTitle("", "Kicked out", AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle("Exit", AlertActionStyle::Cancel, [&](auto&) {
        // Records the state at the moment the handler runs: "exit" means the presenter had already
        // let go of the alert.
        ran.push_back(base->presentedViewController() ? "still shown" : "exit");
    }));
    alert->addAction(AlertAction::actionWithTitle("Relogin", AlertActionStyle::Default,
                                                  [&](auto&) { ran.push_back("relogin"); }));
    alert->addTextFieldWithConfigurationHandler([](TextField& f) { f.setPlaceholder("name"); });
    // Presented with animation, yet the clock is not advanced before the checks: the alert has to
    // be found, filled in and pressed at once.
    base->presentViewController(alert, true);
    ASSERT_EQ(harness.shownAlert(), alert.get());
    EXPECT_TRUE(base->isVisible()) << "an alert leaves its presenter showing";
    EXPECT_TRUE(harness.enterAlertText("ann"));
    EXPECT_EQ(alert->textFields()[0]->text(), "ann");
    EXPECT_TRUE(harness.pressAlertButton("Exit"));
    EXPECT_EQ(ran, std::vector<std::string>{"exit"});
    EXPECT_EQ(harness.shownAlert(), nullptr);
    EXPECT_FALSE(alert->pressButtonWithTitle("Relogin")) << "gone";
}

TEST_F(Overlays, ProgressOverlayRunsWorkAwayFromMainAndFinishesOnMain) {
    auto view = View::create({0, 0, 320, 568});
    window->addSubview(view);
    auto overlay = ProgressOverlay::overlayForView(*view);
    view->addSubview(overlay);
    overlay->setMode(ProgressOverlayMode::Text);
    overlay->setLabelText("Saved");
    // Starts true, so the false expected below can only come from the work having run. It is
    // atomic because another thread writes it; the completion's flags are plain, as they are meant
    // to be written on the main queue, which this thread pumps.
    std::atomic<bool> workOnMain{true};
    bool completionOnMain = false, hiddenBeforeCompletion = false;
    std::atomic<bool> workDone{false};
    overlay->showWhileExecuting(
        [&] {
            workOnMain =
                platform::dispatch::Queue::current() == platform::dispatch::mainQueue().get();
            workDone = true;
        },
        [&] {
            completionOnMain =
                platform::dispatch::Queue::current() == platform::dispatch::mainQueue().get();
            hiddenBeforeCompletion = overlay->superview() == nullptr;
        },
        true);
    EXPECT_TRUE(overlay->isShowing());
    EXPECT_EQ(ProgressOverlay::HUDForView(*view), overlay.get());
    // Set once the overlay is already showing, but ahead of the hide that needs it: the completion
    // expects the overlay to have left its superview.
    overlay->setRemoveFromSuperViewOnHide(true);
    // The work runs in real time on another thread; the fade on the virtual clock.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Each try of the real-time wait pumps the harness as well. Waiting alone would never run
        // the completion on the main queue, and pumping alone could give up before the other
        // thread is done.
        harness.pumpUntil([&] { return completionOnMain; }, 0.5);
        return completionOnMain;
    }));
    EXPECT_TRUE(workDone);
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(hiddenBeforeCompletion);
    EXPECT_EQ(ProgressOverlay::HUDForView(*view), nullptr);
}

TEST_F(Overlays, ProgressOverlayShowsProgressAndHidesAfterADelay) {
    // This view is never added to the window, so the delay and the removal have to work without
    // one.
    auto view = View::create({0, 0, 320, 568});
    auto hud = ProgressOverlay::showHUDAddedTo(*view, false);
    hud->setMode(ProgressOverlayMode::AnnularDeterminate);
    hud->setDimBackground(true);
    hud->setProgress(float(2) / float(3));
    EXPECT_FLOAT_EQ(hud->progress(), 2.0f / 3.0f);
    // Progress is held to at most 1, so 7 reads back as 1.
    hud->setProgress(7);
    EXPECT_FLOAT_EQ(hud->progress(), 1);
    // The hide is due at 2 seconds: at 1.5 the overlay is still attached, and by 2.5 it must be
    // gone, which leaves half a second for the animated fade.
    hud->hide(true, 2);
    harness.advance(1.5);
    EXPECT_EQ(hud->superview(), view.get());
    harness.advance(1);
    EXPECT_EQ(hud->superview(), nullptr);
    // Showing again cancels a hide that was waiting.
    auto again = ProgressOverlay::showHUDAddedTo(*view, false);
    again->hide(false, 1);
    again->show(false);
    // Goes a second past the time of the hide set above, which would have removed the overlay by
    // now.
    harness.advance(2);
    EXPECT_EQ(again->superview(), view.get());
    // The first call finds the overlay and, without animation, detaches it at once, so the second
    // finds nothing and answers false.
    EXPECT_TRUE(ProgressOverlay::hideHUDForView(*view, false));
    EXPECT_FALSE(ProgressOverlay::hideHUDForView(*view, false));
}

// A label that copies its text through the edit menu.
class CopyLabel : public View {
public:
    using View::View;
    std::string text = "http://ship.example/menu";
    // The label must be able to become first responder, since the menu looks for its actions along
    // the responder chain.
    bool canBecomeFirstResponder() const override { return true; }
};

TEST_F(Overlays, TheMenuShowsWhatTheChainCanDoAndCopiesThroughThePasteboard) {
    auto label = std::make_shared<CopyLabel>(Rect{20, 200, 200, 30});
    window->addSubview(label);
    // The action is kept by the label, so it holds a raw pointer: a captured shared_ptr would make
    // the label own itself and never be freed.
    label->defineAction("copyLink:", [l = label.get()](Responder*) {
        Pasteboard::generalPasteboard().setString(l->text);
    });
    ASSERT_TRUE(label->becomeFirstResponder());
    auto& menu = MenuController::sharedMenuController();
    // Nothing in the chain defines forwardLink:, so its item is left out of the visible titles and
    // cannot be pressed.
    menu.setMenuItems({{"复制", "copyLink:"}, {"转发", "forwardLink:"}});
    menu.setTargetRect(label->bounds(), label.get());
    menu.setMenuVisible(true, true);
    EXPECT_TRUE(menu.isMenuVisible());
    EXPECT_EQ(menu.visibleTitles(), std::vector<std::string>{"复制"});
    // The general pasteboard is shared, so the count is compared with a starting value, not a
    // fixed number. Read before both presses, it also shows that the refused one copied nothing.
    uint64_t before = Pasteboard::generalPasteboard().changeCount();
    EXPECT_FALSE(harness.pressMenuItem("转发"));
    EXPECT_TRUE(harness.pressMenuItem("复制"));
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), label->text);
    EXPECT_EQ(Pasteboard::generalPasteboard().changeCount(), before + 1);
    label->resignFirstResponder();
}

}  // namespace
