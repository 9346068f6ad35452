// The status banner on the virtual clock: it slides in to show 110 points,
// shakes eleven steps and rests 2 points further left; a tap hides it, stops
// the shake and tells the delegate the message's object; a second message
// replaces the first and its object.
#include <gtest/gtest.h>

#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Harness.h"
#include "tests/support/TestSupport.h"
#include "ui/widgets/ZELStatusNotifier.h"

namespace {

struct Taps : ZELStatusNotifierDelegate {
    std::vector<std::string> objects;
    void statusNotifierDidTapWithObject(ZELStatusNotifier&, const std::any& object) override {
        const auto* text = std::any_cast<std::string>(&object);
        objects.push_back(text ? *text : "(none)");
    }
};

struct StatusNotifier : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    platform::uikit::Harness harness{window};
    std::shared_ptr<ZELStatusNotifier> notifier = ZELStatusNotifier::create();
    std::shared_ptr<Taps> taps = std::make_shared<Taps>();
    platform::uikit::Harness bannerHarness{notifier->notifierWindow()};
    const double w = platform::uikit::Application::sharedApplication().statusBarFrame().size.width;

    StatusNotifier() { window->makeKeyAndVisible(); }
    double x() const { return notifier->notifierLabel()->frame().origin.x; }
};

TEST_F(StatusNotifier, SlidesInShakesAndRestsTwoPointsLeftAboveTheStatusBar) {
    EXPECT_GT(notifier->notifierWindow()->windowLevel(), ZELStatusNotifier::kStatusBarWindowLevel);
    EXPECT_EQ(notifier->notifierWindow()->frame(),
              platform::uikit::Application::sharedApplication().statusBarFrame());
    notifier->showWithMessage("新的好友请求");
    EXPECT_TRUE(notifier->isShown());
    EXPECT_EQ(notifier->notifierLabel()->text(), "新的好友请求");
    EXPECT_EQ(x(), w - 110);  // the slide's end state
    harness.advance(0.25 + 0.06);
    EXPECT_EQ(x(), w - 112);  // first shake step: 2 points left
    harness.advance(0.12);
    EXPECT_EQ(x(), w - 110);
    harness.advance(0.12 * 12);
    EXPECT_EQ(x(), w - 112);  // eleven steps in all
    harness.advance(1);
    EXPECT_EQ(x(), w - 112);
    EXPECT_EQ(notifier->notifierLabel()->frame().size.width, 120);
    platform::host::HeadlessHost::snapshot(*notifier->notifierWindow(), "friends-banner");
}

TEST_F(StatusNotifier, ATapMidShakeHidesItStopsTheShakeAndHandsOverTheLatestObject) {
    notifier->setDelegate(taps);
    notifier->showWithMessage("first", std::string("one"));
    harness.advance(0.3);
    notifier->showWithMessage("second", std::string("two"));
    EXPECT_EQ(notifier->notifierLabel()->text(), "second");
    harness.advance(0.25 + 0.12 * 3 + 0.01);
    bannerHarness.tap(*notifier->notifierLabel());
    EXPECT_FALSE(notifier->isShown());
    EXPECT_EQ(taps->objects, std::vector<std::string>{"two"});
    const double stopped = x();
    harness.advance(3);
    EXPECT_EQ(x(), stopped);
    EXPECT_FALSE(notifier->isShown());

    // Without a delegate a tap only hides it.
    notifier->setDelegate({});
    notifier->showWithMessage("third");
    harness.advance(2);
    bannerHarness.tap(*notifier->notifierLabel());
    EXPECT_FALSE(notifier->isShown());
    EXPECT_EQ(taps->objects.size(), 1u);
}

}  // namespace
