/*
 * Writes chat and notification messages as JSON text and reads them back. Text handed over for
 * later stays unread until a field is needed, and a message still unread is written out as that
 * same text. Nested records and contents are stored as JSON texts inside strings, so each is
 * written and parsed on its own. Unreadable text leaves a message with default fields and a false
 * result rather than an error.
 */
#include "core/CVXMessage.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.h"

namespace {

// Takes a key out of a parsed object; null when it is absent.
nlohmann::json take(nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) {
        return nullptr;
    }
    // Moved out first, because the erase destroys the element.
    nlohmann::json v = std::move(*it);
    j.erase(it);
    return v;
}

std::string textOf(const nlohmann::json& j) {
    return j.is_string() ? j.get<std::string>() : "";
}

// A member record stored as a nested text; a missing or broken text gives an
// empty record, because stored rows outlive the code that wrote them.
std::shared_ptr<CVXExpandoObject> expandoFromText(const nlohmann::json& j) {
    auto e = CVXExpandoObject::expando();
    e->setMetadataWithJSONString(j.is_string() ? j.get_ref<const std::string&>() : "");
    return e;
}

bool isMemberKind(CVXFourCC k) {
    // Kinds with a single member record; the invited kind carries a list and is handled apart.
    return k == kCVXNotificationMemberExited || k == kCVXNotificationMemberJoined ||
           k == kCVXNotificationMemberKicked;
}

}  // namespace

void CVXChatMessage::setContent(std::shared_ptr<CVXMessageContent> v) {
    willChange();
    // Null is replaced because metadataJSONString uses content_ without a check.
    content_ = v ? std::move(v) : std::make_shared<CVXMessageContent>();
}

std::string CVXChatMessage::metadataJSONString() const {
    if (const std::string* text = unreadText()) {
        return *text;
    }
    // In a message built from stored text content_ is null until this read, so it must come before
    // the list below.
    readDeferred();
    // Sorted by key; they win over metadata keys of the same name.
    const JSONEntry own[] = {{"content", content_->metadataJSONString()},
                             {"is_group", isGroupMessage_},
                             {"is_public", isPublicMessage_}};
    std::string out;
    out.reserve(256);
    appendStoredJSONText(out, metadata(), own);
    return out;
}

bool CVXChatMessage::readMetadataText(std::string_view text) {
    // One pass straight into values; the own fields are taken as they are
    // read, and the content, a text of its own, is read from that text.
    auto flag = [](const CVXValue& v) {
        // Accepts booleans and numbers: 1 is true and 0 is false, while a text such as "true"
        // counts as false.
        return v.isBool() ? v.toBool() : v.isNumber() && v.toDouble() != 0;
    };
    bool group = false;
    bool isPublic = false;
    CVXValue content;
    // Returning true marks a key as taken here; false leaves it to the metadata.
    auto map = parseStoredText(text, [&](std::string_view key, CVXValue& v) {
        if (key == "content") {
            content = std::move(v);
        } else if (key == "is_group") {
            group = flag(v);
        } else if (key == "is_public") {
            isPublic = flag(v);
        } else {
            return false;
        }
        return true;
    });
    // The parse may have set some fields before it failed, so they go back to their defaults.
    if (!map) {
        group = isPublic = false;
        content = CVXValue();
    }
    isGroupMessage_ = group;
    isPublicMessage_ = isPublic;
    // A content that is not a text is read as an empty one. The view points into the local value,
    // which outlives the call.
    content_ = CVXMessageContent::contentFromJSONString(
        content.stringPtr() ? std::string_view(*content.stringPtr()) : std::string_view());
    setMetadata(map ? std::move(*map) : CVXValueMap{});
    // Still valid after the move above, which emptied the map but not the optional around it.
    return map.has_value();
}

std::string CVXNotificationMessage::summary() const {
    switch (notificationType()) {
        case kCVXNotificationMemberExited:
            return platform::foundation::localizedString("STR_MEMBER_EXITED");
        case kCVXNotificationMemberJoined:
            return platform::foundation::localizedString("STR_MEMBER_JOINED");
        case kCVXNotificationMemberKicked:
            return platform::foundation::localizedString("STR_MEMBER_KICKED");
        case kCVXNotificationMemberInvited:
            return platform::foundation::localizedString("STR_MEMBER_INVITED");
        default:
            return {};
    }
}

std::shared_ptr<CVXExpandoObject> CVXNotificationMessage::memberInfo() const {
    auto info = property("memberInfo").object<CVXExpandoObject>();
    // This stand-alone record is not attached to the message, so edits to it are lost unless
    // passed to setMemberInfo.
    return info ? info : CVXExpandoObject::expando();
}

std::vector<std::shared_ptr<CVXExpandoObject>> CVXNotificationMessage::memberInfos() const {
    std::vector<std::shared_ptr<CVXExpandoObject>> out;
    for (const auto& v : property("memberInfos").asList()) {
        if (auto e = v.object<CVXExpandoObject>()) {
            out.push_back(std::move(e));
        }
    }
    return out;
}

void CVXNotificationMessage::setMemberInfos(
    const std::vector<std::shared_ptr<CVXExpandoObject>>& v) {
    CVXValueList list;
    for (const auto& e : v) {
        if (e) {
            list.emplace_back(e);
        }
    }
    // An empty list, or one of nulls only, stores an empty value instead of a list.
    setProperty("memberInfos", list.empty() ? CVXValue() : CVXValue(std::move(list)));
}

std::string CVXNotificationMessage::metadataJSONString() const {
    if (const std::string* text = unreadText()) {
        return *text;
    }
    readDeferred();
    std::vector<JSONEntry> j;
    j.emplace_back("notification_type", notificationType_);
    if (isMemberKind(notificationType_)) {
        // Kicker and reason are written only when not empty; member_info is written even for an
        // empty record.
        if (notificationType_ == kCVXNotificationMemberKicked && !kickFromUser().empty()) {
            j.emplace_back("kick_from", kickFromUser());
        }
        j.emplace_back("member_info", memberInfo()->metadataJSONString());
        if (!reason().empty()) {
            j.emplace_back("reason", reason());
        }
    } else if (notificationType_ == kCVXNotificationMemberInvited) {
        j.emplace_back("invite_from", inviteFrom());
        CVXValueList infos;
        for (const auto& e : memberInfos()) {
            // Each record becomes a string element, the form expandoFromText expects when reading.
            infos.emplace_back(e->metadataJSONString());
        }
        j.emplace_back("member_infos", std::move(infos));
    } else {
        // The base class is named explicitly: a plain call would come back to this override and
        // never end.
        j.emplace_back("metadata", CVXExpandoObject::metadataJSONString());
    }
    // A kicked message is gathered as notification_type, kick_from, member_info, reason and leaves
    // as kick_from, member_info, notification_type, reason.
    std::sort(j.begin(), j.end(),
              [](const JSONEntry& a, const JSONEntry& b) { return a.first < b.first; });
    std::string out;
    out.reserve(256);
    // No metadata is passed, since the properties that count were already gathered under their
    // stored names.
    appendStoredJSONText(out, {}, j);
    return out;
}

bool CVXNotificationMessage::readMetadataText(std::string_view text) {
    nlohmann::json j = CVXValue::parseJsonTree(text);
    const bool readable = j.is_object();
    // The lookups by key below need an object; on an array or a string they would throw.
    if (!readable) {
        j = nlohmann::json::object();
    }
    nlohmann::json kind = take(j, "notification_type");
    // Read the way a content's type is, so a stored number out of range
    // cannot make an undefined cast.
    notificationType_ =
        kind.is_number() ? static_cast<CVXFourCC>(CVXValue::fromJson(kind).toUInt64()) : 0;
    // Cleared before the setters run, so that no property of an earlier read survives.
    setMetadata({});
    if (isMemberKind(notificationType_)) {
        if (notificationType_ == kCVXNotificationMemberKicked && j.contains("kick_from")) {
            setKickFromUser(textOf(j["kick_from"]));
        }
        if (j.contains("reason")) {
            setReason(textOf(j["reason"]));
        }
        // Indexing a missing key inserts a null, which then gives an empty record.
        setMemberInfo(expandoFromText(j["member_info"]));
    } else if (notificationType_ == kCVXNotificationMemberInvited) {
        setInviteFrom(textOf(j["invite_from"]));
        std::vector<std::shared_ptr<CVXExpandoObject>> infos;
        // A missing or malformed list ends as no members at all.
        const nlohmann::json& list = j["member_infos"];
        if (list.is_array()) {
            for (const auto& e : list) {
                infos.push_back(expandoFromText(e));
            }
        }
        setMemberInfos(infos);
    } else {
        // Unwrap the nested text, so that what was written reads back.
        CVXExpandoObject::readMetadataText(textOf(j["metadata"]));
    }
    // Tells about the outer text only; a broken nested text does not turn it false.
    return readable;
}
