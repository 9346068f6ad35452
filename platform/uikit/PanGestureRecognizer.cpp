/*
 * Measures a drag in window coordinates, so the figures hold even when the view moves along with
 * the finger. The first touch sets the start, moves update the velocity and drive the state, and
 * lifting the last finger ends or fails the pan.
 */
#include "platform/uikit/PanGestureRecognizer.h"

#include <cmath>

#include "platform/uikit/View.h"

namespace platform::uikit {

using graphics::Point;

Point PanGestureRecognizer::translationInView(const View* view) const {
    Point now = locationInView(nullptr);
    if (!view) {
        return {now.x - start_.x, now.y - start_.y};
    }
    // Both ends are converted before subtracting, so the view's offset cancels out.
    Point a = view->convertPointFromView(start_, nullptr);
    Point b = view->convertPointFromView(now, nullptr);
    return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    Point now = locationInView(nullptr);
    if (view) {
        Point inView = view->convertPointFromView(now, nullptr);
        // Moves the start so that translationInView gives the requested value now; with a null
        // view, x at 100 and a translation of 30, the start becomes 70.
        start_ =
            view->convertPointToView({inView.x - translation.x, inView.y - translation.y}, nullptr);
    } else {
        start_ = {now.x - translation.x, now.y - translation.y};
    }
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    // True when these touches are the whole active set, so a finger joining a drag leaves the
    // start alone.
    if (activeTouches().size() == touches.size()) {
        start_ = last_ = locationInView(nullptr);
        lastTime_ = event.timestamp;
    }
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    Point now = locationInView(nullptr);
    double dt = event.timestamp - lastTime_;
    // Two events with the same timestamp keep the previous velocity instead of dividing by zero.
    if (dt > 0) {
        velocity_ = {(now.x - last_.x) / dt, (now.y - last_.y) / dt};
    }
    last_ = now;
    lastTime_ = event.timestamp;
    if (state() == GestureState::Possible) {
        // The distance must exceed the slop: a move of (6, 8) is exactly 10 and doesn't begin the
        // pan yet.
        if (std::hypot(now.x - start_.x, now.y - start_.y) > kSlop) {
            setState(GestureState::Began);
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    if (!activeTouches().empty()) {
        return;
    }
    bool moving = state() == GestureState::Began || state() == GestureState::Changed;
    setState(moving ? GestureState::Ended : GestureState::Failed);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    velocity_ = {};
}

}  // namespace platform::uikit
