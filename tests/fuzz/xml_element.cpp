#include "channels/xmpp/XMPPElement.h"
#include "tests/fuzz/FuzzSupport.h"

// Parses, writes back and parses again: what the parser built must write as
// text it reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = XMPPElement::parse(fuzz::text(data, size));
    if (!parsed) {
        return 0;
    }
    auto copy = parsed.element->copy();
    std::string written = copy->toString();
    if (!XMPPElement::parse(written)) {
        __builtin_trap();
    }
    return 0;
}
