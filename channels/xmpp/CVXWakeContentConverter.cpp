#include "channels/xmpp/CVXContentConverterSupport.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"

namespace {

// The wake-up notice that rouses a sleeping phone; it is never read back.
class CVXWakeContentConverter : public CVXXMPPContentConverter {
public:
    std::shared_ptr<CVXMessageContent> fromElement(const XMPPElementPtr&) override {
        return nullptr;
    }
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessageContent>& content) override {
        if (content->type() != kCVXContentTypeWake) {
            return nullptr;
        }
        return cvxcontent::wrapper("ios wake up", "ext/wakeios");
    }
};

}  // namespace

CVX_REGISTER_CONTENT_CONVERTER(CVXWakeContentConverter, 0)
