#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/ChildProcess.h"

namespace testsupport {

// An X server of its own (Xvfb), stopped with it.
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
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return display_; }

    // Points this process's GTK at the display.
    void use() const {
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
    }

private:
    ChildProcess process_;
    std::string display_;
};

}  // namespace testsupport
