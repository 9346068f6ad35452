#include "ui/shell/CVXScreenContracts.h"

#include "messaging/conversations/CVXConversation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXPlaceholderViewController.h"

using platform::uikit::ViewController;

namespace {

// Stand-ins for the two screens until they are part of the application.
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

class CallStandIn : public CVXPlaceholderViewController, public CVXCallSessionTaking {
public:
    CallStandIn() : CVXPlaceholderViewController("通话") {}
    void setCall(const CVXInteractionTarget& target, std::shared_ptr<SIPSession> session,
                 bool onLine) override {
        target_ = target;
        session_ = std::move(session);
        onLine_ = onLine;
    }

private:
    CVXInteractionTarget target_{0, std::nullopt};
    std::shared_ptr<SIPSession> session_;
    bool onLine_ = false;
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

ViewController::Ptr CVXCallSessionViewControllerSource(ViewController& source,
                                                       const CVXInteractionTarget& target,
                                                       std::shared_ptr<SIPSession> session,
                                                       bool onLine) {
    auto screen = sceneOr("Call", "CallSessionViewController",
                          [] { return std::make_shared<CallStandIn>(); });
    if (auto* taking = dynamic_cast<CVXCallSessionTaking*>(screen.get())) {
        taking->setCall(target, std::move(session), onLine);
    }
    source.presentViewController(screen, true);
    return screen;
}
