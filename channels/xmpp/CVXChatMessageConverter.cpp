#include <chrono>
#include <cstdio>
#include <typeinfo>
#include <utility>

#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "channels/xmpp/XMPPDateTime.h"
#include "channels/xmpp/XMPPJID.h"

namespace {

// One-to-one, group and public-account messages with a content.
class CVXChatMessageConverter : public CVXXMPPMessageConverter {
public:
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessage>& message) override {
        if (!p_isSupportedMessage(*message)) {
            return nullptr;
        }
        auto chat = std::static_pointer_cast<CVXChatMessage>(message);
        auto wrapper = CVXXMPPContentConverter::defaultConverter()->toElement(chat->content());
        if (!wrapper) {
            return nullptr;
        }
        auto children = wrapper->children();
        if (children.empty()) {
            return nullptr;
        }
        auto element = XMPPElement::make("message");
        // Room for the message channel's id and identifier too.
        element->reserve(3, children.size() + 1);
        element->setAttribute("type", chat->isGroupMessage() ? "groupchat" : "chat");
        element->setAttribute("to", chat->peer());
        for (const auto& child : children) {
            child->detach();
            element->addChild(child);
        }
        return element;
    }

    std::shared_ptr<CVXMessage> fromElement(const XMPPElementPtr& element) override {
        if (!p_isSupportedElement(*element) || !p_isBelievableSender(*element)) {
            return nullptr;
        }
        auto type = element->attribute("type").value_or("");
        auto message = std::make_shared<CVXChatMessage>();
        message->setPeer(element->attribute("from").value_or(""));
        message->setIsGroupMessage(type == "groupchat");
        message->setIsPublicMessage(type == "headline");
        if (auto identifier = p_identifierFromElement(*element)) {
            message->setIdentifier(std::move(*identifier));
        }
        message->setTime(p_timeFromElement(*element));
        if (message->isGroupMessage()) {
            p_setGroupExtensionDataForMessage(*message, *element);
        }
        auto content = CVXXMPPContentConverter::defaultConverter()->fromElement(element);
        if (!content) {
            return nullptr;
        }
        message->setContent(content);
        return message;
    }

private:
    static bool p_isSupportedMessage(const CVXMessage& message) {
        return typeid(message) == typeid(CVXChatMessage);
    }
    static bool p_isSupportedElement(const XMPPElement& element) {
        if (element.name() != "message") {
            return false;
        }
        auto type = element.attribute("type").value_or("");
        return (type == "chat" || type == "groupchat" || type == "headline") &&
               element.firstChild("body");
    }
    // A group message names its sending member, a headline is shown as the
    // ship's own voice: a passenger may send neither. Group messages come
    // only from the group service, headlines only from the server or the
    // public service account, the same senders the notices are believed from.
    static bool p_isBelievableSender(const XMPPElement& element) {
        auto type = element.attribute("type").value_or("");
        if (type == "groupchat") {
            return CVXIsFromGroupService(element);
        }
        if (type == "headline") {
            return CVXIsFromServer(element) || CVXIsFromPublicAccount(element);
        }
        return true;
    }
    // The sender is the resource of the group's address; without one the
    // member stays unknown.
    static void p_setGroupExtensionDataForMessage(CVXChatMessage& message,
                                                  const XMPPElement& element) {
        auto from = XMPPJID::parse(element.attribute("from").value_or(""));
        if (from && !from->resource().empty()) {
            message.setProperty("memberPeer", from->resource() + "@" + CVXXMPPDomain());
        }
        if (auto x = element.firstChild("x", kCVXNamespaceGroupMember)) {
            if (auto member = x->firstChild("member")) {
                if (auto nick = member->attribute("nickname")) {
                    message.setProperty("memberNick", *nick);
                }
            }
        }
    }
    static std::optional<std::string> p_identifierFromElement(const XMPPElement& element) {
        return element.childText("identifier");
    }
    static std::optional<CVXValue::Date> p_timeFromElement(const XMPPElement& element) {
        auto delay = element.firstChild("delay", kCVXNamespaceDelay);
        if (!delay) {
            return std::nullopt;
        }
        auto stamp = delay->attribute("stamp");
        // A delay stamp is a date-time; a bare date is no stamp.
        return stamp && stamp->find('T') != std::string::npos ? XMPPParseDateTime(*stamp)
                                                              : std::nullopt;
    }
};

}  // namespace

// Asked after the notice and broadcast readers: a stanza that also carries a
// notice from the server is that notice, never a chat message.
CVX_REGISTER_MESSAGE_CONVERTER(CVXChatMessageConverter, 100)
