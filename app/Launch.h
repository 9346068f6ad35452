// What the drivers share: the signals that end the process, the usage text,
// the log, the container's infrastructure and the Wi-Fi stand-in.
#pragma once

#include <memory>

class CorvexInfrastructure;

namespace platform::host {
class WindowHost;
}

// SIGTERM and SIGINT end the application as a normal exit does. Called first
// thing in main, before any other thread exists.
void endOnSignals();
// The open window the signals close, while it runs; null once it has closed.
void setRunningWindow(platform::host::WindowHost* window);
// Ends the process with `status` once a driver has closed what it opened:
// through the quick exit, as a signal without a window does. Never returns.
[[noreturn]] void leave(int status);
// Prints the usage to stderr; the exit status of a wrong command line.
int usage();
void openLog();
std::shared_ptr<CorvexInfrastructure> makeInfrastructure();
void useWifiStandIn();
