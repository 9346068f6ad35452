/*
 * Turns touches into a long press: touch down records a start point and schedules a check, which
 * begins the gesture only if the state is still Possible and a finger is down. Lifting or straying
 * first sets Failed, so the check then does nothing.
 */
#include "platform/uikit/LongPressGestureRecognizer.h"

namespace platform::uikit {

using graphics::distanceBetween;

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    start_ = locationInView(nullptr);
    after(duration_, [this] {
        if (state() == GestureState::Possible && !activeTouches().empty()) {
            setState(GestureState::Began);
        }
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    if (state() == GestureState::Possible) {
        // Measured from the start point, not the last move, so slow drift adds up; with the
        // default of 10, exactly 10 still passes.
        if (distanceBetween(locationInView(nullptr), start_) > movement_) {
            setState(GestureState::Failed);
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    // With several fingers down, the press lasts until the last one lifts.
    if (!activeTouches().empty()) {
        return;
    }
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Ended);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
}

}  // namespace platform::uikit
