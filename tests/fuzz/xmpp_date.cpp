/*
 * Parses arbitrary text as an XMPP date, which must merely return.
 */
#include "channels/xmpp/XMPPDateTime.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)XMPPParseDateTime(fuzz::text(data, size));
    return 0;
}
