// Touches as a finger makes them: the responder chain, the first responder,
// target–action for every control event, and gestures on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/Harness.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;

// Drives a window of views with synthetic touches and checks what comes back: touches noted by the
// views, control events noted in a log, states reported by gesture recognizers. The test groups
// are aliases of this one fixture, so each test starts with its own clock, window and harness.
// Time moves through the harness, so holds and tap intervals need no real waiting. The first
// responder is reached through a static call rather than through the window, so the destructor
// resigns it while the members still exist; otherwise it would carry over into the next test.
struct Fixture : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    ~Fixture() override {
        if (auto* first = Responder::firstResponder()) {
            first->resignFirstResponder();
        }
    }
};

// A view that records the touches that reach it.
class RecordingView : public View {
public:
    using View::View;
    // Filled in order of arrival, before any forwarding, so a view that passes a touch on still
    // shows that it was asked first. Moves are not recorded.
    std::vector<std::string> seen;
    // When true the touch stops here. When false it also goes to the base class, which hands it on
    // up the chain.
    bool handles = true;
    void touchesBegan(const TouchSet& t, const Event& e) override {
        seen.push_back("began");
        if (!handles) {
            View::touchesBegan(t, e);
        }
    }
    void touchesEnded(const TouchSet& t, const Event& e) override {
        seen.push_back("ended");
        if (!handles) {
            View::touchesEnded(t, e);
        }
    }
    void touchesCancelled(const TouchSet& t, const Event& e) override {
        seen.push_back("cancelled");
        if (!handles) {
            View::touchesCancelled(t, e);
        }
    }
};

// Differs from its base only in agreeing to become first responder, which a plain View refuses.
class EditableView : public RecordingView {
public:
    using RecordingView::RecordingView;
    bool canBecomeFirstResponder() const override { return true; }
};

using ResponderChain = Fixture;

// The inner view lies within the outer one, so the two logs show who was asked. While the inner
// view forwards, both see the whole touch; once it handles touches itself, the outer log stays
// empty.
TEST_F(ResponderChain, TouchesGoUpUntilAViewHandlesThem) {
    auto outer = std::make_shared<RecordingView>(Rect{0, 0, 200, 200});
    auto inner = std::make_shared<RecordingView>(Rect{0, 0, 100, 100});
    window->addSubview(outer);
    outer->addSubview(inner);
    inner->handles = false;
    harness.tap(*inner);
    EXPECT_EQ(inner->seen, (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(outer->seen, (std::vector<std::string>{"began", "ended"}));
    inner->handles = true;
    outer->seen.clear();
    harness.tap(*inner);
    EXPECT_TRUE(outer->seen.empty());
}

TEST_F(ResponderChain, FirstResponderIsOneAtATimeAndNeedsAWindow) {
    auto a = std::make_shared<EditableView>(Rect{0, 0, 10, 10});
    auto b = std::make_shared<EditableView>(Rect{0, 0, 10, 10});
    auto plain = View::create();
    window->addSubview(a);
    window->addSubview(plain);
    // This view is willing, so the refusal can only come from its not being in a window. It must
    // be tried before the view is added below.
    EXPECT_FALSE(b->becomeFirstResponder()) << "not in a window";
    window->addSubview(b);
    EXPECT_FALSE(plain->becomeFirstResponder());
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    // Nobody resigns the first view by hand: the second one taking over must do it.
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_EQ(Responder::firstResponder(), b.get());
    // Ending editing in a view that holds the first responder resigns it.
    EXPECT_TRUE(window->endEditing(true));
    EXPECT_EQ(Responder::firstResponder(), nullptr);
    // Leaving the window resigns too.
    EXPECT_TRUE(a->becomeFirstResponder());
    // The test still holds a reference, so the view outlives its removal. The first responder is
    // cleared by leaving the window, not by the view's destruction.
    a->removeFromSuperview();
    EXPECT_EQ(Responder::firstResponder(), nullptr);
}

// Asking a view whether it can perform an action answers for that view alone, while sending with a
// null target starts at the first responder and climbs. So "copy:" passes the field and runs on
// the holder, "paste:" runs on the field itself, and "cut:" finds nobody and returns false.
TEST_F(ResponderChain, ActionsByNameFindTheFirstResponderThatCanPerformThem) {
    auto holder = View::create({0, 0, 100, 100});
    auto field = std::make_shared<EditableView>(Rect{0, 0, 10, 10});
    window->addSubview(holder);
    holder->addSubview(field);
    std::vector<std::string> ran;
    holder->defineAction("copy:", [&](Responder*) { ran.push_back("holder copy"); });
    field->defineAction("paste:", [&](Responder*) { ran.push_back("field paste"); });
    EXPECT_TRUE(holder->canPerformAction("copy:", nullptr));
    EXPECT_FALSE(field->canPerformAction("copy:", nullptr));
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(Responder::sendAction("copy:", nullptr, nullptr));
    EXPECT_TRUE(Responder::sendAction("paste:", nullptr, nullptr));
    EXPECT_FALSE(Responder::sendAction("cut:", nullptr, nullptr));
    // Looking up a target must not run the action: the list checked next still has just the two
    // entries from the sends.
    EXPECT_EQ(field->targetForAction("copy:", nullptr), holder.get());
    EXPECT_EQ(ran, (std::vector<std::string>{"holder copy", "field paste"}));
}

using ControlEventsTest = Fixture;

// Turns a control's events into short names that tests compare as a list. The handler keeps a
// pointer to this log, so the log must not move after attaching and must live as long as the
// control can send events.
struct EventLog {
    std::vector<std::string> events;
    void attach(Control& control) {
        // Static, so the handler can read the table without capturing it and after this function
        // has returned.
        static const std::pair<uint32_t, const char*> names[] = {
            {ControlEventTouchDown, "down"},
            {ControlEventTouchDownRepeat, "down-repeat"},
            {ControlEventTouchDragInside, "drag-in"},
            {ControlEventTouchDragOutside, "drag-out"},
            {ControlEventTouchDragEnter, "enter"},
            {ControlEventTouchDragExit, "exit"},
            {ControlEventTouchUpInside, "up-in"},
            {ControlEventTouchUpOutside, "up-out"},
            {ControlEventTouchCancel, "cancel"},
            {ControlEventValueChanged, "value"},
            {ControlEventEditingDidBegin, "edit-begin"},
            {ControlEventEditingChanged, "edit-changed"},
            {ControlEventEditingDidEnd, "edit-end"},
            {ControlEventEditingDidEndOnExit, "end-on-exit"},
        };
        control.addHandler(
            [this](Control&, uint32_t event) {
                // Compares for equality rather than testing a mask, so each call adds at most one
                // name, and a value that isn't in the table leaves no trace.
                for (const auto& [bit, name] : names) {
                    if (bit == event) {
                        events.push_back(name);
                    }
                }
            },
            ControlEventAllEvents);
    }
};

TEST_F(ControlEventsTest, TouchEventsForTapsDragsAndCancels) {
    auto button = Button::buttonWithType(ButtonType::System);
    button->setFrame({100, 100, 80, 40});
    window->addSubview(button);
    EventLog log;
    log.attach(*button);

    harness.tap(*button);
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "up-in"}));

    log.events.clear();
    // The second touch sends both "down" and "down-repeat", in that order, so a handler for plain
    // touch-down runs for both taps.
    harness.doubleTap(*button);
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"down", "up-in", "down", "down-repeat", "up-in"}));

    // Out past the slop and back in, then out again and lifted outside.
    log.events.clear();
    // The button spans y 100 to 140 and the finger goes straight down to 400 in two moves. Each
    // move gives a "drag-out", but "exit" marks the crossing and so comes only with the first.
    harness.drag({140, 120}, {140, 400}, 2);
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"down", "drag-out", "exit", "drag-out", "up-out"}));
    log.events.clear();
    // The end point (150, 125) is still inside the button, so the one move is a "drag-in", and
    // there is no "enter" because the finger never left.
    harness.drag({140, 120}, {150, 125}, 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "drag-in", "up-in"}));

    // A long press recognized on the button takes its touch: the button is cancelled.
    log.events.clear();
    auto press = LongPressGestureRecognizer::create();
    button->addGestureRecognizer(press);
    harness.longPress(*button);
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "cancel"}));
    // A cancelled touch brings no "up" event, so the cancel itself has to clear the highlight.
    EXPECT_FALSE(button->isHighlighted());

    // A disabled control sends nothing.
    button->removeGestureRecognizer(press.get());
    // With the recognizer removed first, the empty log can only be due to the disabled state.
    button->setEnabled(false);
    log.events.clear();
    harness.tap(*button);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(ControlEventsTest, TargetsByNameAndUpTheChain) {
    auto holder = View::create({0, 0, 320, 568});
    auto button = std::make_shared<Button>(Rect{10, 10, 100, 44});
    window->addSubview(holder);
    holder->addSubview(button);
    auto screen = std::make_shared<View>();  // stands for a screen with actions
    int sent = 0, chained = 0;
    Responder* sender = nullptr;
    screen->defineAction("onSend:", [&](Responder* s) {
        ++sent;
        sender = s;
    });
    holder->defineAction("onChain:", [&](Responder*) { ++chained; });
    button->addTarget(screen, "onSend:", ControlEventTouchUpInside);
    // The button defines no "onChain:" itself, so the search climbs to the holder. The screen is
    // outside the view tree and is reached only as an explicit target.
    button->addTarget({}, "onChain:", ControlEventTouchUpInside);
    harness.tap(*button);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(sender, button.get());
    EXPECT_EQ(chained, 1) << "a null target goes up the chain from the button";
    EXPECT_EQ(button->actionsForTarget(screen.get(), ControlEventTouchUpInside),
              std::vector<std::string>{"onSend:"});
    button->removeTarget(screen.get(), "onSend:", ControlEventTouchUpInside);
    harness.tap(*button);
    EXPECT_EQ(sent, 1);
    // A target that has gone is skipped.
    button->addTarget(screen, "onSend:", ControlEventTouchUpInside);
    // The control must not keep its target alive: dropping this reference ends the screen. The
    // chained action still runs, which makes three calls for three taps.
    screen.reset();
    harness.tap(*button);
    EXPECT_EQ(chained, 3);
}

TEST_F(ControlEventsTest, ValueChangedFromSwitchSegmentsAndPages) {
    auto toggle = Switch::create({10, 10, 0, 0});
    auto segments = SegmentedControl::withItems({"一", "二", "三"});
    segments->setFrame({10, 60, 180, 30});
    auto pages = PageControl::create({10, 100, 200, 37});
    pages->setNumberOfPages(3);
    for (View::Ptr v : {View::Ptr(toggle), View::Ptr(segments), View::Ptr(pages)}) {
        window->addSubview(v);
    }
    EventLog a, b, c;
    a.attach(*toggle);
    b.attach(*segments);
    c.attach(*pages);

    harness.tap(*toggle);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(a.events, (std::vector<std::string>{"down", "value", "up-in"}));
    // Only a user's touch reports a change, so the log keeps its three entries.
    toggle->setOn(false);  // in code: no event
    EXPECT_EQ(a.events.size(), 3u);

    // The control is 180 wide with three segments, 60 each if equal. A tap 150 from its left edge
    // falls at 150 / 60 = 2.5, in the segment with index 2.
    harness.tapAt({10 + 150, 75});
    EXPECT_EQ(segments->selectedSegmentIndex(), 2);
    harness.tapAt({10 + 150, 75});  // the same segment again: no change
    EXPECT_EQ(std::count(b.events.begin(), b.events.end(), "value"), 1);

    // The control's middle is at x 110. Taps to the right of it step forward, from page 0 to 1 to
    // 2, and the third has nowhere to go, so only two changes are reported. The later tap at x 20
    // steps back to 1.
    harness.tapAt({200, 118});
    harness.tapAt({200, 118});
    harness.tapAt({200, 118});  // already on the last page
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(std::count(c.events.begin(), c.events.end(), "value"), 2);
    harness.tapAt({20, 118});
    EXPECT_EQ(pages->currentPage(), 1);
}

using Gestures = Fixture;

TEST_F(Gestures, SingleTapWaitsForTheDoubleTapToFail) {
    auto view = View::create({0, 0, 200, 200});
    window->addSubview(view);
    auto single = TapGestureRecognizer::create();
    auto twice = TapGestureRecognizer::create();
    twice->setNumberOfTapsRequired(2);
    // Makes the single tap hold its result until the double tap has failed. Without this the first
    // half of a double tap would already report "single".
    single->requireGestureRecognizerToFail(twice);
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(twice);
    std::vector<std::string> seen;
    single->addHandler([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognized) {
            seen.push_back("single");
        }
    });
    twice->addHandler([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognized) {
            seen.push_back("double");
        }
    });

    harness.tap(*view);
    EXPECT_TRUE(seen.empty()) << "the single tap waits while a second tap may come";
    // Goes just past the interval, so the double tap gives up and the waiting single tap is let
    // through.
    harness.advance(TapGestureRecognizer::kTapInterval + 0.05);
    EXPECT_EQ(seen, std::vector<std::string>{"single"});

    seen.clear();
    harness.doubleTap(*view);
    // Gives a late single tap time to show up before the list is checked.
    harness.advance(1);
    EXPECT_EQ(seen, std::vector<std::string>{"double"});

    // Two taps too far apart in time are two single taps.
    seen.clear();
    harness.tap(*view);
    // Must be longer than the tap interval, or the two taps would join into a double tap.
    harness.advance(0.5);
    harness.tap(*view);
    harness.advance(0.5);
    EXPECT_EQ(seen, (std::vector<std::string>{"single", "single"}));
}

TEST_F(Gestures, LongPressGoesThroughItsStates) {
    auto view = View::create({0, 0, 200, 200});
    window->addSubview(view);
    auto press = LongPressGestureRecognizer::create();
    view->addGestureRecognizer(press);
    std::vector<GestureState> states;
    press->addHandler([&](GestureRecognizer& g) { states.push_back(g.state()); });

    // Lifted too soon: nothing.
    harness.longPress(*view, 0.3);
    EXPECT_TRUE(states.empty());
    // Held, moved a little, lifted.
    harness.longPress(*view, 0.6);
    // The finger stayed still, so no Changed state comes between the two.
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));
    states.clear();
    // Sent by hand because the finger must rest before it moves. One Touch object serves the whole
    // gesture and is updated before each event is sent.
    auto t = std::make_shared<Touch>();
    t->update(TouchPhase::Began, {100, 100}, 0);
    window->sendEvent({{t}, 0});
    // The press begins from the clock alone, with no event arriving; the move that follows then
    // counts as Changed instead of failing it.
    harness.advance(0.6);
    t->update(TouchPhase::Moved, {130, 100}, 1);
    window->sendEvent({{t}, 1});
    t->update(TouchPhase::Ended, {130, 100}, 1.1);
    window->sendEvent({{t}, 1.1});
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed,
                                                 GestureState::Ended}));
    // Moving too far before the time is up fails it.
    states.clear();
    harness.drag({100, 100}, {160, 100}, 3);
    // Passes the hold time after the drag, to show that no press is reported late.
    harness.advance(1);
    EXPECT_TRUE(states.empty());
}

TEST_F(Gestures, PinchReportsTheScale) {
    auto view = View::create({0, 0, 320, 400});
    window->addSubview(view);
    auto pinch = PinchGestureRecognizer::create();
    view->addGestureRecognizer(pinch);
    std::vector<GestureState> states;
    double lastScale = 0;
    pinch->addHandler([&](GestureRecognizer& g) {
        states.push_back(g.state());
        // The handler receives the base type; the cast holds because it is attached only to the
        // pinch recognizer.
        lastScale = static_cast<PinchGestureRecognizer&>(g).scale();
    });
    harness.pinch({160, 200}, 50, 150, 4);
    // Asserted, since front and back need a list that isn't empty. The count is a minimum because
    // the number of Changed states depends on the moves.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureState::Began);
    EXPECT_EQ(states.back(), GestureState::Ended);
    // The scale is measured from the start of the gesture: 150 / 50 = 3. Measured from the
    // previous move it would end much nearer to 1. The second pinch gives 100 / 200 = 0.5.
    EXPECT_NEAR(lastScale, 3.0, 1e-9);
    states.clear();
    harness.pinch({160, 200}, 200, 100, 2);
    EXPECT_NEAR(lastScale, 0.5, 1e-9);
    // One finger is no pinch.
    states.clear();
    harness.drag({100, 100}, {200, 200});
    EXPECT_TRUE(states.empty());
}

// The first tap lands on the button and must count for it alone, although the recognizer's view
// contains the button. The second, at (200, 300), is clear of the button and reaches the form.
// Each counter therefore ends at 1.
TEST_F(Gestures, TapOnAncestorLeavesControlsTheirTaps) {
    auto form = View::create({0, 0, 320, 568});
    auto button = std::make_shared<Button>(Rect{10, 10, 100, 44});
    window->addSubview(form);
    form->addSubview(button);
    auto tap = TapGestureRecognizer::create();
    int formTaps = 0, buttonTaps = 0;
    tap->addHandler([&](GestureRecognizer&) { ++formTaps; });
    form->addGestureRecognizer(tap);
    button->addHandler([&](Control&, uint32_t) { ++buttonTaps; }, ControlEventTouchUpInside);
    harness.tap(*button);
    harness.tapAt({200, 300});
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(formTaps, 1);
}

}  // namespace
