// The responder chain: touches forwarded up to the next responder unless
// handled, the one first responder of the process (the view that gets typed
// text), and actions dispatched by name. Main queue only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/uikit/Touch.h"

namespace platform::uikit {

class Responder : public std::enable_shared_from_this<Responder> {
public:
    using Action = std::function<void(Responder* sender)>;

    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The current first responder, or null.
    static Responder* firstResponder();

    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // Actions by name ("copy:", "onSend:"): a responder defines the ones it
    // answers; canPerformAction says whether it would.
    void defineAction(const std::string& name, Action action);
    virtual bool canPerformAction(const std::string& name, Responder* sender) const;
    // Runs the action; false when this responder does not define it.
    bool performAction(const std::string& name, Responder* sender);
    // This responder or the first one up the chain that can perform the action.
    Responder* targetForAction(const std::string& name, Responder* sender);
    // Sends the action to `target`, or when null up the chain from the first
    // responder; false when nobody performed it.
    static bool sendAction(const std::string& name, Responder* target, Responder* sender);

protected:
    // Hooks for subclasses, after the change took place.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

private:
    std::map<std::string, Action, std::less<>> actions_;
};

}  // namespace platform::uikit
