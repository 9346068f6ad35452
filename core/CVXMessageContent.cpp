/*
 * Turns chat message contents into JSON text and back, with the kind stored as one more entry
 * beside the metadata. Reading splits the text into kind and map; the kind then either picks the
 * class of a new content or is stored in an existing object. Writing puts the kind back in front
 * of the metadata call, unless the original text is still unread and can be returned as it is.
 */
#include "core/CVXMessageContent.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.h"

using platform::foundation::localizedString;

namespace {

constexpr const char* kTypeKey = "type";

}  // namespace

std::string CVXImageContent::summary() const {
    return localizedString("STR_IMAGE_MESSAGE");
}

std::string CVXAudioContent::summary() const {
    return localizedString("STR_AUDIO_MESSAGE");
}

std::string CVXArticleContent::summary() const {
    return localizedString("STR_ARTICLE_MESSAGE") + title();
}

std::string CVXContactCardContent::summary() const {
    return localizedString("STR_CONTACT_CARD_MESSAGE");
}

std::string CVXMessageContent::metadataJSONString() const {
    if (const std::string* text = unreadText()) {
        return *text;
    }
    // As in type(), the pending read comes before type_ is used, because reading metadata text can
    // replace type_.
    readDeferred();
    const JSONEntry own[] = {{kTypeKey, type_}};
    std::string out;
    out.reserve(256);
    appendStoredJSONText(out, metadata(), own);
    return out;
}

namespace {

// The stored text's map without its type entry, and that type (0 when none);
// nothing for a text that is not a JSON object.
std::optional<std::pair<CVXValueMap, CVXFourCC>> typedMap(std::string_view text) {
    CVXFourCC type = 0;
    // Returning true claims the entry, false leaves it in the map: {"type":5,"body":"hi"} gives a
    // map holding only body, and type 5.
    auto map = CVXExpandoObject::parseStoredText(text, [&type](std::string_view key, CVXValue& v) {
        if (key != kTypeKey) {
            return false;
        }
        type = static_cast<CVXFourCC>(v.toUInt64());
        return true;
    });
    if (!map) {
        return std::nullopt;
    }
    return std::pair{std::move(*map), type};
}

}  // namespace

bool CVXMessageContent::readMetadataText(std::string_view text) {
    auto typed = typedMap(text);
    // Text that cannot be parsed resets both kind and metadata, so nothing of the earlier content
    // survives a failed read.
    type_ = typed ? typed->second : 0;
    setMetadata(typed ? std::move(typed->first) : CVXValueMap{});
    return typed.has_value();
}

std::shared_ptr<CVXMessageContent> CVXMessageContent::contentForType(CVXFourCC type) {
    switch (type) {
        case kCVXContentTypeText:
            return std::make_shared<CVXTextContent>();
        case kCVXContentTypeImage:
            return std::make_shared<CVXImageContent>();
        case kCVXContentTypeAudio:
            return std::make_shared<CVXAudioContent>();
        case kCVXContentTypeArticle:
            return std::make_shared<CVXArticleContent>();
        case kCVXContentTypeContactCard:
            return std::make_shared<CVXContactCardContent>();
        case kCVXContentTypeCall:
            return std::make_shared<CVXCallTextContent>();
        default:
            // The number is passed on so that an unknown kind keeps its value and is written back
            // unchanged.
            return std::make_shared<CVXMessageContent>(type);
    }
}

std::shared_ptr<CVXMessageContent> CVXMessageContent::contentFromJSONString(std::string_view text) {
    auto typed = typedMap(text);
    if (!typed) {
        return contentForType(0);
    }
    auto content = contentForType(typed->second);
    content->setMetadata(std::move(typed->first));
    return content;
}
