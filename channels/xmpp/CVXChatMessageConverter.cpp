#include <chrono>
#include <cstdio>
#include <typeinfo>

#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "channels/xmpp/XMPPJID.h"

namespace {

// An XMPP date-time (date, "T", time with optional fraction, then "Z" or an
// offset); none for anything else.
std::optional<CVXValue::Date> parseXMPPDateTime(std::string_view text) {
    int y, mo, d, h, mi, s, consumed = 0;
    std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s,
                    &consumed) != 6 ||
        consumed != 19) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(19);
    int64_t micros = 0;
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        int digits = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            if (digits < 6) {
                micros = micros * 10 + (rest.front() - '0');
            }
            ++digits;
            rest.remove_prefix(1);
        }
        if (digits == 0) {
            return std::nullopt;
        }
        for (int i = digits; i < 6; ++i) {
            micros *= 10;
        }
    }
    int offsetMinutes = 0;
    if (rest == "Z") {
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        int oh, om;
        if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2 || oh > 23 ||
            om > 59) {
            return std::nullopt;
        }
        offsetMinutes = (rest[0] == '-' ? -1 : 1) * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    using namespace std::chrono;
    year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 60) {
        return std::nullopt;
    }
    auto point = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + microseconds(micros) -
                 minutes(offsetMinutes);
    return time_point_cast<microseconds>(point);
}

// One-to-one, group and public-account messages with a content.
class CVXChatMessageConverter : public CVXXMPPMessageConverter {
public:
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessage>& message) override {
        if (!p_isSupportedMessage(*message)) {
            return nullptr;
        }
        auto chat = std::static_pointer_cast<CVXChatMessage>(message);
        auto wrapper = CVXXMPPContentConverter::defaultConverter()->toElement(chat->content());
        if (!wrapper || wrapper->children().empty()) {
            return nullptr;
        }
        auto element = XMPPElement::make("message");
        element->setAttribute("type", chat->isGroupMessage() ? "groupchat" : "chat");
        element->setAttribute("to", chat->peer());
        for (const auto& child : wrapper->children()) {
            child->detach();
            element->addChild(child);
        }
        return element;
    }

    std::shared_ptr<CVXMessage> fromElement(const XMPPElementPtr& element) override {
        if (!p_isSupportedElement(*element)) {
            return nullptr;
        }
        auto type = element->attribute("type").value_or("");
        auto message = std::make_shared<CVXChatMessage>();
        message->setPeer(element->attribute("from").value_or(""));
        message->setIsGroupMessage(type == "groupchat");
        message->setIsPublicMessage(type == "headline");
        if (auto identifier = p_identifierFromElement(*element)) {
            message->setIdentifier(*identifier);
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
        return stamp ? parseXMPPDateTime(*stamp) : std::nullopt;
    }
};

}  // namespace

// Asked after the notice and broadcast readers: a stanza that also carries a
// notice from the server is that notice, never a chat message.
CVX_REGISTER_MESSAGE_CONVERTER(CVXChatMessageConverter, 100)
