/*
 * Translates voice messages between a JSON body and the audio content, in both directions. Reading
 * takes any type that begins with "audio/" and copies the fields as they come, while writing names
 * "audio/amr" and puts size and duration into wire form first. Either direction answers null for
 * what is not a voice message.
 */
#include "channels/xmpp/CVXContentConverterSupport.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "core/CVXFoundationEX.h"

namespace {

// A voice message: its resource identifier, size in bytes and duration in seconds.
class CVXAudioContentConverter : public CVXXMPPContentConverter {
public:
    std::shared_ptr<CVXMessageContent> fromElement(const XMPPElementPtr& message) override {
        auto type = cvxcontent::contentType(*message);
        if (!type || !type->starts_with("audio/")) {
            return nullptr;
        }
        auto json = cvxcontent::jsonObjectBody(*message);
        if (!json) {
            return nullptr;
        }
        auto content = std::make_shared<CVXAudioContent>();
        for (const char* key : {"resource", "size", "duration"}) {
            // A missing key leaves its property unset instead of setting it to null.
            if (json->contains(key)) {
                content->setProperty(key, (*json)[key]);
            }
        }
        return content;
    }
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessageContent>& content) override {
        auto audio = std::dynamic_pointer_cast<CVXAudioContent>(content);
        // The content's own type must agree with its class, or nothing is written.
        if (!audio || content->type() != kCVXContentTypeAudio) {
            return nullptr;
        }
        // A duration of 12.0 leaves as 12, while 12.5 stays as it is.
        auto json = c_fromJSONObject(
            CVXValue::map({{"resource", audio->property("resource")},
                           {"size", cvxcontent::wireNumber(audio->property("size"))},
                           {"duration", cvxcontent::wireNumber(audio->property("duration"))}}));
        if (!json || json->empty()) {
            return nullptr;
        }
        return cvxcontent::wrapper(*json, "audio/amr");
    }
};

}  // namespace

CVX_REGISTER_CONTENT_CONVERTER(CVXAudioContentConverter, 0)
