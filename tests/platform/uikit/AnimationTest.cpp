// Animations show their end state at once and complete on the main queue's
// clock.
#include <gtest/gtest.h>

#include "platform/uikit/Harness.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;

// Checks that a view takes its end state as soon as an animation is set up, while the completion
// waits for the main queue's virtual clock. The fixture declares the clock before the window and
// the harness; members are built in that order and destroyed in reverse, so the clock outlives
// both. The tests change a view through the static View calls, read the new values at once, then
// move time through the harness to see whether the completion arrives.
struct Animations : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
};

TEST_F(Animations, BlockAnimationsFinishAfterDelayAndDurationOnTheVirtualClock) {
    auto view = View::create({0, 0, 100, 100});
    window->addSubview(view);
    bool finished = false;
    View::animateWithDuration(
        0.3, 0.2, AnimationOptionCurveEaseOut,
        [&] {
            view->setFrame({0, 200, 100, 100});
            view->setAlpha(0.5);
        },
        [&](bool done) { finished = done; });
    EXPECT_EQ(view->frame(), Rect(0, 200, 100, 100)) << "the end state shows at once";
    EXPECT_EQ(view->alpha(), 0.5);
    // The delay of 0.2 and the duration of 0.3 put the end at 0.5. At 0.45 the completion is still
    // due; another 0.06 brings the time to 0.51, just past it.
    harness.advance(0.45);
    EXPECT_FALSE(finished);
    harness.advance(0.06);
    EXPECT_TRUE(finished);
    EXPECT_EQ(View::pendingAnimationCount(), 0);
}

TEST_F(Animations, BeginCommitAnimationsAndRepeatingOnes) {
    auto view = View::create({0, 0, 100, 100});
    bool stopped = false;
    View::beginAnimations();
    View::setAnimationDuration(1.0);
    View::setAnimationCurve(AnimationCurve::EaseIn);
    View::setAnimationDidStop([&](bool) { stopped = true; });
    view->setCenter({10, 10});
    View::commitAnimations();
    EXPECT_EQ(view->center(), Point(10, 10));
    // 0.9 of the 1.0 second has passed here; the next 0.2 makes 1.1.
    EXPECT_FALSE(harness.pumpUntil([&] { return stopped; }, 0.9));
    EXPECT_TRUE(harness.pumpUntil([&] { return stopped; }, 0.2));

    // A repeating animation never completes, and never holds the queue.
    bool repeated = false;
    View::animateWithDuration(
        0.1, 0, AnimationOptionRepeat | AnimationOptionAutoreverse, [&] { view->setAlpha(0.2); },
        [&](bool) { repeated = true; });
    EXPECT_FALSE(harness.pumpUntil([&] { return repeated; }, 2));
    // The repeating animation is not counted as pending, though it was never stopped.
    EXPECT_EQ(View::pendingAnimationCount(), 0);
}

TEST_F(Animations, TransitionsAreRecordedOnTheLayer) {
    auto view = View::create({0, 0, 100, 100});
    int calls = 0;
    View::transitionWithView(
        *view, 0.25, AnimationOptionTransitionCrossDissolve, [&] { view->setHidden(true); },
        [&](bool) { ++calls; });
    EXPECT_TRUE(view->isHidden());
    ASSERT_EQ(view->layer().recordedAnimations().size(), 1u);
    EXPECT_EQ(view->layer().recordedAnimations()[0].type, "fade");
    view->layer().addAnimation({"push", "fromRight", 0.3, "easeInEaseOut"}, "push");
    EXPECT_EQ(view->layer().animationForKey("push")->subtype, "fromRight");
    EXPECT_TRUE(harness.pumpUntil([&] { return calls == 1; }, 1));
}

}  // namespace
