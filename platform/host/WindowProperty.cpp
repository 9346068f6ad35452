/*
 * Publishes a string on an X11 window by replacing one of its properties through Xlib.
 */
#include "platform/host/WindowProperty.h"

#include <gdk/gdkx.h>

namespace platform::host {

void setWindowTextProperty(GdkWindow* window, const char* name, const std::string& value) {
    if (!window || !GDK_IS_X11_WINDOW(window)) {
        return;
    }
    Display* x = GDK_WINDOW_XDISPLAY(window);
    XChangeProperty(x, GDK_WINDOW_XID(window), XInternAtom(x, name, False),
                    XInternAtom(x, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
    // Xlib queues requests, so without the flush other clients could miss the change.
    XFlush(x);
}

}  // namespace platform::host
