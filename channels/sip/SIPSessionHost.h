// What a session needs from the phone that made it: the engine its call runs
// on, the account it dials from, the centre its exit notice goes to, and
// where it says that it has a call and that it has ended. The phone is the
// host; a session holds it weakly. Any thread.
#pragma once

#include <memory>
#include <optional>

#include "channels/sip/SIPEngine.h"
#include "platform/foundation/NotificationCenter.h"

class SIPSession;

class SIPSessionHost {
public:
    virtual ~SIPSessionHost() = default;

    virtual std::shared_ptr<sip::SIPEngine> sessionEngine() const = 0;
    virtual std::shared_ptr<platform::foundation::NotificationCenter> sessionNotificationCenter()
        const = 0;
    // The account calls are placed from; none while not registered.
    virtual std::optional<int> identifier() const = 0;

    // The session's call is `callId`: its call events go to it from now on.
    // Said on the engine thread before the call's first event.
    virtual void sessionDidTakeCall(const std::shared_ptr<SIPSession>& session, int callId) = 0;
    // The session has ended, or was let go before it dialled.
    virtual void sessionDidExit(const std::shared_ptr<SIPSession>& session) = 0;
};
