#include "channels/xmpp/CVXXMPPStanzaCodec.h"

namespace {

// The account's own presence: available (codes 1) and unavailable (2).
class CVXAccountRequestConverter : public CVXXMPPRequestConverter {
public:
    XMPPElementPtr toElement(const CVXRequestPtr& request) override {
        switch (request->typeCode()) {
            case CVXRequestTypeAccountAvailable:
                return p_handleAccountAvailableRequest();
            case CVXRequestTypeAccountUnavailable:
                return p_handleAccountUnavailableRequest();
            default:
                return nullptr;
        }
    }

private:
    // "available" is no presence type: an available presence has no type at all.
    static XMPPElementPtr p_handleAccountAvailableRequest() {
        return XMPPElement::make("presence");
    }
    static XMPPElementPtr p_handleAccountUnavailableRequest() {
        auto presence = XMPPElement::make("presence");
        presence->setAttribute("type", "unavailable");
        return presence;
    }
};

}  // namespace

CVX_REGISTER_REQUEST_CONVERTER(CVXAccountRequestConverter, 0)
