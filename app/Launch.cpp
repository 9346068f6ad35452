#include "app/Launch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include <pthread.h>
#include <signal.h>

#include "infrastructure/CorvexInfrastructure.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FilePaths.h"
#include "platform/host/WindowHost.h"
#include "platform/log/Log.h"
#include "platform/net/NetworkInfo.h"

using platform::foundation::FilePaths;

namespace {

// The open window, while it runs: set and read on the main thread; the flag
// tells the signal waiter that there is one to close.
platform::host::WindowHost* gWindow = nullptr;
std::atomic<bool> gWindowRunning{false};

}  // namespace

void setRunningWindow(platform::host::WindowHost* window) {
    gWindow = window;
    gWindowRunning = window != nullptr;
}

// An open window closes through its run loop and main returns; without a
// window (or when the window has not closed within a few seconds, or at a
// second signal) the process leaves through the quick exit, which runs the
// handlers a normal exit runs last, the removal of the phone's folder among
// them. Every thread inherits the blocked signals and only the waiter takes
// them.
void endOnSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        if (gWindowRunning.load()) {
            platform::dispatch::mainQueue()->async([] {
                if (gWindow) {
                    gWindow->stop();
                }
            });
            struct timespec patience {
                5, 0
            };
            siginfo_t info;
            (void)sigtimedwait(&set, &info, &patience);
        }
        std::quick_exit(128 + sig);
    }).detach();
}

// Library threads may still be at work when the window has closed: a pool
// worker that has just loaded the HTTP module is starting OpenSSL, the XMPP
// loop reads its socket. A normal exit would run the libraries' own exit
// handlers and destructors (OpenSSL's clean-up among them) beside them, and
// the process would crash on its way out. Everything of ours is closed by
// now; the quick exit runs only the handlers registered for it (the stores'
// last save, the removal of the phone's folder) and ends the process.
void leave(int status) {
    platform::log::flush();
    std::fflush(nullptr);
    std::quick_exit(status);
}

int usage() {
    std::fprintf(stderr,
                 "usage: corvex                    (opens the window)\n"
                 "       corvex --list-modules\n"
                 "       corvex --login NAME --password-stdin   (logs in, runs the account\n"
                 "                                              lifecycle, then logs out)\n"
                 "       corvex --screens DIR --login NAME --password-stdin\n"
                 "              (without a display: the screens from launch through the\n"
                 "              login, the password change, the profile and the main tabs\n"
                 "              to the logout, each written to DIR as a PNG, listed with\n"
                 "              its texts in DIR/screens.json)\n");
    return 2;
}

// The log goes to Library/Logs/corvex.log in the application home, readable
// by the owner only; $CORVEX_LOG_LEVEL (trace, debug, info, warn, error, off)
// sets how much it says.
void openLog() {
    std::string unknownLevel;
    if (const char* name = std::getenv("CORVEX_LOG_LEVEL")) {
        if (auto level = platform::log::levelNamed(name)) {
            platform::log::setLevel(*level);
        } else {
            unknownLevel = name;
        }
    }
    auto folder = FilePaths::library() / "Logs";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    if (!platform::log::logToFile(folder / "corvex.log", error)) {
        platform::log::warn(platform::log::App,
                            "cannot write the log in " + folder.string() + ": " + error.message());
    }
    if (!unknownLevel.empty()) {
        platform::log::warn(platform::log::App,
                            "unknown log level " + unknownLevel + ", logging at info");
    }
}

// The container's infrastructure, from the environment file.
std::shared_ptr<CorvexInfrastructure> makeInfrastructure() {
    CorvexInfrastructureOptions options;
    CVXStatusInfo error;
    auto path = CorvexInfrastructure::environmentFilePath();
    options.variables = CorvexInfrastructure::readEnvironmentFile(path, &error);
    if (error.isError()) {
        platform::log::warn(platform::log::App, error.errorInfo() + " (using the defaults)");
    }
    return CorvexInfrastructure::create(std::move(options));
}

// A machine away from the ship names the ship's Wi-Fi by hand.
void useWifiStandIn() {
    if (const char* name = std::getenv("CORVEX_WIFI_NAME"); name && *name) {
        platform::net::NetworkInfo::setCurrent(
            std::make_shared<platform::net::FixedNetworkInfo>(name, true));
    }
}
