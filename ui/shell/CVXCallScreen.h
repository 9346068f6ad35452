// How any screen opens the in-call screen without knowing its class: the
// screen of scene "CallSessionViewController" of storyboard "Call" takes the
// call through this contract and is presented from the given screen. Main
// queue only.
#pragma once

#include <memory>

#include "core/CVXInteractionTarget.h"
#include "platform/uikit/ViewController.h"

class SIPSession;

class CVXCallSessionTaking {
public:
    virtual ~CVXCallSessionTaking() = default;
    // `session` is null when the phone gave none (busy); `onLine` only
    // chooses the waiting text of an outgoing call.
    virtual void takeCall(const CVXInteractionTarget& target, std::shared_ptr<SIPSession> session,
                          bool onLine) = 0;
};

// Makes the in-call screen, hands it the call and presents it from `source`,
// animated. Returns the screen (a stand-in that takes no call while the
// scene is not built), or null when `source` already presents another screen.
platform::uikit::ViewController::Ptr CVXPresentCallSession(platform::uikit::ViewController& source,
                                                           const CVXInteractionTarget& target,
                                                           std::shared_ptr<SIPSession> session,
                                                           bool onLine);
