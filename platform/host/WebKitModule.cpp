// Loads the web view's desktop backend module when the first backend is
// asked for (see WebKitBackend.h).
#include "platform/foundation/LoadableModule.h"
#include "platform/host/WebKitBackend.h"

namespace platform::host {

std::unique_ptr<uikit::WebViewBackend> makeWebKitBackend(uikit::WebView& view,
                                                         GtkOverlay* overlay) {
    using MakeBackend = uikit::WebViewBackend* (*)(uikit::WebView*, GtkOverlay*);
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

}  // namespace platform::host
