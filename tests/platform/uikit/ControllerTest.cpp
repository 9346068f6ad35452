// Screens and their containers: lazy views, the appearance order of push, pop,
// present, dismiss and tab switches, scenes, segues, nibs and class names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/Button.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;
using Log = std::vector<std::string>;

// Records every step of its view's life in a shared log.
class LoggedScreen : public ViewController {
public:
    // The log is borrowed, not owned, and a null log turns recording off.
    LoggedScreen(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { add("load"); }
    void viewWillAppear(bool) override { add("willAppear"); }
    void viewDidAppear(bool) override { add("didAppear"); }
    void viewWillDisappear(bool) override { add("willDisappear"); }
    void viewDidDisappear(bool) override { add("didDisappear"); }
    const std::string& name() const { return name_; }

private:
    // Writes the name, a dot and the step, such as "b.willAppear". Screens share one log, so the
    // order between two screens can be checked as well as the order within one.
    void add(const std::string& what) {
        if (log_) {
            log_->push_back(name_ + "." + what);
        }
    }
    std::string name_;
    Log* log_;
};

std::shared_ptr<LoggedScreen> screen(const std::string& name, Log& log) {
    return std::make_shared<LoggedScreen>(name, &log);
}

// The clock comes first, so the window and harness are built under virtual time and animated
// transitions end only when a test pumps.
struct Controllers : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    Log log;
    // Pumps until every transition in flight has finished.
    void settle() { harness.advance(1); }
    // Hands over the log and leaves it empty, so the next expectation sees only the steps since
    // this call.
    Log take() { return std::exchange(log, {}); }
};

TEST_F(Controllers, TheViewLoadsOnFirstUseAndOnlyOnce) {
    auto a = screen("a", log);
    // Asking whether the view is loaded does not load it; the first call to view() below does.
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_TRUE(log.empty());
    auto* first = a->view().get();
    EXPECT_EQ(a->view().get(), first);
    EXPECT_EQ(take(), Log{"a.load"});
    // The controller answers in the chain after its view.
    window->setRootViewController(a);
    EXPECT_EQ(first->nextResponder(), a.get());
    EXPECT_EQ(a->nextResponder(), window.get());
    // No second "a.load": the window shows the view built earlier. Both appearance steps come
    // within the call.
    EXPECT_EQ(take(), (Log{"a.willAppear", "a.didAppear"}));
}

TEST_F(Controllers, PushAndPopFollowThePhoneOrder) {
    auto root = screen("root", log), b = screen("b", log), c = screen("c", log);
    auto nav = NavigationController::withRoot(root);
    window->setRootViewController(nav);
    // Drops the root's own load and appearance, so that the next list starts at the push.
    take();
    nav->pushViewController(b, true);
    // The pushed screen shows at once; the did-steps come when the slide ends.
    EXPECT_EQ(take(), (Log{"b.load", "root.willDisappear", "b.willAppear"}));
    settle();
    EXPECT_EQ(take(), (Log{"root.didDisappear", "b.didAppear"}));
    EXPECT_EQ(b->navigationController(), nav.get());

    // Without animation the did-steps follow within the same call, so no settle is needed before
    // reading the log.
    nav->pushViewController(c, false);
    EXPECT_EQ(take(),
              (Log{"c.load", "b.willDisappear", "c.willAppear", "b.didDisappear", "c.didAppear"}));
    // The popped screen is returned at once, while its slide is still to run. The did-steps come
    // with settle, after which the screen has no parent.
    EXPECT_EQ(nav->popViewControllerAnimated(true), c);
    settle();
    EXPECT_EQ(take(), (Log{"c.willDisappear", "b.willAppear", "c.didDisappear", "b.didAppear"}));
    EXPECT_EQ(c->parentViewController(), nullptr);

    nav->pushViewController(c, false);
    take();
    auto popped = nav->popToRootViewControllerAnimated(false);
    // The stack was root, b, c, and the popped screens come back in stack order, the lowest first.
    EXPECT_EQ(popped, (std::vector<ViewController::Ptr>{b, c}));
    // Only the top screen hears it; the one in between never showed.
    EXPECT_EQ(take(),
              (Log{"c.willDisappear", "root.willAppear", "c.didDisappear", "root.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root stays";
}

TEST_F(Controllers, ATransitionInFlightFinishesBeforeTheNextOne) {
    auto root = screen("root", log), b = screen("b", log), c = screen("c", log);
    auto nav = NavigationController::withRoot(root);
    window->setRootViewController(nav);
    nav->pushViewController(b, true);
    // Pushed while b is still sliding in. The list below shows the first push closed off, with
    // root.didDisappear and b.didAppear, before c even loads.
    nav->pushViewController(c, true);
    settle();
    EXPECT_EQ(take(),
              (Log{"root.load", "root.willAppear", "root.didAppear", "b.load", "root.willDisappear",
                   "b.willAppear", "root.didDisappear", "b.didAppear", "c.load", "b.willDisappear",
                   "c.willAppear", "b.didDisappear", "c.didAppear"}));
    EXPECT_EQ(nav->topViewController(), c.get());
    EXPECT_EQ(c->view()->superview(), nav->view().get());
    // Still in the stack, b has its view taken out of the hierarchy while c covers it.
    EXPECT_EQ(b->view()->superview(), nullptr);
}

TEST_F(Controllers, TheBackButtonPopsAndShowsThePreviousTitle) {
    auto root = screen("root", log), b = screen("b", log);
    root->setTitle("Inbox");
    b->setTitle("Chat");
    auto nav = NavigationController::withRoot(root);
    window->setRootViewController(nav);
    nav->pushViewController(b, false);
    ASSERT_NE(nav->navigationBar().backButton(), nullptr);
    // The title is built from the screen below, with an arrow set before "Inbox"; the bar's own
    // title is that of the top screen.
    EXPECT_EQ(nav->navigationBar().backButton()->currentTitle(), "‹ Inbox");
    EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "Chat");
    // Goes through a tap on the button, so its wiring to the pop is tested too.
    harness.tap(*nav->navigationBar().backButton());
    settle();
    EXPECT_EQ(nav->topViewController(), root.get());
    // The root has no screen under it, so the button is gone.
    EXPECT_EQ(nav->navigationBar().backButton(), nullptr);
}

TEST_F(Controllers, PresentAndDismissWithCompletion) {
    auto base = screen("base", log), modal = screen("modal", log);
    window->setRootViewController(base);
    take();
    bool presented = false, dismissed = false;
    base->presentViewController(modal, true, [&] { presented = true; });
    EXPECT_EQ(take(), (Log{"modal.load", "base.willDisappear", "modal.willAppear"}));
    // The completion waits for the end of the transition, and until then isBeingPresented holds.
    EXPECT_FALSE(presented);
    EXPECT_TRUE(modal->isBeingPresented());
    settle();
    EXPECT_TRUE(presented);
    EXPECT_FALSE(modal->isBeingPresented());
    EXPECT_EQ(take(), (Log{"base.didDisappear", "modal.didAppear"}));
    EXPECT_EQ(base->presentedViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), base.get());
    // The presented view hangs in the window itself, not in the presenter's view.
    EXPECT_EQ(modal->view()->superview(), window.get());

    // The presented screen asks to go; its presenter does the work.
    modal->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    // The flag is on the screen that leaves, even though its presenter carries out the dismissal.
    EXPECT_TRUE(modal->isBeingDismissed());
    EXPECT_FALSE(base->isBeingDismissed());
    settle();
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(modal->isBeingDismissed());
    // The base was loaded before it was covered, so it comes back with appearance steps and no
    // load.
    EXPECT_EQ(take(), (Log{"modal.willDisappear", "base.willAppear", "modal.didDisappear",
                           "base.didAppear"}));
    EXPECT_EQ(base->presentedViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
}

TEST_F(Controllers, DismissingTheRootOfAPresentedNavigationClosesIt) {
    auto base = screen("base", log), inner = screen("inner", log), next = screen("next", log);
    auto nav = NavigationController::withRoot(inner);
    window->setRootViewController(base);
    base->presentViewController(nav, false);
    nav->pushViewController(next, false);
    take();
    // Only nav was presented, not next itself; the answer is found through the container.
    EXPECT_EQ(next->presentingViewController(), base.get());
    next->dismissViewControllerAnimated(false);
    EXPECT_EQ(base->presentedViewController(), nullptr);
    // The whole navigation closes, but inner logs nothing, since it was already covered by next.
    EXPECT_EQ(take(), (Log{"next.willDisappear", "base.willAppear", "next.didDisappear",
                           "base.didAppear"}));
}

TEST_F(Controllers, AnOverlayPresentationLeavesThePresenterShowing) {
    auto base = screen("base", log), over = screen("over", log);
    // Set before presenting, because the style decides whether the presenter hears anything. With
    // this one the base stays in view, and no base step appears in the list below.
    over->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    window->setRootViewController(base);
    take();
    base->presentViewController(over, false);
    over->dismissViewControllerAnimated(false);
    EXPECT_EQ(take(), (Log{"over.load", "over.willAppear", "over.didAppear", "over.willDisappear",
                           "over.didDisappear"}));
    // A second presentation while one shows is refused.
    base->presentViewController(over, false);
    base->presentViewController(screen("other", log), false);
    EXPECT_EQ(base->presentedViewController(), over.get());
}

TEST_F(Controllers, TabsSwitchWithAppearanceAndAskTheDelegateOnlyForTaps) {
    auto one = screen("one", log), two = screen("two", log);
    one->setTitle("One");
    two->setTitle("Two");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({one, two});
    window->setRootViewController(tabs);
    // The second tab's view is not loaded yet; "two.load" comes when that tab is first selected.
    EXPECT_EQ(take(), (Log{"one.load", "one.willAppear", "one.didAppear"}));
    EXPECT_EQ(one->tabBarController(), tabs.get());

    tabs->setSelectedIndex(1);
    EXPECT_EQ(take(), (Log{"two.load", "one.willDisappear", "two.willAppear", "one.didDisappear",
                           "two.didAppear"}));
    // Neither choosing the tab already shown nor an index past the last of the two tabs gives a
    // step.
    tabs->setSelectedIndex(1);
    tabs->setSelectedIndex(7);
    EXPECT_TRUE(take().empty());

    // Refuses every choice and counts how often it was asked.
    struct Refuse : TabBarControllerDelegate {
        int asked = 0;
        bool shouldSelectViewController(TabBarController&, ViewController&) override {
            ++asked;
            return false;
        }
    };
    auto refuse = std::make_shared<Refuse>();
    tabs->setDelegate(refuse);
    // The tap asks the delegate, which refuses, so the index stays at 1. The later
    // setSelectedIndex(0) from code takes effect without asking, and the count stays at 1.
    harness.tap(*tabs->tabBar().buttons()[0]);
    EXPECT_EQ(refuse->asked, 1);
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    tabs->setSelectedIndex(0);
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_EQ(refuse->asked, 1);
}

TEST_F(Controllers, TheHarnessListsTheScreensOnTop) {
    auto inbox = screen("inbox", log), chat = screen("chat", log), me = screen("me", log);
    auto nav = NavigationController::withRoot(inbox);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, me});
    window->setRootViewController(tabs);
    nav->pushViewController(chat, false);
    // Listed from the outermost container inwards.
    EXPECT_EQ(harness.screensOnTop(),
              (std::vector<ViewController*>{tabs.get(), nav.get(), chat.get()}));
    auto modal = screen("modal", log);
    chat->presentViewController(modal, false);
    EXPECT_EQ(modal->presentingViewController(), tabs.get()) << "the outermost container presents";
    // With a modal up, the list goes from the presenter straight to it; nav and chat, now covered,
    // drop out.
    EXPECT_EQ(harness.screensOnTop(), (std::vector<ViewController*>{tabs.get(), modal.get()}));
    EXPECT_EQ(harness.topViewController(), modal.get());
    modal->dismissViewControllerAnimated(false);
    tabs->setSelectedIndex(1);
    EXPECT_EQ(harness.topViewController(), me.get());
    // Still the top of its navigation stack, chat is not visible, because the other tab is
    // selected.
    EXPECT_FALSE(chat->isVisible());
}

// A screen with an outlet and an action built by its scene.
class Inbox : public ViewController {
public:
    // Null until the scene's setup runs, which happens when the view loads and not when the screen
    // is made.
    std::shared_ptr<Label> heading;
    std::string preparedFor;
    // Holds no ownership: it may be read only while something else, such as the navigation stack,
    // keeps the screen alive.
    ViewController* destination = nullptr;
    std::any senderObject;
    // Runs before the destination is shown. It copies what the segue carries, so a test can
    // compare it with the screen that appears.
    void prepareForSegue(StoryboardSegue& segue, Responder*) override {
        preparedFor = segue.identifier();
        destination = segue.destinationViewController().get();
        senderObject = segue.senderObject();
    }
};
class Detail : public ViewController {};

// These registrars are globals, built before the test bodies run, so the board can be found by
// name. A segue gives its identifier, its target scene and its kind; "Missing" has no registrar,
// which serves the failing case below.
const SceneRegistrar inboxScene("TestMail", "Inbox",
                                Scene::of<Inbox>(
                                    [](Inbox& c) {
                                        c.heading = Label::create({10, 80, 300, 20});
                                        c.heading->setTag(7);
                                        c.heading->setText("Inbox");
                                        c.view()->addSubview(c.heading);
                                    },
                                    {{"open", "Detail", SegueKind::Push},
                                     {"compose", "Detail", SegueKind::ModalInNavigation},
                                     {"broken", "Missing", SegueKind::Modal}}));
const SceneRegistrar detailScene("TestMail", "Detail", Scene::of<Detail>());
// The builder makes Inbox through the same board, so that the screen arrives with its setup and
// segues. The closing true makes this the board's initial scene.
const SceneRegistrar mailNavScene("TestMail", "Start",
                                  Scene{[](Storyboard& board) -> ViewController::Ptr {
                                            return NavigationController::withRoot(
                                                board.instantiateViewControllerWithIdentifier(
                                                    "Inbox"));
                                        },
                                        {},
                                        {},
                                        true});

TEST_F(Controllers, ScenesBuildScreensWithTheirViewsAndSegues) {
    // An unknown board gives null, and so does an unknown scene on a known board.
    EXPECT_EQ(Storyboard::storyboardWithName("NoSuchBoard"), nullptr);
    auto board = Storyboard::storyboardWithName("TestMail");
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->instantiateViewControllerWithIdentifier("NoSuchScene"), nullptr);

    auto start = board->instantiateInitialViewController();
    auto* nav = dynamic_cast<NavigationController*>(start.get());
    ASSERT_NE(nav, nullptr);
    auto* inbox = dynamic_cast<Inbox*>(nav->topViewController());
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(inbox->heading, nullptr) << "outlets wait for the view";
    // Showing the navigation controller loads the view of its top screen, and that runs the setup
    // which fills heading.
    window->setRootViewController(start);
    ASSERT_NE(inbox->heading, nullptr);
    EXPECT_EQ(inbox->view()->viewWithTag(7), inbox->heading.get());

    EXPECT_TRUE(inbox->performSegueWithIdentifier("open", nullptr));
    settle();
    EXPECT_EQ(inbox->preparedFor, "open");
    EXPECT_EQ(nav->topViewController(), inbox->destination);
    EXPECT_EQ(inbox->destination->sceneIdentifier(), "Detail");
    EXPECT_FALSE(inbox->senderObject.has_value());
    // Takes the destination off again, so that the next segue starts with inbox on top.
    nav->popViewControllerAnimated(false);

    // A sender that is no responder reaches prepareForSegue as the object.
    auto letter = std::make_shared<std::string>("letter");
    EXPECT_TRUE(inbox->performSegueWithIdentifier("open", std::any(letter)));
    settle();
    ASSERT_TRUE(inbox->senderObject.has_value());
    // any_cast needs the exact type stored, here the shared pointer. Comparing pointers shows that
    // the same object came through, not a copy of the text.
    EXPECT_EQ(std::any_cast<std::shared_ptr<std::string>>(inbox->senderObject), letter);
    EXPECT_FALSE(inbox->segueSenderObject().has_value()) << "kept for that segue only";
    nav->popViewControllerAnimated(false);

    EXPECT_TRUE(inbox->performSegueWithIdentifier("compose", nullptr));
    settle();
    // This kind of segue wraps the destination in a navigation controller of its own, and that
    // wrapper is what gets presented.
    auto* shown = dynamic_cast<NavigationController*>(nav->presentedViewController());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->topViewController(), inbox->destination);

    EXPECT_FALSE(inbox->performSegueWithIdentifier("nowhere", nullptr));
    // A segue to a scene not registered fails, unless a stand-in is set for
    // such scenes: then the stand-in comes, named after the scene.
    const auto standIn = Storyboard::fallbackScene();
    Storyboard::setFallbackScene(nullptr);
    EXPECT_FALSE(inbox->performSegueWithIdentifier("broken", nullptr));
    // The screen from "compose" is still up, and a second presentation would be refused while it
    // shows.
    nav->dismissViewControllerAnimated(false);
    Storyboard::setFallbackScene([](const std::string& board, const std::string& id) {
        auto c = std::make_shared<ViewController>();
        c->setTitle(board + "/" + id);
        return c;
    });
    EXPECT_TRUE(inbox->performSegueWithIdentifier("broken", nullptr));
    settle();
    ASSERT_NE(nav->presentedViewController(), nullptr);
    EXPECT_EQ(nav->presentedViewController()->title(), "TestMail/Missing");
    // The fallback joins board and scene with a slash, so an empty scene name leaves the slash at
    // the end.
    EXPECT_EQ(Storyboard::instantiateOrFallback("NoSuchBoard", "")->title(), "NoSuchBoard/");
    Storyboard::setFallbackScene(standIn);
    // Made directly and not from a scene, this screen has no segues to perform.
    EXPECT_FALSE(std::make_shared<Detail>()->performSegueWithIdentifier("open", nullptr));
}

class Card : public View {
public:
    using View::View;
    int awoken = 0;
    void awakeFromNib() override { ++awoken; }
};

// Builds a card with a smaller one inside. The cast of a null owner gives null, so the title is
// set only when a controller owns the nib.
const NibRegistrar cardNib("TestCard", [](Responder* owner) {
    auto card = std::make_shared<Card>(Rect{0, 0, 100, 40});
    card->addSubview(std::make_shared<Card>(Rect{0, 0, 10, 10}));
    if (auto* c = dynamic_cast<ViewController*>(owner)) {
        c->setTitle("owned");
    }
    return std::vector<View::Ptr>{card};
});

TEST_F(Controllers, NibsBuildViewsForTheirOwnerAndAwakeThem) {
    auto views = Nib::loadNibNamed("TestCard", nullptr);
    ASSERT_EQ(views.size(), 1u);
    auto* card = dynamic_cast<Card*>(views[0].get());
    // Awakened once each, the nested card as well as the outer one.
    EXPECT_EQ(card->awoken, 1);
    EXPECT_EQ(dynamic_cast<Card*>(card->subviews()[0].get())->awoken, 1);
    // An unknown nib gives an empty list rather than an error.
    EXPECT_TRUE(Nib::loadNibNamed("NoSuchNib", nullptr).empty());

    auto owner = std::make_shared<ViewController>("TestCard");
    // The controller's first view() builds the nib with the controller as owner, which is why the
    // title is checked only afterwards.
    EXPECT_NE(dynamic_cast<Card*>(owner->view().get()), nullptr);
    EXPECT_EQ(owner->title(), "owned");
    // A missing nib still gives a screen a view.
    EXPECT_NE(std::make_shared<ViewController>("NoSuchNib")->view(), nullptr);
}

// The name given here is what the lookup uses, and it differs from the C++ name. The base class
// gets a name too, so that the kind check below can ask about it.
const ClassRegistrar<Inbox> inboxClass("TestInbox");
const ClassRegistrar<ViewController> controllerClass("TestViewController");

TEST_F(Controllers, ClassesAreFoundByName) {
    const ClassInfo* info = ClassRegistry::classFromString("TestInbox");
    ASSERT_NE(info, nullptr);
    auto made = info->make();
    EXPECT_NE(dynamic_cast<Inbox*>(made.get()), nullptr);
    // The check holds for a base class as well: the object is an Inbox, and Inbox derives from
    // ViewController.
    EXPECT_TRUE(ClassRegistry::isKindOfClass(*made, "TestViewController"));
    // Detail shares the base class with Inbox but does not derive from it. An unknown class name
    // likewise gives false.
    EXPECT_FALSE(ClassRegistry::isKindOfClass(Detail(), "TestInbox"));
    EXPECT_FALSE(ClassRegistry::isKindOfClass(*made, "NoSuchClass"));
    EXPECT_EQ(ClassRegistry::classFromString("NoSuchClass"), nullptr);
}

}  // namespace
