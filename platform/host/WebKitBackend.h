// The web view's desktop backend: a WebKitGTK view laid over the web view's
// frame in the window host. Pages load in a browsing context that keeps
// nothing on disk. Every navigation the page starts (a link, a script, a
// new window) goes through the web view's approval, so refused schemes fail
// and the bridge's calls reach the delegate's should-start answer without
// loading; a redirect may only lead to http or https. Main thread only.
//
// It is built as a module of its own, loaded when the first web view needs
// its backend (its first page): WebKitGTK, JavaScriptCore and the speech
// libraries WebKit brings cost a window that shows no page, and a run
// without a window, nothing. The module finds the rest of the program in the
// program itself, which exports its symbols for it.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/uikit/WebView.h"

namespace platform::host {

// A backend for `view` whose browser view is a child of `overlay`; null (the
// caller falls back on the headless backend) when the module cannot be
// loaded.
std::unique_ptr<uikit::WebViewBackend> makeWebKitBackend(uikit::WebView& view, GtkOverlay* overlay);

// Whether the module is loaded: the first backend loads it.
bool webKitModuleLoaded();

}  // namespace platform::host

// The module's entries, looked up by name after loading it.
extern "C" platform::uikit::WebViewBackend* corvex_make_webkit_backend(
    platform::uikit::WebView* view, GtkOverlay* overlay);
extern "C" void corvex_prepare_webkit();
