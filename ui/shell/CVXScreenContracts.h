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
class CVXGroup;

// The chat screen: takes its conversation before its view loads.
class CVXConversationTaking {
public:
    virtual ~CVXConversationTaking() = default;
    virtual void setConversation(std::shared_ptr<CVXConversation> conversation) = 0;
    virtual std::shared_ptr<CVXConversation> conversation() const = 0;
};

// The group screens (a group's page for each role, the invitation screen):
// take their group before their view loads.
class CVXGroupTaking {
public:
    virtual ~CVXGroupTaking() = default;
    virtual void setGroup(std::shared_ptr<CVXGroup> group) = 0;
    virtual std::shared_ptr<CVXGroup> group() const = 0;
};
// Gives the screen (or its navigation controller's first screen) the group;
// false when it takes none.
bool CVXGiveGroup(platform::uikit::ViewController& screen, std::shared_ptr<CVXGroup> group);

// Screens that show something of one target (the QR code screen).
class CVXTargetTaking {
public:
    virtual ~CVXTargetTaking() = default;
    virtual void setTarget(const CVXInteractionTarget& target) = 0;
};

// A new chat screen (or its stand-in) holding the conversation, not yet shown.
platform::uikit::ViewController::Ptr CVXChatScreenForConversation(
    std::shared_ptr<CVXConversation> conversation);
// The chat screen of the stack showing this target, from the bottom; null when none.
platform::uikit::ViewController::Ptr CVXChatScreenInStack(platform::uikit::ViewController& self,
                                                          const CVXInteractionTarget& target);
