// How feature screens open two screens of other folders by scene name: the
// chat screen of a conversation ("Message"/"ConversationDetailViewController")
// and the in-call screen ("Call"/"CallSessionViewController", its contract in
// CVXCallScreen.h), and screens that take one object before they load. Each
// screen adopts its interface; a scene not registered opens as the shell's
// stand-in. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "core/CVXInteractionTarget.h"
#include "platform/uikit/ViewController.h"
#include "ui/shell/CVXCallScreen.h"

class CVXConversation;
class CVXObject;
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

// A screen that shows one object handed over before its view loads (a
// friend's settings, a public account's page; the group pages take theirs
// as CVXGroupTaking).
class CVXObjectTaking {
public:
    virtual ~CVXObjectTaking() = default;
    virtual void takeObject(std::shared_ptr<CVXObject> object) = 0;
};

// The profile of a person ("Friend"/"FriendDetailTableViewController"): its
// kind of item (0 a friend, 1 a request, 2 a user) and the item.
class CVXProfileTaking {
public:
    virtual ~CVXProfileTaking() = default;
    virtual void takeProfile(unsigned type, std::shared_ptr<CVXObject> item) = 0;
};

// Makes the scene (or its stand-in), hands it the object when it takes one
// and pushes it, animated, on the source's navigation stack.
platform::uikit::ViewController::Ptr CVXPushSceneWithObject(platform::uikit::ViewController& source,
                                                            const std::string& board,
                                                            const std::string& identifier,
                                                            std::shared_ptr<CVXObject> object);
// The profile of an item, pushed on the source's stack.
platform::uikit::ViewController::Ptr CVXPushProfile(platform::uikit::ViewController& source,
                                                    unsigned type, std::shared_ptr<CVXObject> item);
