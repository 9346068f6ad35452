/*
 * Plays a user against one window. Gesture methods build Touch objects, stamp them with the
 * dispatch clock's time and send them to the window as events; keyboard methods act on the current
 * first responder through withInput. The main queue is drained after an event or an input action,
 * so work it queued has run when the call returns. Gestures let time pass through advance, which
 * steps a VirtualClock if one is installed and otherwise runs the queue in real time. One Touch
 * object serves from press to lift, so the window sees a single finger throughout.
 */
#include "platform/uikit/Harness.h"

#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/DatePicker.h"
#include "platform/uikit/PickerView.h"
#include "platform/uikit/TextInput.h"
#include "platform/uikit/TextView.h"

namespace platform::uikit {

namespace {
constexpr double kStep = 0.01;        // how far the virtual clock moves per pump step
constexpr double kFingerTime = 0.05;  // a finger's time on the glass for a tap

// The middle is taken from the bounds because the conversion starts from the view's own
// coordinates; the null target means the window's.
Point centerInWindow(const View& view) {
    Rect b = view.bounds();
    return view.convertPointToView({b.midX(), b.midY()}, nullptr);
}
}  // namespace

// The window must not be null, since it is laid out at once.
Harness::Harness(std::shared_ptr<Window> window) : window_(std::move(window)) {
    window_->layoutIfNeeded();
}

double Harness::now() const {
    return std::chrono::duration<double>(dispatch::clock()->now().time_since_epoch()).count();
}

// Under a virtual clock the event carries the same time as the touch just updated, as nothing
// advances the clock in between.
void Harness::send(const TouchSet& touches) {
    Event e{touches, now()};
    window_->sendEvent(e);
    dispatch::drainMainQueue();
}

// Layout runs first so that the touch meets views at their current frames. The caller keeps the
// returned touch and passes it back to move or lift the same finger.
TouchPtr Harness::touchDown(Point p, int tapCount) {
    window_->layoutIfNeeded();
    auto t = std::make_shared<Touch>();
    t->update(TouchPhase::Began, p, now());
    t->setTapCount(tapCount);
    send({t});
    return t;
}

TouchPtr Harness::pressAt(Point p) {
    return touchDown(p, 1);
}

TouchPtr Harness::press(const View& view) {
    return touchDown(centerInWindow(view), 1);
}

// No time passes here; call advance between moves when the pace of the finger matters.
void Harness::moveTouch(const TouchPtr& touch, Point to) {
    touch->update(TouchPhase::Moved, to, now());
    send({touch});
}

void Harness::release(const TouchPtr& touch) {
    touch->update(TouchPhase::Ended, touch->locationInWindow(), now());
    send({touch});
}

void Harness::tapAt(Point p) {
    auto t = touchDown(p, 1);
    advance(kFingerTime);
    t->update(TouchPhase::Ended, p, now());
    send({t});
}

void Harness::tap(const View& view) {
    tapAt(centerInWindow(view));
}

// On a virtual clock the first tap lifts at 0.05 s, the second finger lands at 0.10 s with a tap
// count of 2 and lifts at 0.15 s.
void Harness::doubleTapAt(Point p) {
    tapAt(p);
    advance(kFingerTime);
    auto t = touchDown(p, 2);
    advance(kFingerTime);
    t->update(TouchPhase::Ended, p, now());
    send({t});
}

void Harness::doubleTap(const View& view) {
    doubleTapAt(centerInWindow(view));
}

void Harness::longPressAt(Point p, double seconds) {
    auto t = touchDown(p, 1);
    // The finger stays down while the clock runs, so a press timer can fall due before the lift.
    advance(seconds);
    t->update(TouchPhase::Ended, p, now());
    send({t});
}

void Harness::longPress(const View& view, double seconds) {
    longPressAt(centerInWindow(view), seconds);
}

void Harness::drag(Point from, Point to, int steps) {
    // At least one move is sent; with zero steps the finger would lift at the far end without
    // having moved.
    steps = std::max(1, steps);
    auto t = touchDown(from, 1);
    for (int i = 1; i <= steps; ++i) {
        advance(kFingerTime / 2);
        // From x 0 to 100 in 5 steps the moves land at 20, 40, 60, 80 and 100, with 0.025 s before
        // each.
        double f = double(i) / steps;
        t->update(TouchPhase::Moved, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f},
                  now());
        send({t});
    }
    t->update(TouchPhase::Ended, to, now());
    send({t});
}

void Harness::pinch(Point c, double fromDistance, double toDistance, int steps) {
    steps = std::max(1, steps);
    // Finger 0 sits left of the centre and finger 1 right, each half the distance away: 100 apart
    // means c.x - 50 and c.x + 50.
    auto at = [&](double d, int finger) {
        double s = finger == 0 ? -d / 2 : d / 2;
        return Point{c.x + s, c.y};
    };
    window_->layoutIfNeeded();
    auto a = std::make_shared<Touch>(), b = std::make_shared<Touch>();
    a->update(TouchPhase::Began, at(fromDistance, 0), now());
    b->update(TouchPhase::Began, at(fromDistance, 1), now());
    // Both fingers land in one event, and later move and lift together too.
    send({a, b});
    for (int i = 1; i <= steps; ++i) {
        advance(kFingerTime / 2);
        double d = fromDistance + (toDistance - fromDistance) * double(i) / steps;
        a->update(TouchPhase::Moved, at(d, 0), now());
        b->update(TouchPhase::Moved, at(d, 1), now());
        send({a, b});
    }
    a->update(TouchPhase::Ended, at(toDistance, 0), now());
    b->update(TouchPhase::Ended, at(toDistance, 1), now());
    send({a, b});
}

TextInput* Harness::firstResponderInput() const {
    return dynamic_cast<TextInput*>(Responder::firstResponder());
}

bool Harness::withInput(const std::function<bool(TextInput&)>& action) {
    TextInput* input = firstResponderInput();
    if (!input) {
        return false;
    }
    // Holds the input alive through the action and the drain, either of which may take it off the
    // screen.
    auto keep = input->ptr();
    bool result = action(*input);
    dispatch::drainMainQueue();
    return result;
}

// The input is looked up once, so the whole text goes to it even if a key moves the first
// responder. The queue is drained after the last key, not between keys.
bool Harness::type(const std::string& text) {
    return withInput([&](TextInput& input) {
        // One key per code point, as a keyboard sends them.
        size_t i = 0;
        while (i < text.size()) {
            size_t j = i + 1;
            // UTF-8 continuation bytes have the form 10xxxxxx, so j stops at the next lead byte:
            // "é" (C3 A9) gives a key of two bytes.
            while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) {
                ++j;
            }
            std::string key = text.substr(i, j - i);
            if (key == "\n") {
                input.returnKeyPressed();
            } else {
                input.insertText(key);
            }
            i = j;
        }
        return true;
    });
}

bool Harness::insertText(const std::string& text) {
    return withInput([&](TextInput& input) { return input.insertText(text); });
}

bool Harness::deleteBackward(int times) {
    return withInput([&](TextInput& input) {
        bool any = false;
        for (int i = 0; i < times; ++i) {
            // The call stands before `|| any` so that short-circuiting can't skip a deletion after
            // one has succeeded.
            any = input.deleteBackward() || any;
        }
        return any;
    });
}

bool Harness::setMarkedText(const std::string& text) {
    return withInput([&](TextInput& input) {
        input.setMarkedText(text);
        return true;
    });
}

bool Harness::commitMarkedText() {
    return withInput([](TextInput& input) { return input.unmarkText(); });
}

bool Harness::pressReturn() {
    return withInput([](TextInput& input) {
        input.returnKeyPressed();
        return true;
    });
}

bool Harness::pressKey(EditKey key, bool shift) {
    return withInput([&](TextInput& input) { return input.keyPressed(key, shift); });
}

bool Harness::scrollWheel(Point at, double dx, double dy) {
    bool moved = window_->scrollWheel(at, dx, dy);
    dispatch::drainMainQueue();
    return moved;
}

void Harness::selectPickerRow(PickerView& picker, int row, int component) {
    auto keep = picker.ptr();
    picker.userSelectRow(row, component);
    dispatch::drainMainQueue();
}

void Harness::selectDate(DatePicker& picker, std::chrono::system_clock::time_point date) {
    auto keep = picker.ptr();
    picker.userSelectDate(date);
    dispatch::drainMainQueue();
}

void Harness::advance(double seconds) {
    auto clock = std::dynamic_pointer_cast<dispatch::VirtualClock>(dispatch::clock());
    if (!clock) {
        auto ms = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
        // The condition is never true, so the queue runs for the full time: 0.05 s becomes 50 ms.
        dispatch::runMainQueueUntil([] { return false; }, ms);
        return;
    }
    // Blocks already due run before the clock first moves.
    dispatch::drainMainQueue();
    // Small steps, so blocks that schedule more blocks see them fall due too.
    for (double left = seconds; left > 1e-9; left -= kStep) {
        double step = std::min(kStep, left);
        clock->advance(
            std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(step)));
        dispatch::drainMainQueue();
    }
}

bool Harness::pumpUntil(const std::function<bool()>& done, double seconds) {
    auto clock = std::dynamic_pointer_cast<dispatch::VirtualClock>(dispatch::clock());
    if (!clock) {
        return dispatch::runMainQueueUntil(
            done, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
    }
    // The condition is tested before the time limit, so it still counts at the deadline, and a
    // wait of 0 seconds drains and tests once.
    for (double waited = 0;; waited += kStep) {
        dispatch::drainMainQueue();
        if (done()) {
            return true;
        }
        if (waited >= seconds) {
            return false;
        }
        clock->advance(
            std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(kStep)));
    }
}

}  // namespace platform::uikit
