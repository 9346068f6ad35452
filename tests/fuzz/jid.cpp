/*
 * Parses the input as an address and traps if its full form fails to parse or gives a different
 * full form.
 */
#include "channels/xmpp/XMPPJID.h"
#include "tests/fuzz/FuzzSupport.h"

// A prepared address reads back as itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto jid = XMPPJID::parse(fuzz::text(data, size));
    if (!jid) {
        return 0;
    }
    auto again = XMPPJID::parse(jid->full());
    if (!again || again->full() != jid->full()) {
        __builtin_trap();
    }
    (void)jid->bare();
    return 0;
}
