// Text properties of the desktop window on its X display, for the tools that
// drive it (a test harness reads them with xprop). Kept apart from the host
// so that Xlib's names stay out of the rest of the code. Main thread only.
#pragma once

#include <gdk/gdk.h>

#include <string>

namespace platform::host {

// Sets the UTF-8 text property `name` of the window; nothing when the window
// is not on an X display.
void setWindowTextProperty(GdkWindow* window, const char* name, const std::string& value);

}  // namespace platform::host
