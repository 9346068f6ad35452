// The main tab bar (its bar, tabs, initialization ring and the ways into
// screens) and the ship Wi-Fi banner with the probe against a local server.
#include <gtest/gtest.h>

#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/TextField.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestSupport.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"

namespace {

using namespace platform::uikit;
using platform::foundation::NotificationCenter;

// The conversation list's part the tabs rely on.
class ConversationList : public ViewController, public CVXConversationSelecting {
public:
    // Keeps each id in call order, so a comparison with a one-element list also proves that the
    // conversation was selected once.
    std::vector<std::string> selected;
    void selectConversation(const std::string& c) override { selected.push_back(c); }
};

// An empty screen that stands for the schedule list; the test knows it by the class name
// registered for it, not by its contents.
class MyTrip : public ViewController {};

// Stands for a scene the test needs while the application has none of that
// name; a real one, once registered, is used instead.
void registerSceneIfMissing(const std::string& board, const std::string& id, Scene scene) {
    // Either the storyboard or the scene in it may be missing. The scene is looked up by making a
    // controller, which is dropped again.
    auto existing = Storyboard::storyboardWithName(board);
    if (!existing || !existing->instantiateViewControllerWithIdentifier(id)) {
        Storyboard::registerScene(board, id, std::move(scene));
    }
}

// Puts the real tab bar controller in a window and swaps its first tab for a list that records
// selections. Tests then tap buttons, post notices or publish events, and read back the selected
// index and the depth of the navigation stacks.
struct MainTabs : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<CVXMainTabBarController> tabs;
    // Held here as its own type, so the recorded selections can be read without digging through
    // the navigation stack.
    std::shared_ptr<ConversationList> list = std::make_shared<ConversationList>();
    MainTabs() {
        window->makeKeyAndVisible();
        registerSceneIfMissing("Individual", "MyTripTableViewController", Scene::of<MyTrip>());
        // The scene alone is not enough: the deep-link test checks the pushed screen by this class
        // name.
        if (!ClassRegistry::classFromString("CVXMyTripTableViewController")) {
            ClassRegistry::registerClass<MyTrip>("CVXMyTripTableViewController");
        }
        registerSceneIfMissing("Friend", "AddFriendsViewController", Scene::of<ViewController>());
        tabs = std::dynamic_pointer_cast<CVXMainTabBarController>(
            Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
                "CVXMainTabBarController"));
        window->setRootViewController(tabs);
        harness.advance(0.5);
        // The Messages tab's first screen as the tabs see it.
        auto controllers = tabs->viewControllers();
        // Replaces the first entry in the list of controllers and hands the whole list back, which
        // leaves the other three tabs as the storyboard made them.
        controllers[0] = NavigationController::withRoot(list);
        tabs->setViewControllers(controllers);
        harness.advance(0.5);
    }
    ~MainTabs() override { ViewController::finishTransitions(); }
    // The cast is unchecked and relies on the bar's first subviews being the buttons in tab order;
    // at() throws if the index is out of range.
    Button& tabButton(size_t i) {
        return static_cast<Button&>(*tabs->tabbarView()->subviews().at(i));
    }
    // Also unchecked, so it fits only tabs whose root is a navigation controller. The tests call
    // it with 0 and 3.
    NavigationController& nav(size_t i) {
        return static_cast<NavigationController&>(*tabs->viewControllers().at(i));
    }
    // Each try moves the virtual clock by 0.05 s before it looks, so work queued by a published
    // event gets its turn.
    bool settleUntil(const std::function<bool()>& done) {
        return testsupport::waitUntil([&] {
            harness.advance(0.05);
            return done();
        });
    }
};

TEST_F(MainTabs, FourTabsBehindAnOwnBarWhoseSelectedButtonIsDisabled) {
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->viewControllers().size(), 4u);
    EXPECT_TRUE(tabs->tabBar().isHidden());
    // The bar starts at 568 - 49 = 519 and is 50 high, so its last point lies below the window's
    // edge.
    EXPECT_EQ(tabs->tabbarView()->frame(), (Rect{0, 568 - 49, 320, 50}));
    std::vector<std::string> titles;
    for (size_t i = 0; i < 4; ++i) {
        titles.push_back(tabButton(i).currentTitle());
        // Four buttons share the 320 points, 80 each, and start at 0, 80, 160 and 240.
        EXPECT_EQ(tabButton(i).frame(), (Rect{i * 80.0, 0, 80, 50}));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"消息", "今日活动", "设施&服务", "我"}));
    // The ship's pages are the second and third tabs' own screens.
    EXPECT_TRUE(
        ClassRegistry::isKindOfClass(*tabs->viewControllers()[1], "CVXTodayViewController"));
    EXPECT_TRUE(ClassRegistry::isKindOfClass(*tabs->viewControllers()[2],
                                             "CVXInfrastructureViewController"));
    // The disabled button is what makes a second tap on the selected tab do nothing.
    EXPECT_FALSE(tabButton(0).isEnabled());
    platform::host::HeadlessHost::snapshot(*window, "shell-main-tabs");

    harness.tap(tabButton(2));
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    EXPECT_FALSE(tabButton(2).isEnabled());
    EXPECT_TRUE(tabButton(0).isEnabled());
    EXPECT_EQ(tabs->previousBtn(), &tabButton(2));
    harness.tap(tabButton(2));
    EXPECT_EQ(tabs->selectedIndex(), 2u) << "touching the selected tab does nothing";

    tabs->hideTabbarViewWithAnimate();
    // Hiding moves the bar down by its full height, 519 + 50 = 569, one point past the window's
    // bottom.
    EXPECT_EQ(tabs->tabbarView()->frame().origin.y, 569);
    tabs->tabbarItemsSelectedIndex(3);
    EXPECT_EQ(tabs->selectedIndex(), 3u);
    EXPECT_EQ(tabs->tabbarView()->frame().origin.y, 568 - 49) << "selecting shows the bar";
}

TEST_F(MainTabs, TheInitializationRingFollowsTheLifecycleSteps) {
    auto bus = CVXEventBus::sharedInstance();
    // Published without a begin event. Step 1 of 4 has to create the ring and set it to 0.25.
    bus->publishEvent(CVXEvent::InitializeStep, CVXValue::map({{"step", 1}, {"count", 4}}));
    ASSERT_TRUE(settleUntil([&] { return tabs->initializationOverlay() != nullptr; }))
        << "a step without a begin makes the ring";
    EXPECT_EQ(tabs->initializationOverlay()->mode(), ProgressOverlayMode::AnnularDeterminate);
    EXPECT_TRUE(tabs->initializationOverlay()->dimBackground());
    EXPECT_FLOAT_EQ(tabs->initializationOverlay()->progress(), 0.25f);
    bus->publishEvent(CVXEvent::InitializeStep, CVXValue::map({{"step", 3}, {"count", 4}}));
    // The exact comparison holds because 3 / 4 has an exact float value.
    ASSERT_TRUE(settleUntil([&] { return tabs->initializationOverlay()->progress() == 0.75f; }));
    platform::host::HeadlessHost::snapshot(*window, "shell-initialization-ring");
    // Taken before the end event: afterwards the tabs return null, and the ring could no longer be
    // asked whether it left its superview.
    auto ring = tabs->initializationOverlay();
    bus->publishEvent(CVXEvent::InitializeEnd);
    ASSERT_TRUE(settleUntil([&] { return tabs->initializationOverlay() == nullptr; }));
    EXPECT_EQ(ring->superview(), nullptr);
}

TEST_F(MainTabs, DeepLinksToAConversationTheScheduleListAndTheGuidesScreens) {
    // Sets up a Messages stack two deep with another tab selected, so the link has to switch the
    // tab and also pop back to the list.
    nav(0).pushViewController(std::make_shared<ViewController>(), false);
    tabs->tabbarItemsSelectedIndex(2);
    tabs->guideToConversationController("0x1234");
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_EQ(nav(0).viewControllers().size(), 1u) << "back to the conversation list";
    EXPECT_EQ(list->selected, std::vector<std::string>{"0x1234"});

    // Deepens Messages again. The trip notice must bring it back to one screen, select the last
    // tab and push the list there, which makes that stack two deep.
    nav(0).pushViewController(std::make_shared<ViewController>(), false);
    harness.advance(0.5);
    NotificationCenter::defaultCenter().post(kCVXIndividualTripListNotification);
    harness.advance(1);
    EXPECT_EQ(tabs->selectedIndex(), 3u);
    EXPECT_EQ(nav(0).viewControllers().size(), 1u);
    ASSERT_EQ(nav(3).viewControllers().size(), 2u);
    EXPECT_TRUE(ClassRegistry::isKindOfClass(*nav(3).viewControllers().back(),
                                             "CVXMyTripTableViewController"));
    // Moves away while the trip list stays on the last tab's stack. The second notice must neither
    // select that tab nor push another list.
    tabs->tabbarItemsSelectedIndex(1);
    NotificationCenter::defaultCenter().post(kCVXIndividualTripListNotification);
    harness.advance(1);
    EXPECT_EQ(tabs->selectedIndex(), 1u) << "already listed: nothing moves";
    EXPECT_EQ(nav(3).viewControllers().size(), 2u);

    // The number posted, then the tab and the depth of the Messages stack expected after it.
    struct Case {
        int64_t tag;
        size_t selected;
        size_t messagesDepth;
    };
    // The cases build on each other. Tab 1 is already selected when 2 is posted, and 3 moves to
    // tab 2. For 9 and 0 the expected tab is still 2, but 0 leaves one more screen on the Messages
    // stack.
    for (const auto& c : std::vector<Case>{{2, 1, 1}, {3, 2, 1}, {9, 2, 1}, {0, 2, 2}}) {
        // The number travels as the notice's object, not in its user info.
        NotificationCenter::defaultCenter().post(kCVXGuideGotoViewControllerNotification,
                                                 CVXValue(c.tag));
        harness.advance(1);
        EXPECT_EQ(tabs->selectedIndex(), c.selected) << c.tag;
        EXPECT_EQ(nav(0).viewControllers().size(), c.messagesDepth) << c.tag;
    }
}

// The banner and the current network info are shared by the whole process, so the fixture resets
// both before and after each test. Otherwise a banner from an earlier test's window, or its
// network name, would leak into the next one.
struct WifiBanner : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    // Kept as the concrete type so that a test can rename the network while the checker runs. The
    // empty name stands for no Wi-Fi.
    std::shared_ptr<platform::net::FixedNetworkInfo> wifi =
        std::make_shared<platform::net::FixedNetworkInfo>("", true);
    WifiBanner() {
        CVXCheckNetwork::resetSharedNoWifiView();
        platform::net::NetworkInfo::setCurrent(wifi);
        window->makeKeyAndVisible();
        window->setRootViewController(std::make_shared<ViewController>());
    }
    ~WifiBanner() override {
        CVXCheckNetwork::resetSharedNoWifiView();
        platform::net::NetworkInfo::setCurrent(nullptr);
    }
    // Asks for the shared view on every call, since it is null until a check first brings the
    // banner up.
    std::shared_ptr<CVXNoWifiView> banner() const { return CVXCheckNetwork::sharedNoWifiView(); }
};

TEST_F(WifiBanner, TheBannerShowsOffTheShipsNetworkAndHidesOnIt) {
    auto checker = CVXCheckNetwork::create("Corvex_WiFi");
    EXPECT_FALSE(CVXCheckNetwork::isWifiConnected());
    EXPECT_TRUE(checker->isNoWifiViewHidden()) << "no banner yet counts as hidden";
    // False tells the caller that no check was started; there is no network name to compare with.
    EXPECT_FALSE(CVXCheckNetwork::create("")->detectWifi()) << "no name: no check";

    // Editing ends when the banner comes up.
    auto field = TextField::create({10, 10, 100, 30});
    window->rootViewController()->view()->addSubview(field);
    field->becomeFirstResponder();
    // Besides checking now, this starts the repeated check that the waits of 30 s further down
    // depend on.
    EXPECT_TRUE(checker->detectWifi());
    harness.advance(0.5);
    ASSERT_NE(banner(), nullptr);
    EXPECT_FALSE(checker->isNoWifiViewHidden()) << "not on any Wi-Fi";
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(banner()->superview(), window.get());
    EXPECT_EQ(banner()->frame(), window->bounds());
    platform::host::HeadlessHost::snapshot(*window, "shell-no-wifi-banner");

    // The cancel button hides it until the next check, at most 30 s later.
    harness.tap(*banner()->cancelButton());
    harness.advance(0.5);
    EXPECT_TRUE(checker->isNoWifiViewHidden());
    // With the two waits of 0.5 s this makes 31 s since detectWifi(), enough to reach the next
    // periodic check, which finds the device still off the ship's network.
    harness.advance(30);
    EXPECT_FALSE(checker->isNoWifiViewHidden());

    // On the ship's network, named in another case: it slides away at the next check.
    wifi->setWifiName("corvex_wifi");
    // Lasts longer than one period, with half a second to spare for the slide. "corvex_wifi" has
    // to match "Corvex_WiFi", so the comparison ignores case.
    harness.advance(30.5);
    EXPECT_TRUE(checker->isNoWifiViewHidden());

    // A root switch keeps the banner on top with its state.
    wifi->setWifiName("Elsewhere");
    // Brings the banner back at once, without waiting for the periodic check.
    checker->detectWifiOnce();
    harness.advance(0.5);
    window->setRootViewController(std::make_shared<ViewController>());
    // Another view now lies above the banner. The last subview is drawn on top, so
    // reAddNoWifiView() has to make the banner last again.
    window->addSubview(View::create({0, 0, 10, 10}));
    checker->reAddNoWifiView();
    EXPECT_EQ(window->subviews().back(), banner());
    EXPECT_FALSE(checker->isNoWifiViewHidden());

    // The again button checks at once.
    wifi->setWifiName("Corvex_WiFi");
    // Just 0.5 s is waited after the tap, so the banner hides because of the button and not
    // because a whole period ran out.
    harness.tap(*banner()->againButton());
    harness.advance(0.5);
    EXPECT_TRUE(checker->isNoWifiViewHidden());
    checker->stopDetect();
    wifi->setWifiName("Elsewhere");
    // Two whole periods on a foreign network: a check still running would have shown the banner
    // again.
    harness.advance(60);
    EXPECT_TRUE(checker->isNoWifiViewHidden()) << "no check runs once stopped";
}

TEST_F(WifiBanner, TheProbeAsksTheShipsHelpPage) {
    testsupport::HttpTestServer server;
    // The probes meet a page with text, a page with an empty body and, further down, a path with
    // no handler and an empty address. Only the first counts as reached.
    server.server().Get("/help",
                        [](const auto&, auto& res) { res.set_content("帮助", "text/html"); });
    server.server().Get("/empty", [](const auto&, auto& res) { res.set_content("", "text/html"); });
    server.start();
    // Collects the numbers from the result notices in the order they are posted.
    std::vector<int64_t> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kCVXCheckNetworkResultNotification,
        [&](const auto& n) { posted.push_back(n.object.toInt64()); });
    EXPECT_EQ(CVXNoWifiView::checkNetShow(2, server.url("/help")),
              std::optional<std::string>("wifi"));
    EXPECT_EQ(CVXNoWifiView::checkNetShow(2, server.url("/empty")), std::nullopt);
    EXPECT_EQ(CVXNoWifiView::checkNetShow(1, server.url("/missing")), std::nullopt);
    EXPECT_EQ(CVXNoWifiView::checkNetShow(1, ""), std::nullopt);
    // Four probes leave three notices. Both probes made with 1 posted their number, but just one
    // of the two made with 2 did.
    EXPECT_EQ(posted, (std::vector<int64_t>{2, 1, 1}));
    // The observer writes to a local vector by reference, so it has to go before the vector does;
    // a later notice would otherwise write to a dead object.
    NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
