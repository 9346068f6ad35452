#include "platform/uikit/Control.h"

#include <algorithm>

namespace platform::uikit {

void Control::setEnabled(bool e) {
    enabled_ = e;
    if (!e) {
        // A disabled control is not pressed, whatever finger is still on it
        // (a touch-down handler that disables its own button, say).
        highlighted_ = false;
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void Control::setSelected(bool s) {
    selected_ = s;
    setNeedsLayout();
    setNeedsDisplay();
}

void Control::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsLayout();
    setNeedsDisplay();
}

uint32_t Control::state() const {
    uint32_t s = ControlStateNormal;
    if (highlighted_) {
        s |= ControlStateHighlighted;
    }
    if (!enabled_) {
        s |= ControlStateDisabled;
    }
    if (selected_) {
        s |= ControlStateSelected;
    }
    return s;
}

void Control::addTarget(std::weak_ptr<Responder> target, const std::string& action,
                        uint32_t events) {
    Target t;
    t.chain = target.expired();
    t.target = std::move(target);
    t.action = action;
    t.events = events;
    targets_.push_back(std::move(t));
}

void Control::removeTarget(const Responder* target, const std::string& action, uint32_t events) {
    for (auto& t : targets_) {
        if (t.handler) {
            continue;
        }
        auto locked = t.target.lock();
        if ((!target || locked.get() == target) && (action.empty() || t.action == action)) {
            t.events &= ~events;
        }
    }
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                  [](const Target& t) { return t.events == 0; }),
                   targets_.end());
}

uint64_t Control::addHandler(Handler handler, uint32_t events) {
    Target t;
    t.handler = std::move(handler);
    t.events = events;
    t.token = nextToken_++;
    targets_.push_back(std::move(t));
    return t.token;
}

void Control::removeHandler(uint64_t token) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                  [&](const Target& t) { return t.token == token; }),
                   targets_.end());
}

std::vector<std::string> Control::actionsForTarget(const Responder* target, uint32_t event) const {
    std::vector<std::string> names;
    for (const auto& t : targets_) {
        if (!t.handler && (t.events & event) &&
            (t.chain ? target == nullptr : t.target.lock().get() == target)) {
            names.push_back(t.action);
        }
    }
    return names;
}

uint32_t Control::allControlEvents() const {
    uint32_t all = 0;
    for (const auto& t : targets_) {
        all |= t.events;
    }
    return all;
}

void Control::sendActionsForControlEvents(uint32_t events) {
    auto keep = ptr();
    // A copy: an action may add or remove targets.
    auto targets = targets_;
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (!(events & bit)) {
            continue;
        }
        for (const auto& t : targets) {
            if (!(t.events & bit)) {
                continue;
            }
            if (t.handler) {
                t.handler(*this, bit);
            } else if (t.chain) {
                Responder::sendAction(t.action, nullptr, this);
            } else if (auto target = t.target.lock()) {
                target->performAction(t.action, this);
            }
        }
    }
}

bool Control::insideWithSlop(const Touch& touch) const {
    Point p = touch.locationInView(this);
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

bool Control::beginTracking(const Touch&, const Event&) {
    return true;
}

bool Control::continueTracking(const Touch&, const Event&) {
    return true;
}

void Control::endTracking(const Touch*, const Event&) {}

void Control::cancelTracking(const Event&) {}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    if (!enabled_ || touches.empty()) {
        return;
    }
    const Touch& touch = *touches.front();
    tracking_ = beginTracking(touch, event);
    inside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(touch.tapCount() > 1
                                    ? (ControlEventTouchDown | ControlEventTouchDownRepeat)
                                    : ControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!enabled_ || touches.empty()) {
        return;
    }
    const Touch& touch = *touches.front();
    bool was = inside_;
    inside_ = insideWithSlop(touch);
    setHighlighted(inside_);
    if (tracking_) {
        tracking_ = continueTracking(touch, event);
    }
    uint32_t events = inside_ ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    if (was != inside_) {
        events |= inside_ ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    }
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!enabled_ || touches.empty()) {
        // Disabled while the finger was down: the touch ends without events.
        tracking_ = false;
        inside_ = false;
        if (highlighted_) {
            setHighlighted(false);
        }
        return;
    }
    const Touch& touch = *touches.front();
    inside_ = insideWithSlop(touch);
    if (tracking_) {
        endTracking(&touch, event);
    }
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(inside_ ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
    inside_ = false;
}

void Control::touchesCancelled(const TouchSet&, const Event& event) {
    if (tracking_) {
        cancelTracking(event);
    }
    tracking_ = false;
    inside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

}  // namespace platform::uikit
