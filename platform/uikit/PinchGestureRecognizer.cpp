/*
 * Turns the positions of two fingers into a scale relative to their starting distance. The base
 * class updates the active touches first in each handler, so the counts read here already include
 * the event. The second finger's arrival stores the reference distance, moves derive scale and
 * velocity from it, and reset clears them for the next gesture.
 */
#include "platform/uikit/PinchGestureRecognizer.h"

#include <cmath>

namespace platform::uikit {

using graphics::distanceBetween;

// Measures the first two active touches, so a third finger does not enter the result; 0 stands for
// no pair.
double PinchGestureRecognizer::distance() const {
    const auto& ts = activeTouches();
    if (ts.size() < 2) {
        return 0;
    }
    return distanceBetween(ts[0]->locationInWindow(), ts[1]->locationInWindow());
}

void PinchGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    if (activeTouches().size() == 2) {
        initial_ = distance();
        lastTime_ = event.timestamp;
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    // An initial distance of 0 also stops here, as it is the divisor below.
    if (activeTouches().size() < 2 || initial_ <= 0) {
        return;
    }
    double next = distance() / initial_;
    double dt = event.timestamp - lastTime_;
    // Scale change per second: 1.0 to 1.2 within 0.1 s gives 2. Events with equal timestamps give
    // 0 instead of dividing by zero.
    velocity_ = dt > 0 ? (next - scale_) / dt : 0;
    lastTime_ = event.timestamp;
    scale_ = next;
    if (state() == GestureState::Possible) {
        // Small jitter stays unreported: fingers that started 100 points apart must pass 102 or 98
        // before the pinch begins.
        if (std::abs(scale_ - 1) > 0.02) {
            setState(GestureState::Began);
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    if (activeTouches().size() >= 2) {
        return;
    }
    if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Ended);
    } else if (activeTouches().empty() && state() == GestureState::Possible) {
        setState(GestureState::Failed);
    }
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    scale_ = 1;
    velocity_ = 0;
    initial_ = 0;
}

}  // namespace platform::uikit
