#include "channels/xmpp/CVXContentConverterSupport.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"

namespace {

// Plain text; the one kind also read from a stanza without a content type, and
// what a passenger's article card is read as (the card is not believed).
class CVXTextContentConverter : public CVXXMPPContentConverter {
public:
    std::shared_ptr<CVXMessageContent> fromElement(const XMPPElementPtr& message) override {
        auto type = cvxcontent::contentType(*message);
        if (type && *type != "text/plain" &&
            !(*type == "article" && !cvxcontent::isBelievedArticle(*message))) {
            return nullptr;
        }
        auto body = cvxcontent::body(*message);
        if (!body) {
            return nullptr;
        }
        auto content = std::make_shared<CVXTextContent>();
        content->setBody(std::move(*body));
        return content;
    }
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessageContent>& content) override {
        auto text = std::dynamic_pointer_cast<CVXTextContent>(content);
        if (!text || content->type() != kCVXContentTypeText || text->body().empty()) {
            return nullptr;
        }
        return cvxcontent::wrapper(text->body(), "text/plain");
    }
};

}  // namespace

CVX_REGISTER_CONTENT_CONVERTER(CVXTextContentConverter, 0)
