/*
 * Converts a picture message both ways between its content object and a JSON body whose four
 * values describe the uploaded file; the picture data itself is not in the stanza.
 */
#include "channels/xmpp/CVXContentConverterSupport.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "core/CVXFoundationEX.h"

namespace {

// An uploaded picture: its resource identifier, size in bytes and pixel size.
class CVXImageContentConverter : public CVXXMPPContentConverter {
public:
    std::shared_ptr<CVXMessageContent> fromElement(const XMPPElementPtr& message) override {
        auto type = cvxcontent::contentType(*message);
        // Any image subtype is accepted on the way in, though toElement() labels its own messages
        // "image/png".
        if (!type || !type->starts_with("image/")) {
            return nullptr;
        }
        auto json = cvxcontent::jsonObjectBody(*message);
        if (!json) {
            return nullptr;
        }
        auto content = std::make_shared<CVXImageContent>();
        for (const char* key : {"resource", "size", "width", "height"}) {
            // A missing key leaves its property unset instead of failing the message.
            if (json->contains(key)) {
                content->setProperty(key, (*json)[key]);
            }
        }
        return content;
    }
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessageContent>& content) override {
        auto image = std::dynamic_pointer_cast<CVXImageContent>(content);
        // Both the class and the stored type must match before the properties are read.
        if (!image || content->type() != kCVXContentTypeImage) {
            return nullptr;
        }
        auto json = c_fromJSONObject(
            CVXValue::map({{"resource", image->property("resource")},
                           {"size", cvxcontent::wireNumber(image->property("size"))},
                           {"width", cvxcontent::wireNumber(image->property("width"))},
                           {"height", cvxcontent::wireNumber(image->property("height"))}}));
        // An absent or empty JSON text yields no stanza.
        if (!json || json->empty()) {
            return nullptr;
        }
        return cvxcontent::wrapper(*json, "image/png");
    }
};

}  // namespace

CVX_REGISTER_CONTENT_CONVERTER(CVXImageContentConverter, 0)
