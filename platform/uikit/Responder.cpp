/*
 * Keeps one process-wide first responder and passes touches and named actions along the
 * nextResponder chain. Becoming first goes through the current holder's resignation, which may
 * refuse. Actions live in a map per responder, and sending one without a target searches upwards
 * before performing it.
 */
#include "platform/uikit/Responder.h"

namespace platform::uikit {

namespace {
Responder* g_first = nullptr;
}

Responder::~Responder() {
    // The global is a plain pointer, so a dying holder must clear it; the resign hook is not
    // called on this path.
    if (g_first == this) {
        g_first = nullptr;
    }
}

Responder* Responder::firstResponder() {
    return g_first;
}

bool Responder::isFirstResponder() const {
    return g_first == this;
}

bool Responder::becomeFirstResponder() {
    if (g_first == this) {
        return true;
    }
    // Asked before the current holder resigns, so a responder that cannot take over leaves the
    // holder in place.
    if (!canBecomeFirstResponder()) {
        return false;
    }
    // On success the old holder has already cleared the global and run its resign hook, so during
    // that hook there is no first responder.
    if (g_first && !g_first->resignFirstResponder()) {
        return false;
    }
    g_first = this;
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder() {
    // Not being first counts as success.
    if (g_first != this) {
        return true;
    }
    if (!canResignFirstResponder()) {
        return false;
    }
    g_first = nullptr;
    didResignFirstResponder();
    return true;
}

// The default handler only forwards, and the touch is dropped where the chain ends. An override
// that does not call this keeps the touch from going further up.
void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder()) {
        next->touchesBegan(touches, event);
    }
}

void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder()) {
        next->touchesMoved(touches, event);
    }
}

void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder()) {
        next->touchesEnded(touches, event);
    }
}

void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder()) {
        next->touchesCancelled(touches, event);
    }
}

void Responder::defineAction(const std::string& name, Action action) {
    actions_[name] = std::move(action);
}

bool Responder::canPerformAction(const std::string& name, Responder*) const {
    return actions_.find(name) != actions_.end();
}

bool Responder::performAction(const std::string& name, Responder* sender) {
    auto it = actions_.find(name);
    if (it == actions_.end()) {
        return false;
    }
    // A copy: the action may redefine or remove itself.
    Action action = it->second;
    action(sender);
    return true;
}

Responder* Responder::targetForAction(const std::string& name, Responder* sender) {
    for (Responder* r = this; r; r = r->nextResponder()) {
        if (r->canPerformAction(name, sender)) {
            return r;
        }
    }
    return nullptr;
}

bool Responder::sendAction(const std::string& name, Responder* target, Responder* sender) {
    // An explicit target gets the action alone: if it lacks the action the result is false,
    // without a search up its chain.
    if (target) {
        return target->performAction(name, sender);
    }
    // The sender is the starting point only when no first responder exists.
    Responder* start = g_first ? g_first : sender;
    Responder* found = start ? start->targetForAction(name, sender) : nullptr;
    return found && found->performAction(name, sender);
}

}  // namespace platform::uikit
