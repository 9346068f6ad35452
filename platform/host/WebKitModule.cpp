// Loads the web view's desktop backend module when the first backend is
// asked for (see WebKitBackend.h).
#include <gmodule.h>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/host/WebKitBackend.h"
#include "platform/host/WindowHost.h"

namespace platform::host {

namespace {

// Maps the module through GModule before anything looks into it. Libraries
// it pulls in (the HTTP library of the browser) open modules through GModule
// from their constructors, which run under the loader's lock; GTK on the main
// thread takes GModule's lock and then the loader's (its builder looks up
// symbols). A plain map from another thread took the two the other way round
// and could hang the window for good; taking GModule's lock first, on every
// thread, keeps one order. The module stays mapped for the life of the
// process.
void mapModule() {
    static GModule* const mapped = g_module_open(CORVEX_WEBKIT_MODULE, G_MODULE_BIND_LOCAL);
    (void)mapped;
}

}  // namespace

std::unique_ptr<uikit::WebViewBackend> makeWebKitBackend(uikit::WebView& view,
                                                         GtkOverlay* overlay) {
    using MakeBackend = uikit::WebViewBackend* (*)(uikit::WebView*, GtkOverlay*);
    mapModule();
    auto make = foundation::moduleEntry<MakeBackend>(
        CORVEX_WEBKIT_MODULE, "corvex_make_webkit_backend", log::Platform, "web view");
    if (!make) {
        return nullptr;
    }
    return std::unique_ptr<uikit::WebViewBackend>(make(&view, overlay));
}

bool webKitModuleLoaded() {
    return foundation::moduleLoaded(CORVEX_WEBKIT_MODULE);
}

void WindowHost::prepareWebEngine() {
    dispatch::globalQueue()->async([] {
        using Prepare = void (*)();
        mapModule();
        auto prepare = foundation::moduleEntry<Prepare>(
            CORVEX_WEBKIT_MODULE, "corvex_prepare_webkit", log::Platform, "web view");
        if (prepare) {
            dispatch::mainQueue()->async([prepare] { prepare(); });
        }
    });
}

}  // namespace platform::host
