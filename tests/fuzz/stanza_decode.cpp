#include "channels/request/CVXChannelContext.h"
#include "channels/request/CVXRequestTypeCode.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "core/CVXModuleProtocols.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Only the variables the converters read.
class Variables : public CVXPlatformInfrastructure {
public:
    std::shared_ptr<CVXMessageChannel> messageChannel() override { return nullptr; }
    std::shared_ptr<CVXRequestChannel> requestChannel() override { return nullptr; }
    std::shared_ptr<CVXDataStorager> dataStorager() override { return nullptr; }
    std::shared_ptr<CVXResourceStorager> resourceStorager() override { return nullptr; }
    CVXValue environmentVariables() override {
        return CVXValue::map(
            {{"URL_XMPP_DOMAIN", "ship.local"}, {"URL_XMPP_GROUP_SERVICE", "group.ship.local"}});
    }
    std::string version() override { return "1.0"; }
};

}  // namespace

// A received stanza through the message family, and as the reply to each
// kind of request the XMPP channel sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        CVXChannelContext::current().setInfrastructure(std::make_shared<Variables>());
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
