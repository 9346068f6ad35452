// How feature screens open two screens of other folders by scene name: the
// chat screen of a conversation ("Message"/"ConversationDetailViewController")
// and the in-call screen ("Call"/"CallSessionViewController"). Those screens
// adopt the matching interface; while a scene is not registered, a stand-in
// that keeps what it was given and shows its name opens instead.
// Main queue only.
#pragma once

#include <memory>

#include "core/CVXInteractionTarget.h"
#include "platform/uikit/ViewController.h"

class CVXConversation;
class SIPSession;

// The chat screen: takes its conversation before its view loads.
class CVXConversationTaking {
public:
    virtual ~CVXConversationTaking() = default;
    virtual void setConversation(std::shared_ptr<CVXConversation> conversation) = 0;
    virtual std::shared_ptr<CVXConversation> conversation() const = 0;
};

// The in-call screen: the other side, the call (none when the phone made
// none) and whether the callee is on line.
class CVXCallSessionTaking {
public:
    virtual ~CVXCallSessionTaking() = default;
    virtual void setCall(const CVXInteractionTarget& target, std::shared_ptr<SIPSession> session,
                         bool onLine) = 0;
};

// A new chat screen (or its stand-in) holding the conversation, not yet shown.
platform::uikit::ViewController::Ptr CVXChatScreenForConversation(
    std::shared_ptr<CVXConversation> conversation);
// The chat screen of the stack showing this target, from the bottom; null when none.
platform::uikit::ViewController::Ptr CVXChatScreenInStack(platform::uikit::ViewController& self,
                                                          const CVXInteractionTarget& target);
// Presents the in-call screen modally from `source`, animated.
platform::uikit::ViewController::Ptr CVXCallSessionViewControllerSource(
    platform::uikit::ViewController& source, const CVXInteractionTarget& target,
    std::shared_ptr<SIPSession> session, bool onLine);
