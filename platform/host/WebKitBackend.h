// The web view's desktop backend: a WebKitGTK view laid over the web view's
// frame in the window host. Pages load in a browsing context that keeps
// nothing on disk. Every navigation the page starts (a link, a script, a
// new window) goes through the web view's approval, so refused schemes fail
// and the bridge's calls reach the delegate's should-start answer without
// loading; a redirect may only lead to http or https. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/uikit/WebView.h"

namespace platform::host {

// A backend for `view` whose browser view is a child of `overlay`.
std::unique_ptr<uikit::WebViewBackend> makeWebKitBackend(uikit::WebView& view, GtkOverlay* overlay);

}  // namespace platform::host
