#include "channels/request/CVXChannelContext.h"
#include "channels/request/CVXRequestTypeCode.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/FakeInfrastructure.h"

// A received stanza through the message family, and as the reply to each
// kind of request the XMPP channel sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        // Only the variables the converters read.
        CVXChannelContext::current().setInfrastructure(
            std::make_shared<testsupport::FakeInfrastructure>(
                CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"},
                               {"URL_XMPP_GROUP_SERVICE", "group.ship.local"}})));
        return true;
    }();
    (void)ready;
    auto parsed = XMPPElement::parse(fuzz::text(data, size));
    if (!parsed) {
        return 0;
    }
    if (auto message = CVXXMPPMessageConverter::defaultConverter()->fromElement(parsed.element)) {
        (void)message->metadataJSONString();
    }
    CVXXMPPStanzaRequestCodec codec;
    for (int64_t code = CVXRequestTypeAccountAvailable; code <= CVXRequestTypeRosterGetStatus;
         ++code) {
        if (code <= CVXRequestTypeGroupDestroy || code >= CVXRequestTypeRosterQueryList) {
            (void)codec.fromElement(parsed.element, CVXRequest::requestWithTypeCode(code));
        }
    }
    return 0;
}
