// Loads the web view's desktop backend module when the first backend is
// asked for (see WebKitBackend.h).
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/host/WebKitBackend.h"
#include "platform/log/Log.h"

namespace platform::host {

namespace {

using MakeBackend = uikit::WebViewBackend* (*)(uikit::WebView*, GtkOverlay*);

std::atomic<bool> gLoaded{false};

MakeBackend loadModule() {
    // Kept loaded to the end: its browser views and their threads live on.
    void* module = ::dlopen(CORVEX_WEBKIT_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        log::error(log::Platform,
                   std::string("web view module not loaded: ") + (why ? why : "unknown error"));
        return nullptr;
    }
    auto make = reinterpret_cast<MakeBackend>(::dlsym(module, "corvex_make_webkit_backend"));
    if (!make) {
        log::error(log::Platform, "web view module without its entry");
        return nullptr;
    }
    gLoaded = true;
    return make;
}

}  // namespace

std::unique_ptr<uikit::WebViewBackend> makeWebKitBackend(uikit::WebView& view,
                                                         GtkOverlay* overlay) {
    static const MakeBackend make = loadModule();
    if (!make) {
        return nullptr;
    }
    return std::unique_ptr<uikit::WebViewBackend>(make(&view, overlay));
}

bool webKitModuleLoaded() {
    return gLoaded.load();
}

}  // namespace platform::host
