#include "platform/uikit/GestureRecognizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/View.h"

namespace platform::uikit {

using graphics::Point;

void GestureRecognizer::addTarget(std::weak_ptr<Responder> target, std::string action) {
    targets_.emplace_back(std::move(target), std::move(action));
}

void GestureRecognizer::addHandler(Handler handler) {
    handlers_.push_back(std::move(handler));
}

void GestureRecognizer::setEnabled(bool e) {
    enabled_ = e;
    if (!e && (state_ == GestureState::Began || state_ == GestureState::Changed)) {
        setState(GestureState::Cancelled);
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(
    const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) {
        return;
    }
    mustFail_.push_back(other);
    other->waiting_.push_back(weak_from_this());
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (touches_.empty()) {
        return view ? view->convertPointFromView(lastLocation_, nullptr) : lastLocation_;
    }
    Point sum;
    for (const auto& t : touches_) {
        Point p = t->locationInView(view);
        sum.x += p.x;
        sum.y += p.y;
    }
    double n = double(touches_.size());
    return {sum.x / n, sum.y / n};
}

bool GestureRecognizer::acceptsTouches() const {
    return enabled_ && !deferred_ &&
           (state_ == GestureState::Possible || state_ == GestureState::Began ||
            state_ == GestureState::Changed);
}

bool GestureRecognizer::isFinished() const {
    return state_ == GestureState::Ended || state_ == GestureState::Cancelled ||
           state_ == GestureState::Failed;
}

void GestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    engaged_ = true;
    for (const auto& t : touches) {
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) {
            touches_.push_back(t);
        }
    }
}

void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}

void GestureRecognizer::removeTouches(const TouchSet& touches) {
    if (!touches_.empty()) {
        lastLocation_ = locationInView(nullptr);
    }
    for (const auto& t : touches) {
        touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
    }
}

void GestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    removeTouches(touches);
}

void GestureRecognizer::touchesCancelled(const TouchSet& touches, const Event&) {
    removeTouches(touches);
}

void GestureRecognizer::reset() {
    state_ = GestureState::Possible;
    engaged_ = false;
    deferred_.reset();
    touches_.clear();
    ++generation_;
}

void GestureRecognizer::after(double seconds, std::function<void()> block) {
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    uint64_t gen = generation_;
    auto delay =
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds));
    dispatch::mainQueue()->after(delay, [weak, gen, block = std::move(block)] {
        auto self = weak.lock();
        if (self && self->generation_ == gen) {
            block();
        }
    });
}

void GestureRecognizer::setState(GestureState s) {
    const bool starting =
        state_ == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended);
    if (starting) {
        if (shouldBegin_ && !shouldBegin_(*this)) {
            s = GestureState::Failed;
        } else {
            for (const auto& weak : mustFail_) {
                auto other = weak.lock();
                if (!other) {
                    continue;
                }
                if (other->state_ == GestureState::Began ||
                    other->state_ == GestureState::Changed ||
                    other->state_ == GestureState::Ended) {
                    s = GestureState::Failed;
                    break;
                }
                if (other->state_ == GestureState::Possible && other->engaged_) {
                    deferred_ = s;
                    return;
                }
            }
        }
    }
    state_ = s;
    ++generation_;
    if (s == GestureState::Began || s == GestureState::Ended) {
        // A recognized gesture takes the touches from the view.
        if (cancelsTouches_) {
            for (const auto& t : touches_) {
                if (t->deliveredToView_) {
                    t->deliveredToView_ = false;
                    if (auto v = t->view()) {
                        Event e{{t}, t->timestamp()};
                        v->touchesCancelled({t}, e);
                    }
                }
            }
        }
    }
    if (s != GestureState::Failed && s != GestureState::Possible) {
        fire();
    }
    if (s == GestureState::Failed || s == GestureState::Began || s == GestureState::Ended) {
        auto self = shared_from_this();
        for (const auto& weak : std::vector(waiting_)) {
            if (auto w = weak.lock()) {
                w->otherSettled(*this);
            }
        }
    }
}

void GestureRecognizer::otherSettled(GestureRecognizer& other) {
    if (!deferred_) {
        return;
    }
    if (other.state_ != GestureState::Failed) {
        deferred_.reset();
        state_ = GestureState::Failed;
        ++generation_;
        return;
    }
    for (const auto& weak : mustFail_) {
        auto o = weak.lock();
        if (o && o->state_ == GestureState::Possible && o->engaged_) {
            return;
        }
    }
    GestureState s = *deferred_;
    deferred_.reset();
    setState(s);
}

void GestureRecognizer::fire() {
    auto self = shared_from_this();
    for (const auto& h : std::vector(handlers_)) {
        h(*this);
    }
    for (const auto& [weak, action] : std::vector(targets_)) {
        if (auto target = weak.lock()) {
            target->performAction(action, nullptr);
        }
    }
}

// A view keeps its recognizers; attaching one moves it from its old view.
void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) {
        return;
    }
    if (View* old = recognizer->view()) {
        old->removeGestureRecognizer(recognizer.get());
    }
    recognizers_.push_back(recognizer);
    recognizer->attach(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](const auto& r) { return r.get() == recognizer; });
    if (it != recognizers_.end()) {
        auto keep = *it;
        recognizers_.erase(it);
        keep->attach(nullptr);
    }
}

}  // namespace platform::uikit
