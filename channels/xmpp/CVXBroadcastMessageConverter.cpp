/*
 * Turns headline stanzas from the server into broadcast messages; nothing is written the other
 * way. A stanza must pass the type and sender check, then hold an event extension with a data form
 * inside it. The form's EVENT_NAME picks a builder, which creates a message of its own type and
 * lets fill() copy the fields it lists. An event name without a builder gives null.
 */
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "channels/xmpp/XMPPDataForm.h"

namespace {

using Broadcast = std::shared_ptr<CVXBroadcastMessage>;

// "true", "YES", "1", "+007": optional spaces, sign and zeros, then Y, T or 1-9.
bool booleanText(std::string_view text) {
    // For "+007" the scan skips the sign and both zeros and stops at "7", which is true; "-0" runs
    // out of text and "0.5" stops at the dot, so both are false.
    size_t i = text.find_first_not_of(" \t\n\r");
    if (i == std::string_view::npos) {
        return false;
    }
    if (text[i] == '+' || text[i] == '-') {
        ++i;
    }
    while (i < text.size() && text[i] == '0') {
        ++i;
    }
    if (i >= text.size()) {
        return false;
    }
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Sets each property whose field the form holds, in document order: a later
// field of the same name wins.
struct FieldMap {
    const char* var;
    const char* property;
    bool boolean = false;
};

// Form fields that the map does not list are passed over, and a property whose field is absent
// from the form stays unset.
void fill(CVXBroadcastMessage& broadcast, const XMPPDataForm& form,
          std::initializer_list<FieldMap> map) {
    for (const auto& field : form.fields()) {
        auto var = field.variable();
        if (!var) {
            continue;
        }
        for (const auto& m : map) {
            if (*var != m.var) {
                continue;
            }
            // A field that is present without a value counts as empty text, so a boolean becomes 0
            // here instead of staying unset.
            auto value = field.firstValue().value_or("");
            if (m.boolean) {
                broadcast.setProperty(m.property, static_cast<int64_t>(booleanText(value)));
            } else {
                broadcast.setProperty(m.property, value);
            }
        }
    }
}

// Cruise events pushed by the ship's server as headlines with an event form.
class CVXBroadcastMessageConverter : public CVXXMPPMessageConverter {
public:
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessage>&) override { return nullptr; }

    std::shared_ptr<CVXMessage> fromElement(const XMPPElementPtr& element) override {
        // The type is compared as an optional, so a stanza without one fails here too.
        if (element->name() != "message" || element->attribute("type") != "headline" ||
            !CVXIsFromServer(*element)) {
            return nullptr;
        }
        auto event = element->firstChild("x", kCVXNamespaceEvent);
        auto formElement = event ? event->firstChild("x") : nullptr;
        if (!formElement) {
            return nullptr;
        }
        auto broadcast = p_messageFromDataForm(XMPPDataForm::dataFormFromElement(formElement));
        // The builders fill in no peer, so the stanza's sender takes its place, or empty text when
        // it names none.
        if (broadcast && broadcast->peer().empty()) {
            broadcast->setPeer(element->attribute("from").value_or(""));
        }
        return broadcast;
    }

private:
    static Broadcast p_messageFromDataForm(const XMPPDataForm& form) {
        auto name = form.fieldForVariable("EVENT_NAME");
        auto value = name ? name->firstValue() : std::nullopt;
        // An absent name or value is an empty optional, which equals none of these texts and so
        // ends in null.
        if (value == "schedule") {
            return p_broadcastForScheduleForm(form);
        }
        if (value == "specialEvent") {
            return p_broadcastForSpecialEventForm(form);
        }
        if (value == "roomnum_bewatch") {
            return p_broadcastForRoomNumberBeWatchForm(form);
        }
        return nullptr;
    }
    static Broadcast p_broadcastForScheduleForm(const XMPPDataForm& form) {
        auto b = CVXBroadcastMessage::broadcastForType(CVXMakeFourCC("schg"));
        fill(*b, form, {{"type", "changeType"}, {"scheduleId", "scheduleIdentifier"}});
        return b;
    }
    static Broadcast p_broadcastForSpecialEventForm(const XMPPDataForm& form) {
        auto b = CVXBroadcastMessage::broadcastForType(CVXMakeFourCC("spet"));
        fill(
            *b, form,
            {{"eventid", "eventIdentifier"}, {"title", "eventTitle"}, {"content", "eventContent"}});
        return b;
    }
    static Broadcast p_broadcastForRoomNumberBeWatchForm(const XMPPDataForm& form) {
        auto b = CVXBroadcastMessage::broadcastForType(CVXMakeFourCC("rnwp"));
        // The third value marks "allowwatch" as boolean: "YES" is stored as the integer 1 and "no"
        // as 0.
        fill(*b, form, {{"friendname", "eventFriend"}, {"allowwatch", "eventBeWatch", true}});
        return b;
    }
};

}  // namespace

// Asked before the chat reader (see there).
CVX_REGISTER_MESSAGE_CONVERTER(CVXBroadcastMessageConverter, 30)
