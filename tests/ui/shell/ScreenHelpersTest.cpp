// The helpers every screen calls on itself and its views: frame parts, the
// alert helpers' button dispatch, back handling, the top-presented lookup,
// stack lookups, progress overlays and toasts on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/TextMeasure.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Window.h"
#include "tests/support/TestSupport.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using namespace platform::uikit;

// Looks the text up in the string table, so an expectation built with it follows the table instead
// of repeating the wording here.
std::string L(const char* key) {
    return platform::foundation::localizedString(key);
}

// Members are built in declaration order and destroyed in reverse. The virtual clock therefore
// comes first and goes last, and the window must stand before the harness that takes it in its
// initializer.
struct ScreenHelpers : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<CVXAppDelegate> delegate = std::make_shared<CVXAppDelegate>();
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<CVXViewController> base = std::make_shared<CVXViewController>();
    ScreenHelpers() {
        // The application object is shared by the tests of this process, so it is reset before
        // this test's delegate goes in. The window is made key before it gets the base screen as
        // its root.
        Application::sharedApplication().reset();
        Application::sharedApplication().setDelegate(delegate);
        window->makeKeyAndVisible();
        window->setRootViewController(base);
    }
    ~ScreenHelpers() override {
        // A destructor body runs before the members are destroyed, so the window, the delegate and
        // the base screen are still alive while transitions finish and the application is reset.
        ViewController::finishTransitions();
        Application::sharedApplication().reset();
    }
    // Moves virtual time on by one second. The tests call it after presenting, pushing or popping,
    // and before they look at the resulting stack.
    void settle() { harness.advance(1); }
    // For work that hops through another thread: virtual time moves while
    // the test waits (in real time) for the hop to come back.
    bool settleUntil(const std::function<bool()>& done) {
        // A poll moves the virtual clock by 0.02 s and then asks the condition, so a remaining 0.1
        // s of virtual time needs about five polls. Callers must check the result, because the
        // wait can end without the condition holding.
        return testsupport::waitUntil([&] {
            harness.advance(0.02);
            return done();
        });
    }
};

TEST_F(ScreenHelpers, FramePartsReadAndChangeOnlyTheirPart) {
    auto v = View::create({10, 20, 30, 40});
    EXPECT_EQ(c_left(*v), 10);
    EXPECT_EQ(c_top(*v), 20);
    EXPECT_EQ(c_width(*v), 30);
    EXPECT_EQ(c_height(*v), 40);
    // The right and bottom edges are derived from origin plus size: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(c_right(*v), 40);
    EXPECT_EQ(c_bottom(*v), 60);
    EXPECT_EQ(c_screenWidth(), 320);
    EXPECT_EQ(c_screenHeight(), 568);

    // A row compares the whole frame after one setter has run, so a setter that also disturbs
    // another part fails as well as one that misses its own.
    struct Case {
        const char* what;
        std::function<void(View&)> change;
        Rect expected;
    };
    const std::vector<Case> cases{
        {"x", [](View& w) { UIViewExtension::setX(w, 5); }, {5, 20, 30, 40}},
        {"y", [](View& w) { UIViewExtension::setY(w, 7); }, {10, 7, 30, 40}},
        {"width", [](View& w) { UIViewExtension::setWidth(w, 50); }, {10, 20, 50, 40}},
        {"height", [](View& w) { UIViewExtension::setHeight(w, 9); }, {10, 20, 30, 9}},
        {"size",
         [](View& w) {
             UIViewExtension::setSize(w, {1, 2});
         },
         {10, 20, 1, 2}},
        {"origin",
         [](View& w) {
             UIViewExtension::setOrigin(w, {3, 4});
         },
         {3, 4, 30, 40}},
    };
    for (const auto& c : cases) {
        // A fresh view per row: the expected frames count from {10, 20, 30, 40}, and a change left
        // over from the previous row would spoil them.
        auto w = View::create({10, 20, 30, 40});
        c.change(*w);
        EXPECT_EQ(w->frame(), c.expected) << c.what;
    }

    auto pill = View::create({0, 0, 100, 40});
    // The radius is half of the chosen side: 40 / 2 = 20 by height, then 100 / 2 = 50 by width.
    // The second call replaces the first radius.
    c_setCornerRadiusForHeight(*pill);
    EXPECT_EQ(pill->layer().cornerRadius(), 20);
    EXPECT_TRUE(pill->clipsToBounds());
    c_setCornerRadiusForWidth(*pill);
    EXPECT_EQ(pill->layer().cornerRadius(), 50);
}

TEST_F(ScreenHelpers, LabelSizesUseTheFrameAsTheOneLimit) {
    auto label = Label::create({0, 0, 60, 30});
    label->setText("一段需要换行的比较长的文字");
    // Two measurements of one label in a 60 x 30 frame. The first keeps the width of 60 and lets
    // the height grow with the wrapped lines; the second keeps the height of 30 and lets the width
    // grow.
    auto wrapped = c_sizeOfConstrainedWidth(*label);
    auto oneLine = c_sizeOfConstrainedHeight(*label);
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GT(wrapped.height, 30) << "the height is not limited when wrapping to the width";
    EXPECT_GT(oneLine.width, 60) << "the width is not limited at the frame's height";
    EXPECT_EQ(oneLine, platform::graphics::measureText(label->text(), label->font(),
                                                       {std::numeric_limits<float>::max(), 30}));
}

TEST_F(ScreenHelpers, ATapAnywhereEndsEditingAndKeyboardAnimationsRunTheirBlock) {
    auto host = base->view();
    auto field = TextField::create({20, 100, 200, 30});
    host->addSubview(field);
    c_enableTapHideKeyboard(*host);
    ASSERT_TRUE(field->becomeFirstResponder());
    // The point lies well below the field, which covers y from 100 to 130, so the tap reaches the
    // host view and not the field.
    harness.tapAt({160, 400});
    harness.advance(0.5);
    EXPECT_FALSE(field->isFirstResponder());

    bool ran = false;
    auto info = CVXValue::map(
        {{UIKeyboardAnimationDurationUserInfoKey, 0.25}, {UIKeyboardAnimationCurveUserInfoKey, 7}});
    c_animationWithKeyboardUserInfo(info, [&] {
        ran = true;
        field->setFrame({0, 0, 10, 10});
    });
    // The clock is not advanced between the call and these checks, so the block must have run
    // before the helper returned, in spite of the 0.25 s duration.
    EXPECT_TRUE(ran);
    EXPECT_EQ(field->frame(), (Rect{0, 0, 10, 10})) << "the end state shows at once";
}

// Each row: the helper shown, the button a finger presses, what runs.
TEST_F(ScreenHelpers, AlertHelpersRunTheBlockOfThePressedButtonOnce) {
    std::vector<std::string> ran;
    // Makes a block that notes its own name when run. The name is captured by value because the
    // parameter is gone once mark returns; the list is captured by reference so that the blocks of
    // a row write to the same one.
    auto mark = [&](std::string what) { return [&ran, what] { ran.push_back(what); }; };
    struct Case {
        const char* what;
        std::function<void()> show;
        std::string title;
        std::vector<std::string> buttons;
        std::string press;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"plain", [&] { c_showAlertWithMessage(*base, "m"); }, "提示信息", {"确定"}, "确定", {}},
        {"alert",
         [&] { c_showAlertWithMessage(*base, "m", mark("block")); },
         "提示信息",
         {"确定"},
         "确定",
         {"block"}},
        {"ask yes",
         [&] { c_showAskWithMessage(*base, "m", mark("yes"), mark("no")); },
         "询问",
         {"否", "是"},
         "是",
         {"yes"}},
        {"ask no",
         [&] { c_showAskWithMessage(*base, "m", mark("yes"), mark("no")); },
         "询问",
         {"否", "是"},
         "否",
         {"no"}},
        {"confirm ok",
         [&] { c_showConfirmWithMessage(*base, "m", mark("ok"), mark("cancel")); },
         "确认",
         {"取消", "确定"},
         "确定",
         {"ok"}},
        {"confirm, no cancel block",
         [&] { c_showConfirmWithMessage(*base, "m", mark("ok"), {}); },
         "确认",
         {"取消", "确定"},
         "取消",
         {}},
        // The first button carries the `ok` text and runs the cancel block.
        {"swapped first",
         [&] { c_showWithTitle(*base, "T", "m", "点错了", "不约了", mark("ok"), mark("cancel")); },
         "T",
         {"点错了", "不约了"},
         "点错了",
         {"cancel"}},
        {"swapped second",
         [&] { c_showWithTitle(*base, "T", "m", "点错了", "不约了", mark("ok"), mark("cancel")); },
         "T",
         {"点错了", "不约了"},
         "不约了",
         {"ok"}},
    };
    for (const auto& c : cases) {
        // Emptied per row, so the later comparison of the whole list catches a block that ran
        // twice, a wrong block, and a block that ran where none was expected.
        ran.clear();
        c.show();
        auto* shown = harness.shownAlert();
        // An assertion, not an expectation: the following lines read through this pointer, so the
        // test has to stop here when no alert is up.
        ASSERT_NE(shown, nullptr) << c.what;
        EXPECT_EQ(shown->alertTitle(), c.title) << c.what;
        EXPECT_EQ(shown->buttonTitles(), c.buttons) << c.what;
        EXPECT_TRUE(harness.pressAlertButton(c.press)) << c.what;
        EXPECT_EQ(ran, c.expected) << c.what;
        EXPECT_EQ(harness.shownAlert(), nullptr) << c.what << ": either button closes";
    }
}

TEST_F(ScreenHelpers, TheTextFieldAlertHandsOverWhatWasTyped) {
    std::vector<std::string> got;
    // The second round types nothing and still presses the confirm button. The block is expected
    // to run with an empty string, not to be skipped.
    for (std::string typed : {"太远了", ""}) {
        c_showTestFieldWithMessage(
            *base, "why", [&](const std::string& t) { got.push_back("ok:" + t); },
            [&] { got.push_back("cancel"); });
        auto* shown = harness.shownAlert();
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->alertTextFields().size(), 1u);
        EXPECT_EQ(shown->alertTextFields()[0]->placeholder(), "原因");
        if (!typed.empty()) {
            EXPECT_TRUE(harness.enterAlertText(typed));
        }
        EXPECT_TRUE(harness.pressAlertButton("确定"));
    }
    // The exact list also shows that the cancel block stayed silent in both rounds, since it would
    // have added an entry of its own.
    EXPECT_EQ(got, (std::vector<std::string>{"ok:太远了", "ok:"}));
}

TEST_F(ScreenHelpers, ABlockRunsOnceThenItsPairIsDroppedAndUnknownButtonsDoNothing) {
    int ok = 0, cancel = 0;
    auto alert = std::make_shared<CVXBlockAlertView>();
    alert->setTag(CVXAlertTagConfirm);
    alert->setBlock("ok", [&] { ++ok; });
    alert->setBlock("cancel", [&] { ++cancel; });
    // Two calls that must run nothing: button index 5 with a known tag, then a valid index with a
    // tag that the dispatch doesn't know. The sum of both counters is checked, so neither block
    // may have run.
    c_alertViewClickedButtonAtIndex(*alert, 5);
    alert->setTag(999);
    c_alertViewClickedButtonAtIndex(*alert, 1);
    EXPECT_EQ(ok + cancel, 0);
    alert->setTag(CVXAlertTagConfirm);
    // With the confirm tag, index 1 is the ok button and index 0 the cancel button. The first call
    // runs ok and drops both blocks, so the repeated press and the later cancel find nothing to
    // run.
    c_alertViewClickedButtonAtIndex(*alert, 1);
    c_alertViewClickedButtonAtIndex(*alert, 1);
    c_alertViewClickedButtonAtIndex(*alert, 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(cancel, 0) << "the cancel block went with the ok block";
    EXPECT_FALSE(alert->hasBlock("cancel"));

    // A missing block is skipped and drops nothing.
    alert->setBlock("ok", [&] { ++ok; });
    alert->setBlock("cancel", {});
    // The cancel block is present by name but empty. Pressing its button must neither call it nor
    // clear the pair, so the ok block stays.
    c_alertViewClickedButtonAtIndex(*alert, 0);
    EXPECT_TRUE(alert->hasBlock("ok"));
}

TEST_F(ScreenHelpers, BackPopsAPushedScreenAndDismissesTheRootOfAPresentedStack) {
    auto first = std::make_shared<CVXTableViewController>();
    auto nav = NavigationController::withRoot(first);
    base->presentViewController(nav, false);
    settle();
    auto second = std::make_shared<CVXTableViewController>();
    // The stack now holds two screens, and it is itself presented by the base screen. Going back
    // from the second must pop; going back from the first has nothing left to pop and must
    // dismiss.
    nav->pushViewController(second, false);
    settle();
    EXPECT_EQ(second->appDelegate(), delegate) << "a base screen finds the application delegate";

    // The table base's own back button acts on touch-down.
    auto item = second->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    auto* button = dynamic_cast<Button*>(item->customView().get());
    ASSERT_NE(button, nullptr);
    // The action is sent for touch-down alone, with no touch-up after it, so a button wired to
    // another event would leave two screens in the stack.
    button->sendActionsForControlEvents(ControlEventTouchDown);
    settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // The pop must leave the presentation alone: the base screen still presents the same
    // navigation controller.
    EXPECT_EQ(base->presentedViewController(), nav.get());

    first->CVXBackClick();
    settle();
    EXPECT_EQ(base->presentedViewController(), nullptr);
    EXPECT_EQ(harness.topViewController(), base.get());
}

TEST_F(ScreenHelpers, TheTopPresentedScreenAndStackLookups) {
    // With nothing presented, the lookup ends at the window's root. Below, it has to follow two
    // steps, from base to nav and from nav to over.
    EXPECT_EQ(c_topPresentedViewController(), base.get());
    auto a = std::make_shared<CVXViewController>();
    auto lower = std::make_shared<CVXTableViewController>();
    auto upper = std::make_shared<CVXTableViewController>();
    auto nav = NavigationController::withRoot(a);
    nav->setViewControllers({a, lower, upper});
    base->presentViewController(nav, false);
    auto over = std::make_shared<ViewController>();
    nav->presentViewController(over, false);
    settle();
    EXPECT_EQ(c_topPresentedViewController(), over.get());

    // Two screens of the stack have the wanted type, and the lookup returns the lower one, not the
    // caller. The navigation controller is no member of its own stack, so asking for its type
    // gives null.
    EXPECT_EQ(c_navigationControllersIsHas<CVXTableViewController>(*upper), lower);
    EXPECT_EQ(c_navigationControllersIsHas<NavigationController>(*upper), nullptr);
    EXPECT_EQ(c_navigationControllersIsHas<CVXViewController>(*base), nullptr) << "no stack";

    c_popToViewControllerIndex(*upper, 0);
    c_popToViewControllerIndex(*upper, 4);
    EXPECT_EQ(nav->viewControllers().size(), 3u) << "out of range pops nothing";
    // Index 2 in a stack of three leaves two screens, while 0 and 4 changed nothing above. An
    // index of 0 therefore doesn't mean the root.
    c_popToViewControllerIndex(*upper, 2);
    settle();
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // Called on the lower screen because the upper one has just left the stack. The target is
    // given by its class name as text, and one screen remains.
    c_popToViewControllerName(*lower, "CVXViewController");
    settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ScreenHelpers, ProgressOverlaysStayUntilRemovedAndToastsGoByThemselves) {
    auto onWindow = c_progressShowWindow();
    ASSERT_TRUE(onWindow);
    EXPECT_EQ(onWindow->superview(), window.get());
    EXPECT_TRUE(onWindow->dimBackground());
    EXPECT_EQ(onWindow->labelText(), L("STR_OPERATE_WAITING"));
    auto plain = c_progressShowView(*base->view(), false);
    EXPECT_FALSE(plain->dimBackground());
    harness.advance(30);
    EXPECT_EQ(onWindow->superview(), window.get()) << "only its caller removes it";
    // Both overlays go before the toasts start. One of them sits on the base view, where the
    // completion block further down looks for an overlay and would find it.
    onWindow->removeFromSuperview();
    plain->removeFromSuperview();

    auto toast = c_toastShowMessage(*base, "已保存");
    EXPECT_EQ(toast->mode(), ProgressOverlayMode::Text);
    EXPECT_EQ(toast->labelText(), "已保存");
    platform::host::HeadlessHost::snapshot(*window, "shell-toast");
    // Just short of two seconds, so the toast must still be there. Its removal is then awaited by
    // polling rather than by one fixed step.
    harness.advance(1.9);
    EXPECT_EQ(toast->superview(), base->view().get()) << "shown for about two seconds";
    EXPECT_TRUE(settleUntil([&] { return toast->superview() == nullptr; }));

    std::vector<std::string> order;
    auto work = c_toastShowMessage(
        *base, "x", [&] { order.push_back("work"); },
        [&] {
            // The block records what it sees: "shown" if an overlay is still on the view,
            // "completion" if not. The expected list thus proves the order of removal and
            // completion, not just that both blocks ran.
            order.push_back(ProgressOverlay::HUDForView(*base->view()) ? "shown" : "completion");
        });
    EXPECT_TRUE(settleUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"work", "completion"}));
    EXPECT_EQ(work->superview(), nullptr) << "the toast is gone before its completion";
}

TEST_F(ScreenHelpers, SnapshotsOfAnAlertAndTheProgressOverlayOverABaseScreen) {
    base->view()->setBackgroundColor(Color::whiteColor());
    c_showConfirmWithMessage(*base, "确定要退出吗？", {}, {});
    EXPECT_NE(harness.shownAlert(), nullptr);
    platform::host::HeadlessHost::snapshot(*window, "shell-alert");
    // Both blocks are empty here, so the press serves to close the alert before the progress
    // overlay is drawn.
    harness.pressAlertButton("取消");
    auto overlay = c_progressShow(*base);
    auto bitmap = platform::host::HeadlessHost::render(*window);
    ASSERT_TRUE(bitmap);
    platform::host::HeadlessHost::snapshot(*window, "shell-progress");
    overlay->removeFromSuperview();
}

}  // namespace
