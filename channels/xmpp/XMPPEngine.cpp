/*
 * Loads the engine module on the first xmppEngine call and keeps the outcome, so a failed load is
 * not tried again.
 */
#include "channels/xmpp/XMPPEngine.h"

#include <atomic>

#include "platform/foundation/LoadableModule.h"

namespace {

std::atomic<const XMPPEngine*> gLoaded{nullptr};

}  // namespace

const XMPPEngine* xmppEngine() {
    static const XMPPEngine* const engine = [] {
        using Entry = decltype(&corvex_xmpp_engine);
        auto entry = platform::foundation::moduleEntry<Entry>(
            CORVEX_XMPP_MODULE, "corvex_xmpp_engine", platform::log::Xmpp, "XMPP engine");
        const XMPPEngine* loaded = entry ? entry() : nullptr;
        // Set inside the one-time initializer, so loadedXMPPEngine can look without starting a
        // load.
        gLoaded = loaded;
        return loaded;
    }();
    return engine;
}

const XMPPEngine* loadedXMPPEngine() {
    return gLoaded.load();
}
