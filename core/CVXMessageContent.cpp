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
    const JSONEntry own[] = {{kTypeKey, type_}};
    std::string out;
    out.reserve(256);
    appendStoredJSONText(out, metadata(), own);
    return out;
}

void CVXMessageContent::setMetadataWithJSONString(std::string_view text) {
    CVXValueMap map = parseStoredText(text).value_or(CVXValueMap{});
    auto it = map.find(kTypeKey);
    type_ = 0;
    if (it != map.end()) {
        type_ = static_cast<CVXFourCC>(it->second.toUInt64());
        map.erase(it);
    }
    setMetadata(std::move(map));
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
            return std::make_shared<CVXMessageContent>(type);
    }
}

std::shared_ptr<CVXMessageContent> CVXMessageContent::contentFromJSONString(std::string_view text) {
    auto probe = std::make_shared<CVXMessageContent>();
    probe->setMetadataWithJSONString(text);
    auto content = contentForType(probe->type());
    content->setMetadata(std::move(probe->metadata()));
    return content;
}
