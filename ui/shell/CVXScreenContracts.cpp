/*
 * Makes scenes by storyboard name and hands them what they show through the small interfaces they
 * adopt, found by dynamic cast. The handover comes before the push, because the screens expect
 * their content before their view loads. A screen that lacks the interface is still returned, and
 * a source without a navigation controller gets the screen back unpushed.
 */
#include "ui/shell/CVXScreenContracts.h"

#include "messaging/conversations/CVXConversation.h"
#include "modules/groups/CVXGroup.h"
#include "platform/log/Log.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"

using platform::uikit::ViewController;

ViewController::Ptr CVXChatScreenForConversation(std::shared_ptr<CVXConversation> conversation) {
    auto screen = platform::uikit::Storyboard::instantiateOrFallback(
        "Message", "ConversationDetailViewController");
    if (auto* taking = dynamic_cast<CVXConversationTaking*>(screen.get())) {
        taking->setConversation(std::move(conversation));
    }
    return screen;
}

ViewController::Ptr CVXChatScreenInStack(ViewController& self, const CVXInteractionTarget& target) {
    auto* nav = self.navigationController();
    if (!nav) {
        return nullptr;
    }
    for (const auto& c : nav->viewControllers()) {
        auto* taking = dynamic_cast<CVXConversationTaking*>(c.get());
        // Screens that aren't chats, and chats without a conversation yet, are passed over.
        auto conversation = taking ? taking->conversation() : nullptr;
        if (conversation && conversation->target() == target) {
            return c;
        }
    }
    return nullptr;
}

ViewController::Ptr CVXPushSceneWithObject(ViewController& source, const std::string& board,
                                           const std::string& identifier,
                                           std::shared_ptr<CVXObject> object) {
    auto screen = platform::uikit::Storyboard::instantiateOrFallback(board, identifier);
    if (!screen) {
        return nullptr;
    }
    bool taken = false;
    // The general contract is tried first; the group's own is used only for a screen without it. A
    // screen that takes objects is called even with a null one, which then clears or leaves its
    // content as it sees fit.
    if (auto* taking = dynamic_cast<CVXObjectTaking*>(screen.get())) {
        taking->takeObject(object);
        taken = true;
    } else if (auto group = std::dynamic_pointer_cast<CVXGroup>(object)) {
        // The group pages take their group through their own contract.
        taken = CVXGiveGroup(*screen, std::move(group));
    }
    // A null object means there was nothing to hand over, so that is not logged.
    if (object && !taken) {
        // A screen opened without what it shows looks empty and acts on
        // nothing: say so where a developer will look.
        platform::log::error(platform::log::App,
                             "scene \"" + board + "/" + identifier + "\" takes no object");
    }
    if (auto* nav = source.navigationController()) {
        nav->pushViewController(screen, true);
    }
    return screen;
}

ViewController::Ptr CVXPushProfile(ViewController& source, unsigned type,
                                   std::shared_ptr<CVXObject> item) {
    auto screen = platform::uikit::Storyboard::instantiateOrFallback(
        "Friend", "FriendDetailTableViewController");
    if (!screen) {
        return nullptr;
    }
    // Unlike CVXPushSceneWithObject, a screen that takes no profile is pushed without a log entry.
    if (auto* taking = dynamic_cast<CVXProfileTaking*>(screen.get())) {
        taking->takeProfile(type, std::move(item));
    }
    if (auto* nav = source.navigationController()) {
        nav->pushViewController(screen, true);
    }
    return screen;
}

bool CVXGiveGroup(ViewController& screen, std::shared_ptr<CVXGroup> group) {
    ViewController* target = &screen;
    // A scene may come wrapped in a navigation controller, and then its first screen takes the
    // group. An empty one is asked itself.
    if (auto* nav = dynamic_cast<platform::uikit::NavigationController*>(&screen);
        nav && !nav->viewControllers().empty()) {
        target = nav->viewControllers().front().get();
    }
    auto* taking = dynamic_cast<CVXGroupTaking*>(target);
    if (!taking) {
        return false;
    }
    taking->setGroup(std::move(group));
    return true;
}
