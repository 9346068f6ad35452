#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "tests/support/ChildProcess.h"

namespace testsupport {

// An X server of its own (Xvfb), stopped with it.
//
// This X server (Xvfb 21.1) drops a client that connects before it has handled
// another client's departure: under load, an xdotool or xprop run right after
// another ended, or a window started right after one closed, found no display
// (about a third of back-to-back connections fail on an idle machine, none with
// a round trip between). `settle()` makes a round trip on a connection held for
// the display's life, which the server answers only after the departures it
// has already been told of: call it after an X client of the test ends and
// before the next connects.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        bool started = process_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                       "640x800x24", "-nolisten", "tcp"},
                                      {}, {.keepFd = fds[1]});
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number = started ? readLine(fds[0]) : std::string();
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
            keeper_ = xcb_connect(display_.c_str(), nullptr);
        }
    }
    ~VirtualDisplay() {
        if (keeper_) {
            xcb_disconnect(keeper_);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return display_; }

    void settle() const {
        if (keeper_ && !xcb_connection_has_error(keeper_)) {
            free(xcb_get_input_focus_reply(keeper_, xcb_get_input_focus(keeper_), nullptr));
        }
    }

    // Points this process's GTK at the display.
    void use() const {
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
    }

private:
    ChildProcess process_;
    std::string display_;
    xcb_connection_t* keeper_ = nullptr;
};

}  // namespace testsupport
