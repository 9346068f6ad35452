/*
 * Reads an article card from a message whose sender may write articles, and refuses to write one.
 * Type and sender are checked before the body is parsed as JSON, and the JSON's fields are then
 * copied to the properties paired with them in a table.
 */
#include "channels/xmpp/CVXContentConverterSupport.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"

namespace {

// Articles of public accounts: they only arrive, never leave.
class CVXArticleContentConverter : public CVXXMPPContentConverter {
public:
    std::shared_ptr<CVXMessageContent> fromElement(const XMPPElementPtr& message) override {
        if (!cvxcontent::isBelievedArticle(*message)) {
            return nullptr;
        }
        auto json = cvxcontent::jsonObjectBody(*message);
        if (!json) {
            return nullptr;
        }
        auto content = std::make_shared<CVXArticleContent>();
        static const std::pair<const char*, const char*> kFields[] = {
            {"articleId", "identifier"}, {"title", "title"},          {"content", "body"},
            {"articleImg", "imageUrl"},  {"articleUrl", "detailUrl"},
        };
        for (const auto& [key, property] : kFields) {
            // A value without a text form, such as null or a list, leaves its property unset; the
            // article is still returned.
            if (auto text = cvxcontent::textForm((*json)[key])) {
                content->setProperty(property, *text);
            }
        }
        return content;
    }
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessageContent>&) override { return nullptr; }
};

}  // namespace

CVX_REGISTER_CONTENT_CONVERTER(CVXArticleContentConverter, 0)
