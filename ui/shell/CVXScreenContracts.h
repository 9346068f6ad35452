// How feature screens open two screens of other folders by scene name: the
// chat screen of a conversation ("Message"/"ConversationDetailViewController")
// and the in-call screen ("Call"/"CallSessionViewController", its contract in
// CVXCallScreen.h). The chat screen adopts the interface below; while it is
// not registered, a stand-in that keeps the conversation and shows its name
// opens instead. Main queue only.
#pragma once

#include <memory>

#include "core/CVXInteractionTarget.h"
#include "platform/uikit/ViewController.h"
#include "ui/shell/CVXCallScreen.h"

class CVXConversation;

// The chat screen: takes its conversation before its view loads.
class CVXConversationTaking {
public:
    virtual ~CVXConversationTaking() = default;
    virtual void setConversation(std::shared_ptr<CVXConversation> conversation) = 0;
    virtual std::shared_ptr<CVXConversation> conversation() const = 0;
};

// A new chat screen (or its stand-in) holding the conversation, not yet shown.
platform::uikit::ViewController::Ptr CVXChatScreenForConversation(
    std::shared_ptr<CVXConversation> conversation);
// The chat screen of the stack showing this target, from the bottom; null when none.
platform::uikit::ViewController::Ptr CVXChatScreenInStack(platform::uikit::ViewController& self,
                                                          const CVXInteractionTarget& target);
