#include "ui/shell/CVXScreenContracts.h"

#include "messaging/conversations/CVXConversation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXPlaceholderViewController.h"

using platform::uikit::ViewController;

namespace {

// The chat screen's stand-in until it is part of the application.
class ChatStandIn : public CVXPlaceholderViewController, public CVXConversationTaking {
public:
    ChatStandIn() : CVXPlaceholderViewController("聊天") {}
    void setConversation(std::shared_ptr<CVXConversation> c) override {
        conversation_ = std::move(c);
    }
    std::shared_ptr<CVXConversation> conversation() const override { return conversation_; }

private:
    std::shared_ptr<CVXConversation> conversation_;
};

ViewController::Ptr sceneOr(const std::string& board, const std::string& identifier,
                            const std::function<ViewController::Ptr()>& standIn) {
    if (platform::uikit::Storyboard::hasScene(board, identifier)) {
        if (auto scene = platform::uikit::Storyboard::storyboardWithName(board)
                             ->instantiateViewControllerWithIdentifier(identifier)) {
            return scene;
        }
    }
    return standIn();
}

}  // namespace

ViewController::Ptr CVXChatScreenForConversation(std::shared_ptr<CVXConversation> conversation) {
    auto screen = sceneOr("Message", "ConversationDetailViewController",
                          [] { return std::make_shared<ChatStandIn>(); });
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
        auto conversation = taking ? taking->conversation() : nullptr;
        if (conversation && conversation->target() == target) {
            return c;
        }
    }
    return nullptr;
}

bool CVXGiveGroup(ViewController& screen, std::shared_ptr<CVXGroup> group) {
    ViewController* target = &screen;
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
