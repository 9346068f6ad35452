/*
 * Counts taps from touches going down and up, ending once enough have landed and failing at the
 * first broken rule. A new touch stops the wait begun by the previous lift, while counted_ and
 * start_ carry the count and the first tap's position from one tap to the next. A reset clears the
 * counts for a new attempt.
 */
#include "platform/uikit/TapGestureRecognizer.h"

namespace platform::uikit {

using graphics::distanceBetween;

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    cancelTimers();
    down_ = activeTouches().size();
    if (down_ > size_t(fingers_)) {
        setState(GestureState::Failed);
        return;
    }
    if (counted_ == 0) {
        start_ = locationInView(nullptr);
    } else if (distanceBetween(start_, locationInView(nullptr)) > kAllowableMovement * 4) {
        setState(GestureState::Failed);
    }
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    for (const auto& t : activeTouches()) {
        if (distanceBetween(t->locationInWindow(), start_) > kAllowableMovement) {
            setState(GestureState::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    // A tap counts only when its last finger lifts.
    if (!activeTouches().empty()) {
        return;
    }
    if (down_ < size_t(fingers_)) {
        setState(GestureState::Failed);
        return;
    }
    // With two taps required, the first lift starts the timer and the second ends the gesture.
    if (++counted_ >= taps_) {
        setState(GestureState::Ended);
        return;
    }
    after(kTapInterval, [this] { setState(GestureState::Failed); });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(GestureState::Failed);
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    counted_ = 0;
    down_ = 0;
}

}  // namespace platform::uikit
